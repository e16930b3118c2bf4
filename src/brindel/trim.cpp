/*
 * Trims strings in place with find and erase.
 */
#include "trim.h"

void ltrim(std::string& s, const std::string& chars)
{
    // With nothing to keep, npos as the count erases the whole string.
    s.erase(0, s.find_first_not_of(chars));
}

void rtrim(std::string& s, const std::string& chars)
{
    auto last = s.find_last_not_of(chars);
    s.erase(last == std::string::npos ? 0 : last + 1);
}

void trim(std::string& s)
{
    static const std::string blanks = " \r\n\t";
    ltrim(s, blanks);
    rtrim(s, blanks);
}
