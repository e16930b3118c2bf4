#pragma once

#include <string>

namespace editors {

// `path` as a file URL, as editors' interchange files name their media:
// made absolute, each byte but letters, digits, "-._~" and '/'
// percent-encoded (so a space, '&', '#', '%' and every byte of a non-ASCII
// letter), after "file://" and `host` ("localhost" where Final Cut Pro 7's
// XML wants one, else none).
std::string file_url(const std::string& path, const std::string& host = "");

}  // namespace editors
