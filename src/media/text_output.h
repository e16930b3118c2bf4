#pragma once

#include <ostream>
#include <string>

namespace media {

// Writes `text` to `path` whole or not at all (written beside it, then
// moved there), straight to a device or a pipe, or to `out` when `path` is
// "-". False with `why`.
bool write_text_output(const std::string& path, const std::string& text, std::ostream& out, std::string& why);

}  // namespace media
