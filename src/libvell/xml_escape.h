#pragma once

#include <string>

namespace vell {

// Text as it may stand in an XML attribute or element: markup characters
// and quotes as entities, and line ends and tabs as character references,
// which a parser would otherwise read back as blanks in an attribute.
std::string xml_escape(const std::string& text);

// Whether `text` can stand in an XML 1.0 document at all, escaped or not:
// UTF-8 of characters XML allows (no control characters but tab, line
// feed and carriage return).
bool xml_can_carry(const std::string& text);

} // namespace vell
