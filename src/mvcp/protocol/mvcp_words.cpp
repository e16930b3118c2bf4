/*
 * Splits protocol lines into words and converts single words to names and numbers. Reading a
 * command starts with split_words, whose words then go to upper_word or the number parsers;
 * writing a reply goes through wire_name or quote_word. The functions share no state.
 */
#include "protocol/mvcp_words.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

bool split_words(const std::string& line, std::vector<std::string>& words)
{
    words.clear();
    std::size_t i = 0;
    const std::size_t n = line.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < n) {
        while (i < n && blank(line[i]))
            ++i;
        if (i == n)
            break;
        std::string word;
        // A quote counts only at the start of a word: a"b stays one word with its quote, while ""
        // gives an empty word.
        if (line[i] == '"') {
            auto close = line.find('"', i + 1);
            if (close == std::string::npos)
                return false;
            word = line.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            while (i < n && !blank(line[i]))
                word += line[i++];
        }
        words.push_back(std::move(word));
    }
    return true;
}

std::string upper_word(std::string word)
{
    // The unsigned cast keeps bytes above 127 from reaching toupper as negative values, which is
    // undefined.
    for (char& c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word;
}

std::string command_name(const std::string& line)
{
    std::vector<std::string> words;
    return split_words(line, words) && !words.empty() ? upper_word(words[0]) : "";
}

std::string wire_name(std::string name)
{
    for (char& c : name)
        if (c == '\n' || c == '\r')
            c = ' ';
        else if (c == '"')
            c = '\'';
    return name;
}

std::string quote_word(const std::string& word)
{
    return "\"" + wire_name(word) + "\"";
}

bool parse_int(const std::string& word, int& value)
{
    if (word.empty())
        return false;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    // Text left after the digits, as in "12x", is refused; a leading sign is accepted.
    if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool parse_double(const std::string& word, double& value)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    double v = std::strtod(word.c_str(), &end);
    // strtod also reads "inf" and "nan", and turns 1e999 into infinity; none of them passes.
    if (*end != '\0' || !std::isfinite(v))
        return false;
    value = v;
    return true;
}
