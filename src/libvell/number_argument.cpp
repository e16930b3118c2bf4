/*
 * Parses command-line numbers strictly: starts_a_number checks the first characters, strtoll or
 * strtod converts, and the value is stored only after the end of the text and the range are
 * checked.
 */
#include "number_argument.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace vell {

namespace {

    // strtol and strtod skip leading spaces and take a '+'; an argument may not.
    bool starts_a_number(const std::string& text)
    {
        const std::size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
        return text.size() > first && (std::isdigit(static_cast<unsigned char>(text[first])) || text[first] == '.');
    }

} // namespace

bool whole_argument(const std::string& text, long long lowest, long long highest, long long& value)
{
    if (!starts_a_number(text) || text.find('.') != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // Out of range, strtoll returns the nearest limit, which could pass the range check; only
    // errno tells, hence its reset above.
    if (errno == ERANGE || *end != '\0' || parsed < lowest || parsed > highest)
        return false;
    value = parsed;
    return true;
}

bool real_argument(const std::string& text, double lowest, double highest, double& value)
{
    // strtod would read "0x10" as 16.
    if (!starts_a_number(text) || text.find_first_of("xX") != std::string::npos)
        return false;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // An overflow such as "1e999" comes back infinite and is refused here without errno.
    if (*end != '\0' || !std::isfinite(parsed) || parsed < lowest || parsed > highest)
        return false;
    value = parsed;
    return true;
}

} // namespace vell
