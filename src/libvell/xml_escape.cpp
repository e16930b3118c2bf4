/*
 * Judges and escapes text in two separate passes: one decodes UTF-8 and refuses characters XML
 * forbids, the other replaces single bytes. xml_escape checks nothing itself, so xml_can_carry has
 * to be asked separately.
 */
#include "xml_escape.h"

#include "utf8_sequence.h"

namespace vell {

std::string xml_escape(const std::string& text)
{
    std::string out;
    // Going byte by byte is enough: the bytes of a multi-byte UTF-8 character are all above 0x7F
    // and match no case.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default: out += c;
        }
    }
    return out;
}

bool xml_can_carry(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const std::size_t n = utf8_sequence(text, i, code);
        // A length of 0 must return here, since adding it to i would loop forever.
        if (n == 0 || (code < 0x20 && code != '\t' && code != '\n' && code != '\r') || code == 0xFFFE ||
            code == 0xFFFF)
            return false;
        i += n;
    }
    return true;
}

} // namespace vell
