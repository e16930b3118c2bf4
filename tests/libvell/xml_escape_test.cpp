// Names written into XML are read back by an XML parser exactly as they
// were, line ends and tabs included (an attribute would turn them into blanks).
#include "xml_escape.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

TEST(XmlEscape, AttributesAndTextReadBackAsWritten)
{
    const std::string names[] = {"/media/plain.mp4", "a&b<c>d", "quote\"s and 'apostrophes'",
                                 "/takes/line\nend", "cr\rand\ttab", "/m\xC3\xBCsik/\xE2\x99\xAA.wav"};
    for (const std::string& name : names) {
        const std::string escaped = vell::xml_escape(name);
        const std::string text = "<mlt root=\"" + escaped + "\">" + escaped + "</mlt>";
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
        ASSERT_NE(doc, nullptr) << text;
        xmlNodePtr root = xmlDocGetRootElement(doc);
        xmlChar* attribute = xmlGetProp(root, reinterpret_cast<const xmlChar*>("root"));
        xmlChar* content = xmlNodeGetContent(root);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(attribute)), name) << text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(content)), name) << text;
        xmlFree(attribute);
        xmlFree(content);
        xmlFreeDoc(doc);
    }
}

} // namespace
