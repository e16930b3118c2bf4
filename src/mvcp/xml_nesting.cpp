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

} // namespace

bool producers_nested_safely(std::string_view xml)
{
    if (xml.find("<!ENTITY") != std::string_view::npos)
        return false;
    std::vector<std::string> open;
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
            auto it = std::find(open.rbegin(), open.rend(), name);
            if (it != open.rend())
                open.erase(std::next(it).base(), open.end());
        } else if (rest.substr(0, 2) != "<!" && rest.substr(0, 2) != "<?") {
            std::string name = name_at(xml, i + 1);
            // Inside a property's value MLT builds a tree of the markup, but
            // its own element names still reach their handlers and leave it
            // reading freed memory; other names (a title's markup) are fine.
            if (one_of(name, std::begin(known), std::end(known)) &&
                std::find(open.begin(), open.end(), "property") != open.end())
                return false;
            if (one_of(name, std::begin(defining), std::end(defining))) {
                auto holder = std::find_if(open.rbegin(), open.rend(), [](const std::string& n) {
                    return one_of(n, std::begin(known), std::end(known));
                });
                if (!may_hold(holder == open.rend() ? "" : *holder, name))
                    return false;
            }
            if (xml[end - 1] != '/')
                open.push_back(name);
        }
        i = end + 1;
    }
    return true;
}
