#include "guards/xml_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "temp_dir.h"

namespace {

TEST(XmlDocument, ServicesWhereMltCanHoldThem)
{
    const char* safe[] = {
        R"(<?xml version="1.0"?><mlt><producer id="a"><property name="mlt_service">color</property></producer>)"
        R"(<playlist id="p"><entry producer="a"/><producer id="b"/></playlist></mlt>)",
        R"(<mlt><tractor id="t"><multitrack><playlist id="p"/><tractor id="u"/></multitrack></tractor></mlt>)",
        R"(<mlt><chain id="c"><producer id="p"/><link id="l"/></chain></mlt>)",
        R"(<producer id="alone"/>)",
        R"(<mlt><!-- <filter><producer/></filter> --><producer title="a > b"/></mlt>)",
        R"(<mlt><foo><producer/></foo></mlt>)",
        R"(<mlt><producer><property name="x"><![CDATA[<producer/>]]></property></producer></mlt>)",
        // Names used again once their first service is whole, or not at all.
        R"(<mlt><producer id="c"/><playlist id="p"><entry producer="c"/></playlist>)"
        R"(<playlist id="q"><entry producer="p"/><entry producer="c"/></playlist></mlt>)",
        R"(<mlt><playlist id="p"><entry producer="px"/><entry id="p"/></playlist></mlt>)",
        R"(<mlt><playlist id="p q"><entry producer="p&#x9;q"/></playlist></mlt>)", // a tab kept as a tab
        R"(<x:mlt xmlns:x="urn:x"><x:filter><x:producer/></x:filter></x:mlt>)", // not MLT's names
    };
    for (const char* xml : safe)
        EXPECT_TRUE(checked_document(xml)) << xml;
}

TEST(XmlDocument, ServicesWhereMltWouldFreeThemTwice)
{
    // The first is the document the fuzzer found.
    const char* unsafe[] = {
        R"(<mlt title="t"><producer id="c" in="0" out="9">"><producer id="c" in="0" out="9"></producer></producer></mlt>)",
        R"(<mlt><filter id="f"><producer id="b"/></filter></mlt>)",
        R"(<mlt><transition><tractor/></transition></mlt>)",
        R"(<mlt><consumer><chain/></consumer></mlt>)",
        R"(<mlt><producer id="a"><playlist id="p"/></producer></mlt>)",
        R"(<mlt><producer id="a"><foo><producer id="b"/></foo></producer></mlt>)",
        R"(<mlt><tractor><multitrack><track><producer/></track></multitrack></tractor></mlt>)",
        R"(<mlt><tractor><multitrack><multitrack/></multitrack></tractor></mlt>)",
        R"(<mlt><chain><link><producer/></link></chain></mlt>)",
        R"(<mlt><producer><property name="p"><producer/></property></producer></mlt>)",
        R"(<!DOCTYPE mlt [<!ENTITY p "<producer/>">]><mlt><filter>&p;</filter></mlt>)",
        // MLT's own elements inside a property's value: its loader reads
        // freed memory on these (found by fuzzing).
        R"(<mlt><producer id="c"><property name="x"><mlt><producer id="d"/></mlt></property></producer></mlt>)",
        R"(<mlt><producer id="c"><property name="x">a<property name="y">color</property>b</property></producer></mlt>)",
        R"(<mlt><producer id="c"><property name="x">a<filter id="f"/>b</property></producer></mlt>)",
        // A service holding itself: MLT recurses until the stack overflows
        // (the first found by fuzzing: an id used twice).
        R"(<mlt><producer id="c"/><playlist id="c"><entry producer="c"/></playlist></mlt>)",
        R"(<mlt><playlist id="p"><entry producer="p"/></playlist></mlt>)",
        R"(<mlt><tractor id="t"><multitrack><track producer = 't' /></multitrack></tractor></mlt>)",
        R"(<mlt><playlist id="outer"><entry producer="a"/><playlist id="inner"><entry producer="outer"/></playlist></playlist></mlt>)",
        "<mlt><playlist id=\"p q\"><entry producer=\"p\tq\"/></playlist></mlt>", // a tab read as a blank
        R"(<mlt><playlist id="&#99;"><entry producer="c"/></playlist></mlt>)",
        R"(<mlt><playlist id="a&amp;b"><entry producer="a&#38;b"/></playlist></mlt>)",
        R"(<x:mlt xmlns:x="urn:x"><filter xmlns="urn:y"><producer/></filter></x:mlt>)", // MLT reads unprefixed names
        // A second document inside a producer (found by fuzzing).
        R"(<mlt><producer id="a">x<mlt><producer id="b">y</producer></mlt>z</producer></mlt>)",
        R"(<mlt><playlist id="p"><mlt/></playlist></mlt>)",
    };
    for (const char* xml : unsafe)
        EXPECT_FALSE(checked_document(xml)) << xml;
}

// A playlist that holds itself, which MLT's loader recurses on until the
// stack overflows.
const std::string self_holding = R"(<mlt><playlist id="p"><entry producer="p"/></playlist></mlt>)";

std::string utf16le(const std::string& ascii)
{
    std::string bytes = "\xff\xfe";
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// Documents that hid their markup from a check of raw bytes, or reach out
// of the document: each is refused, at once.
TEST(XmlDocument, HostileDocumentsAreRefused)
{
    testsupport::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string hostile[] = {
        utf16le(self_holding),
        "<?xml version='1.0' encoding='UTF-7'?>+ADw-mlt+AD4APA-playlist id='p'+AD4APA-entry producer='p'/+AD4APA-/"
        "playlist+AD4APA-/mlt+AD4-",
        "<!DOCTYPE mlt [<!-- ' -->]>" + self_holding,
        "<!DOCTYPE mlt>" + std::string("<mlt/>"),
        R"(<!DOCTYPE mlt [<!ENTITY x "abc">]><mlt title="&x;"/>)",
        R"(<!DOCTYPE mlt [<!ENTITY x SYSTEM ")" + fifo + R"(">]><mlt>&x;</mlt>)",
        R"(<!DOCTYPE mlt SYSTEM ")" + fifo + R"("><mlt/>)",
        R"(<!DOCTYPE mlt [<!ENTITY x SYSTEM "http://127.0.0.1:9/">]><mlt>&x;</mlt>)",
        "<mlt title=\"&undefined;\"/>",
        "not XML at all",
        "<mlt><producer",
        std::string("<mlt>\0</mlt>", 12),
    };
    for (const std::string& xml : hostile) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(checked_document(xml)) << xml;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << xml;
    }
}

TEST(XmlDocument, PlaylistsHoldAtMostTenThousandEntries)
{
    auto playlist = [](int entries) {
        std::string xml = R"(<mlt><producer id="a"/><playlist id="p">)";
        for (int i = 0; i < entries; ++i)
            xml += R"(<entry producer="a"/>)";
        return xml + "</playlist></mlt>";
    };
    EXPECT_TRUE(checked_document(playlist(max_document_playlist_entries)));
    EXPECT_FALSE(checked_document(playlist(max_document_playlist_entries + 1)));
}

// What is accepted is the same tree as UTF-8 text, whatever the document's
// own encoding; a file's folder becomes its root unless it names one.
TEST(XmlDocument, AcceptedDocumentsComeBackAsUtf8)
{
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><mlt title=\"caf\xe9\"/>";
    const auto text = checked_document(latin1);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("encoding=\"UTF-8\""), std::string::npos) << *text;
    EXPECT_NE(text->find("title=\"caf\xc3\xa9\""), std::string::npos) << *text;

    const auto wide = checked_document(utf16le(R"(<mlt><producer id="a"/></mlt>)"));
    ASSERT_TRUE(wide);
    EXPECT_NE(wide->find(R"(<mlt><producer id="a"/></mlt>)"), std::string::npos) << *wide;

    // Decoded as libxml2 decodes it, so the checks see the markup MLT would.
    const auto seven = checked_document("<?xml version='1.0' encoding='UTF-7'?>+ADw-mlt/+AD4-");
    ASSERT_TRUE(seven);
    EXPECT_NE(seven->find("<mlt/>"), std::string::npos) << *seven;

    const std::string root = "/media/clips";
    const auto rooted = checked_document(R"(<mlt><producer id="a"/></mlt>)", &root);
    ASSERT_TRUE(rooted);
    EXPECT_NE(rooted->find(R"(<mlt root="/media/clips">)"), std::string::npos) << *rooted;
    const auto own = checked_document(R"(<mlt root="/elsewhere"/>)", &root);
    ASSERT_TRUE(own);
    EXPECT_NE(own->find(R"(<mlt root="/elsewhere"/>)"), std::string::npos) << *own;
}

} // namespace
