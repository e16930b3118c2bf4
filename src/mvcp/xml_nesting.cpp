#include "xml_nesting.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

const char* const defining[] = {"producer", "playlist", "tractor", "multitrack", "chain"};
const char* const known[] = {"mlt",  "playlist", "tractor",    "multitrack", "track",    "entry",    "chain",
                             "link", "filter",   "transition", "consumer",   "producer", "property", "blank"};

bool one_of(const std::string& name, const char* const* first, const char* const* last)
{
    return std::find(first, last, name) != last;
}

// May an element `child` that defines a service stand where `holder` (the
// nearest enclosing element MLT knows, or "" at the top) is?
bool may_hold(const std::string& holder, const std::string& child)
{
    if (holder.empty() || holder == "mlt" || holder == "playlist" || holder == "tractor" || holder == "entry")
        return true;
    if (holder == "multitrack" || holder == "chain")
        return child != holder;
    return false;
}

std::string name_at(std::string_view xml, std::size_t i)
{
    std::size_t end = i;
    while (end < xml.size() && (std::isalnum(static_cast<unsigned char>(xml[end])) || xml[end] == '_' ||
                                xml[end] == '-' || xml[end] == '.' || xml[end] == ':'))
        ++end;
    return std::string(xml.substr(i, end - i));
}

// The '>' that ends the tag starting at i, skipping quoted attribute values.
std::size_t tag_end(std::string_view xml, std::size_t i)
{
    char quote = 0;
    for (; i < xml.size(); ++i) {
        char c = xml[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

// The text of a character or predefined entity reference (without its '&'
// and ';'), in UTF-8 as the XML parser hands it on; empty for anything else.
std::string reference_text(std::string_view ref)
{
    if (ref == "amp")
        return "&";
    if (ref == "lt")
        return "<";
    if (ref == "gt")
        return ">";
    if (ref == "quot")
        return "\"";
    if (ref == "apos")
        return "'";
    if (ref.size() < 2 || ref[0] != '#')
        return "";
    const bool hex = ref[1] == 'x' || ref[1] == 'X';
    unsigned long code = 0;
    for (char c : ref.substr(hex ? 2 : 1)) {
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : hex && std::isxdigit(static_cast<unsigned char>(c))
                        ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                        : -1;
        if (digit < 0 || code > 0x10ffff)
            return "";
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
    }
    std::string text;
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xc0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xe0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        text += static_cast<char>(0xf0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (code & 0x3f));
    }
    return text;
}

// The value of attribute `key` in the tag text `tag` (from after the
// element's name to its '>'), with references and blanks read as the XML
// parser reads them; empty when there is none.
std::string attribute(std::string_view tag, std::string_view key)
{
    std::size_t i = 0;
    auto blank = [&] { return i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i])); };
    while (i < tag.size()) {
        while (blank())
            ++i;
        std::string name = name_at(tag, i);
        if (name.empty())
            return "";
        i += name.size();
        while (blank())
            ++i;
        if (i >= tag.size() || tag[i] != '=')
            return "";
        ++i;
        while (blank())
            ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\''))
            return "";
        const std::size_t close = tag.find(tag[i], i + 1);
        if (close == std::string_view::npos)
            return "";
        std::string_view raw = tag.substr(i + 1, close - i - 1);
        i = close + 1;
        if (name != key)
            continue;
        std::string value;
        for (std::size_t k = 0; k < raw.size(); ++k) {
            const char c = raw[k];
            const std::size_t semicolon = c == '&' ? raw.find(';', k) : std::string_view::npos;
            if (semicolon != std::string_view::npos) {
                value += reference_text(raw.substr(k + 1, semicolon - k - 1));
                k = semicolon;
            } else {
                value += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
            }
        }
        return value;
    }
    return "";
}

struct open_element {
    std::string name;
    std::string id; // of a service it defines
};

} // namespace

bool producers_nested_safely(std::string_view xml)
{
    if (xml.find("<!ENTITY") != std::string_view::npos)
        return false;
    std::vector<open_element> open;
    std::size_t i = 0;
    while ((i = xml.find('<', i)) != std::string_view::npos) {
        std::string_view rest = xml.substr(i);
        std::size_t end;
        if (rest.substr(0, 4) == "<!--")
            end = xml.find("-->", i + 4);
        else if (rest.substr(0, 9) == "<![CDATA[")
            end = xml.find("]]>", i + 9);
        else if (rest.substr(0, 2) == "<?")
            end = xml.find("?>", i + 2);
        else
            end = tag_end(xml, i + 1);
        if (end == std::string_view::npos)
            return true; // unterminated markup: MLT refuses the document
        if (rest.substr(0, 2) == "</") {
            std::string name = name_at(xml, i + 2);
            auto it = std::find_if(open.rbegin(), open.rend(), [&](const open_element& e) { return e.name == name; });
            if (it != open.rend())
                open.erase(std::next(it).base(), open.end());
        } else if (rest.substr(0, 2) != "<!" && rest.substr(0, 2) != "<?") {
            std::string name = name_at(xml, i + 1);
            // Inside a property's value MLT builds a tree of the markup, but
            // its own element names still reach their handlers and leave it
            // reading freed memory; other names (a title's markup) are fine.
            if (one_of(name, std::begin(known), std::end(known)) &&
                std::find_if(open.begin(), open.end(), [](const open_element& e) { return e.name == "property"; }) !=
                    open.end())
                return false;
            const std::string_view tag = xml.substr(i + 1 + name.size(), end - (i + 1 + name.size()));
            const bool defines = one_of(name, std::begin(defining), std::end(defining));
            if (defines) {
                auto holder = std::find_if(open.rbegin(), open.rend(), [](const open_element& e) {
                    return one_of(e.name, std::begin(known), std::end(known));
                });
                if (!may_hold(holder == open.rend() ? "" : holder->name, name))
                    return false;
            }
            // An entry or track naming a service still being defined around
            // it (an id used twice lets one name itself) makes the service
            // hold itself: MLT then recurses until the stack overflows.
            const std::string used = attribute(tag, "producer");
            if (!used.empty() && std::find_if(open.begin(), open.end(),
                                              [&](const open_element& e) { return e.id == used; }) != open.end())
                return false;
            if (xml[end - 1] != '/')
                open.push_back({name, defines ? attribute(tag, "id") : std::string()});
        }
        i = end + 1;
    }
    return true;
}
