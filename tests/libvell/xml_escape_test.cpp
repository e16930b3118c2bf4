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

// What xml_can_carry accepts, libxml2 reads once escaped; what it refuses,
// libxml2 refuses too.
TEST(XmlEscape, CanCarryAgreesWithAParser)
{
    const struct {
        std::string name;
        bool carried;
    } cases[] = {
        {"/media/plain.mp4", true},
        {"/takes/line\nend\ttab\r", true},
        {"/m\xC3\xBCsik/\xE2\x99\xAA/\xF0\x9F\x8E\xA5.wav", true},
        {"caf\xE9.wav", false},           // Latin-1
        {"take\x01.wav", false},          // a control character
        {"esc\x1B[1m.wav", false},
        {"\xEF\xBF\xBF.wav", false},      // U+FFFF, no XML character
        {"\xC0\xAF.wav", false},           // an overlong '/'
        {"\xED\xA0\x80.wav", false},      // a surrogate
        {"cut\xE2\x99", false},           // a sequence cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vell::xml_can_carry(c.name), c.carried) << c.name;
        const std::string text = "<mlt>" + vell::xml_escape(c.name) + "</mlt>";
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        EXPECT_EQ(doc != nullptr, c.carried) << c.name;
        xmlFreeDoc(doc);
    }
}

} // namespace
