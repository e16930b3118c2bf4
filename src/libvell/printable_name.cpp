/*
 * Walks the name one UTF-8 character at a time and, at the first undecodable or control one, hands
 * the whole name to json_string.
 */
#include "printable_name.h"

#include "json_string.h"
#include "utf8_sequence.h"

namespace vell {

std::string printable_name(const std::string& name)
{
    for (std::size_t i = 0; i < name.size();) {
        uint32_t code = 0;
        const std::size_t length = utf8_sequence(name, i, code);
        // C0 and C1 controls, DEL included.
        if (length == 0 || code < 0x20 || (code >= 0x7f && code < 0xa0))
            return json_string(name);
        i += length;
    }
    return name;
}

} // namespace vell
