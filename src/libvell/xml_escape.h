#pragma once

#include <string>

namespace vell {

// Text as it may stand in an XML attribute or element: markup characters
// and quotes as entities, and line ends and tabs as character references,
// which a parser would otherwise read back as blanks in an attribute.
std::string xml_escape(const std::string& text);

} // namespace vell
