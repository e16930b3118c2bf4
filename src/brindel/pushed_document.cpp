/*
 * Builds the MLT XML to push for a file. document_for_file reads the start of the file and takes
 * one of two paths: a media file is checked and wrapped in a small generated document, while XML
 * is read to its end, checked as text and given its folder as root. Failures come back as no
 * document, with the reason in why.
 */
#include "pushed_document.h"

#include "media_check.h"
#include "xml_escape.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

bool starts_like_xml(const std::string& text)
{
    // Skips a UTF-8 byte order mark, three bytes long, which may precede the first tag.
    std::size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    return i < text.size() && text[i] == '<';
}

} // namespace

bool is_text(const std::string& bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0)
            return false;
        // The lead byte gives the character's length: 0xC3 shifted right by 5 is 6, so two bytes.
        // A stray continuation byte such as 0x80 gives 0 and is refused.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // A character cut off at the end is refused here, which also keeps the loop below within
        // the text.
        if (n == 0 || i + n > bytes.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 0x2)
                return false;
        i += n;
    }
    return true;
}

std::string rooted_document(const std::string& document, const std::string& folder)
{
    // The first <mlt element, whatever comes before it (a declaration, comments).
    std::size_t at = document.find("<mlt");
    // The name must end right after "<mlt", so a longer element name starting with the same
    // letters is passed over.
    while (at != std::string::npos && at + 4 < document.size() && document[at + 4] != ' ' &&
           document[at + 4] != '>' && document[at + 4] != '\t' && document[at + 4] != '\n' &&
           document[at + 4] != '\r' && document[at + 4] != '/')
        at = document.find("<mlt", at + 4);
    if (at == std::string::npos)
        return document;
    const std::size_t end = document.find('>', at);
    const std::string tag = document.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (tag.find(" root=") != std::string::npos || tag.find("\troot=") != std::string::npos ||
        tag.find("\nroot=") != std::string::npos)
        return document;
    // For folder /clips, <mlt title="a"> becomes <mlt root="/clips" title="a">. The folder is
    // escaped because it lands inside a quoted attribute.
    return document.substr(0, at + 4) + " root=\"" + vell::xml_escape(folder) + "\"" + document.substr(at + 4);
}

std::string media_document(const std::string& path)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mlt>\n  <producer id=\"clip\">\n"
           "    <property name=\"resource\">" +
           vell::xml_escape(path) +
           "</property>\n  </producer>\n  <playlist id=\"main\">\n    <entry producer=\"clip\"/>\n  </playlist>\n"
           "</mlt>\n";
}

std::string absolute_name(const std::string& name)
{
    // Given a null buffer, realpath allocates the result, so it is freed here. It fails for a name
    // that does not exist, which the lines below handle without resolving links or "..".
    if (char* resolved = ::realpath(name.c_str(), nullptr)) {
        std::string path = resolved;
        std::free(resolved);
        return path;
    }
    if (!name.empty() && name[0] == '/')
        return name;
    char* here = ::getcwd(nullptr, 0);
    std::string path = here ? std::string(here) + "/" + name : name;
    std::free(here);
    return path;
}

std::optional<std::string> document_for_file(const std::string& file, std::string& why)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        why = "cannot load " + file + ": " + vell::why_not_a_clip(file);
        return std::nullopt;
    }
    // The start tells an MLT document from a media file.
    std::string head(4096, '\0');
    in.read(&head[0], static_cast<std::streamsize>(head.size()));
    // A file shorter than the buffer leaves zero bytes behind; without this cut is_text would
    // refuse the document.
    head.resize(static_cast<std::size_t>(in.gcount()));
    const std::string path = absolute_name(file);
    if (!starts_like_xml(head)) {
        // The player would play a stand-in card for ten minutes instead.
        const std::string not_a_clip = vell::why_not_a_clip(file);
        // An empty reason means the file can be played.
        if (!not_a_clip.empty()) {
            why = "cannot load " + file + ": " + not_a_clip;
            return std::nullopt;
        }
        return media_document(path);
    }
    // Reading goes on where the head stopped, so head and rest together are the whole file.
    std::stringstream rest;
    rest << in.rdbuf();
    const std::string document = head + rest.str();
    if (!is_text(document)) {
        why = file + " is not a text document";
        return std::nullopt;
    }
    return rooted_document(document, path.substr(0, path.rfind('/')));
}
