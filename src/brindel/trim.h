#pragma once

#include <string>

// In place: strip the characters of `chars` from the start, the end, or both
// (space, CR, LF and tab for trim).
void ltrim(std::string& s, const std::string& chars);
void rtrim(std::string& s, const std::string& chars);
void trim(std::string& s);
