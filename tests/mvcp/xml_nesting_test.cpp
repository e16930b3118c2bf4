#include "xml_nesting.h"

#include <gtest/gtest.h>

namespace {

TEST(XmlNesting, ServicesWhereMltCanHoldThem)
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
        "not XML at all",
        "<mlt><producer",
    };
    for (const char* xml : safe)
        EXPECT_TRUE(producers_nested_safely(xml)) << xml;
}

TEST(XmlNesting, ServicesWhereMltWouldFreeThemTwice)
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
    };
    for (const char* xml : unsafe)
        EXPECT_FALSE(producers_nested_safely(xml)) << xml;
}

} // namespace
