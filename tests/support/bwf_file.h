#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A mono 16-bit broadcast WAV of `samples` whose time reference is
// `reference` samples after midnight (no bext chunk when negative): a
// recorder's file. False when it cannot be written.
bool write_bwf(const std::string& path, int rate, const std::vector<float>& samples, long long reference);

} // namespace testsupport
