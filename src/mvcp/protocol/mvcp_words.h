#pragma once

#include <string>
#include <vector>

// Splits a command or body line into blank-separated words; a word in double
// quotes may hold blanks. False when a quote is left open.
bool split_words(const std::string& line, std::vector<std::string>& words);
// The word in capitals (commands and keys are case-insensitive).
std::string upper_word(std::string word);
// The first word of a command line in capitals, or "" when there is none.
std::string command_name(const std::string& line);
// A name as it may travel in a reply line: a line end would end the line
// (or forge the next one) and a quote would end the name, so CR and LF
// become blanks and `"` becomes `'`.
std::string wire_name(std::string name);
// The name made safe and in double quotes, as names travel in USTA, LIST
// and CLS lines.
std::string quote_word(const std::string& word);
// Whole-word decimal numbers; false for anything else or out of range.
bool parse_int(const std::string& word, int& value);
bool parse_double(const std::string& word, double& value);
