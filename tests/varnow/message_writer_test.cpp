/*
 * Pins the exact text that the message writer puts on a stream, and the number formatting used for
 * the values in it. The writer tests build a MessageWriter over a string stream, send through its
 * three call forms and compare the whole output, so a stray byte or a missing newline fails. The
 * flag given at construction decides whether anything is written at all.
 */
#include "message_writer.h"

#include <gtest/gtest.h>

namespace {

using varnow::MessageWriter;
using varnow::to_string;

TEST(MessageWriter, ThreeFormsAndKeyOrder) {
    std::ostringstream out;
    MessageWriter writer(out, true);
    writer.send_message("done");
    writer.send_message("base-read", "file", "a;b:c.wav");
    // The fields go in with sample_rate first and channels last, and must come out sorted by key.
    writer.send_message("can-open-file",
                        {{"sample_rate", "44100"}, {"length", "100"}, {"file", "x.wav"}, {"channels", "2"}});
    EXPECT_EQ(out.str(),
              "MESSAGE:done;\n"
              "MESSAGE:base-read;file:a;b:c.wav;\n"
              "MESSAGE:can-open-file;channels:2;file:x.wav;length:100;sample_rate:44100;\n");
}

// No file name can end a line or forge one; every other byte is written raw.
TEST(MessageWriter, LineEndsInValuesArePercentEncoded) {
    std::ostringstream out;
    MessageWriter writer(out, true);
    writer.send_message("track-read", "file", "a\nMESSAGE:done;\r\n.wav");
    // A percent sign passes through as it is, so a literal %0A in a name looks the same in the
    // output as an encoded line feed.
    writer.send_message("track-read", "file", "%0A;b:c\t.wav");
    EXPECT_EQ(out.str(),
              "MESSAGE:track-read;file:a%0AMESSAGE:done;%0D%0A.wav;\n"
              "MESSAGE:track-read;file:%0A;b:c\t.wav;\n");
}

TEST(MessageWriter, DisabledWritesNothing) {
    std::ostringstream out;
    MessageWriter writer(out, false);
    writer.send_message("done");
    writer.send_message("base-read", "file", "a.wav");
    writer.send_message("can-open-file", {{"file", "x"}});
    EXPECT_EQ(out.str(), "");
}

TEST(MessageWriter, ValuesFormatLikePercentG) {
    EXPECT_EQ(to_string(1500.0), "1500");
    EXPECT_EQ(to_string(1.0 / 3.0), "0.333333");
    // Six significant digits are kept, so this seven-digit value is rounded and moves to exponent
    // form.
    EXPECT_EQ(to_string(1234567.0), "1.23457e+06");
    EXPECT_EQ(to_string(-1500.0), "-1500");
    EXPECT_EQ(to_string(0.0), "0");
    EXPECT_EQ(to_string(int64_t{-72000}), "-72000");
    // Integers must not pass through the double form, which would print this value as 1.84467e+19
    // and lose digits.
    EXPECT_EQ(to_string(uint64_t{18446744073709551615u}), "18446744073709551615");
}

}  // namespace
