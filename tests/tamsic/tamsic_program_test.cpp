// End-to-end tests of the tamsic binary on WAV files made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "float_text.h"

#include "run_process.h"
#include "temp_dir.h"
#include "wav_bytes.h"

namespace {

using testsupport::Bytes;
using testsupport::pcm_wav;
using testsupport::ProcessResult;
using testsupport::TempDir;
using testsupport::write_file;

// The largest finite float as tamsic prints it, in plain digits without an exponent. It shows up
// in the output where a minimum still has its starting value because nothing was measured.
const std::string largest = "340282350000000000000000000000000000000";

// The arguments are taken by value, so putting the binary's path in front changes only this copy.
// `env` goes to run_process as it is; the tests of the default path use it to set HOME.
ProcessResult tamsic(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), TAMSIC_BINARY);
    return testsupport::run_process(args, env);
}

// `frame` is a pattern of interleaved samples: repeat({8, -8}, 75) gives 150 values, which are 75
// stereo frames in a two-channel file but would be 150 frames in a mono one.
std::vector<int16_t> repeat(std::vector<int16_t> frame, int times) {
    std::vector<int16_t> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

// Keeps the order of the parts, so a test can lay out slices one after another along the file.
std::vector<int16_t> join(std::initializer_list<std::vector<int16_t>> parts) {
    std::vector<int16_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// GoogleTest builds a new fixture for each test, so every test has a TempDir of its own and names
// such as "a.wav" can be reused between tests.
class TamsicProgram : public ::testing::Test {
protected:
    TempDir dir;
    // Returns the full path rather than the name, because the tests pass it on the command line
    // and also look for it in error messages.
    std::string wav(const std::string& name, const std::string& bytes) {
        std::string path = dir.file(name);
        write_file(path, bytes);
        return path;
    }
};

// Whole runs on small files, compared byte for byte.
TEST_F(TamsicProgram, ExactRuns) {
    // `samples` is interleaved, so its length is frames times channels. A length that is not a
    // whole number of slices leaves an incomplete one at the end.
    struct File {
        uint16_t channels;
        uint32_t rate;
        std::vector<int16_t> samples;
    };
    // `files` go on the command line in this order, and a file's position becomes the first number
    // of its entries in the output.
    struct Case {
        const char* name;
        std::vector<File> files;
        std::string slice_seconds, top_percent;
        std::string out;
    };
    // In the first case 5 s at 20 Hz makes slices of 100 frames: (75 * 8 + 25 * 9) / 100 = 8.25.
    // Maxmin holds the sample extremes, then the extremes of the slice sums, not of the levels:
    // 12.5 and 950 belong to 0.125 and 9.5. The 30 comes from the incomplete slice, which counts
    // for the samples but has no sum. Four slices at 50 % select two.
    const Case cases[] = {
        {"example: two files, an incomplete slice at the end of the first",
         {{2, 20,
           join({repeat({8, -8}, 75), repeat({9, 9}, 25),        // 8.25
                 repeat({-9, 9}, 50), repeat({10, 10}, 50),      // 9.5
                 repeat({0, 1}, 25), repeat({0, 0}, 75),         // 0.125
                 repeat({30, -30}, 10)})},                       // incomplete
          {1, 20, join({repeat({7}, 75), repeat({-10}, 25)})}},  // 7.75
         "5",
         "50",
         "Slices [[0, 0, 8.25], [0, 1, 9.5], [0, 2, 0.125], [1, 0, 7.75]]\n"
         "Maxmin [[0, 30], [12.5, 950]]\n"
         "Vells [[0, 0, 8.25], [0, 1, 9.5]]\n"},
        // Five silent slices at 40 %: the heap's own moves pick slices 0 and 2.
        {"equal levels are selected by the heap's moves",
         {{1, 1, std::vector<int16_t>(5, 0)}},
         "1",
         "40",
         "Slices [[0, 0, 0], [0, 1, 0], [0, 2, 0], [0, 3, 0], [0, 4, 0]]\n"
         "Maxmin [[0, 0], [0, 0]]\n"
         "Vells [[0, 0, 0], [0, 2, 0]]\n"},
        {"minus full scale counts as 32768",
         {{1, 1, {-32768, 1}}},
         "1",
         "50",
         "Slices [[0, 0, 32768], [0, 1, 1]]\nMaxmin [[1, 32768], [1, 32768]]\nVells [[0, 0, "
         "32768]]\n"},
        {"the slice index restarts in every file, and rates may differ",
         {{1, 1, {4, 6, 9}}, {1, 2, {1, 3, 5, 7}}},
         "1",
         "50",
         "Slices [[0, 0, 4], [0, 1, 6], [0, 2, 9], [1, 0, 2], [1, 1, 6]]\n"
         "Maxmin [[1, 9], [4, 12]]\n"
         "Vells [[0, 1, 6], [0, 2, 9]]\n"},
    };
    // Names are made from the index, so the files of one case do not overwrite each other; the
    // next case reuses them.
    for (const Case& c : cases) {
        std::vector<std::string> args{c.slice_seconds, c.top_percent};
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            const File& f = c.files[i];
            args.push_back(
                wav("run" + std::to_string(i) + ".wav", pcm_wav(f.channels, f.rate, f.samples)));
        }
        ProcessResult r = tamsic(args);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
        // Standard error is compared too, so a stray warning on a successful run fails the test.
        EXPECT_EQ(r.err, "") << c.name;
    }
}

// Frame means are summed in single precision in frame order: with a third
// of a step per frame the rounding shows in the digits.
TEST_F(TamsicProgram, ThreeChannelsAreAveragedPerFrameInSinglePrecision) {
    // Ten frames at 2 Hz are exactly one slice of 5 s, and each frame's mean is 1/3, a value no
    // binary float holds exactly.
    auto samples = repeat({1, 0, 0}, 10);
    auto path = wav("c.wav", pcm_wav(3, 2, samples));
    float acc = 0.0f;
    // Repeats the additions expected of the program. The assertion on `acc` below stops the test
    // if this build does not round them in single precision, as the expected text would then mean
    // nothing.
    for (int i = 0; i < 10; ++i) acc += 1.0f / 3.0f;
    ProcessResult r = tamsic({"5", "100", path});
    EXPECT_EQ(r.status, 0) << r.err;
    // 1/3 summed ten times in float is 3.333333 (in double it would be
    // 3.3333334), over 10 frames 0.3333333.
    ASSERT_EQ(acc, 3.333333f);
    EXPECT_EQ(r.out,
              "Slices [[0, 0, 0.3333333]]\n"
              "Maxmin [[0, 1], [3.333333, 3.333333]]\n"
              "Vells [[0, 0, 0.3333333]]\n");
}

// A 5 s slice at 10 Hz needs 50 frames. Three samples complete none, so the sums keep their
// starting values, the largest float and -1, while the sample extremes are still 3 and 5. With no
// samples at all, both pairs keep the starting values.
TEST_F(TamsicProgram, ShortInputAndEmptyDataPrintStartingValues) {
    auto short_file = wav("short.wav", pcm_wav(1, 10, {3, -5, 4}));
    auto empty = wav("empty.wav", pcm_wav(1, 10, {}));
    ProcessResult r = tamsic({"5", "30", short_file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Slices []\nMaxmin [[3, 5], [" + largest + ", -1]]\nVells []\n");
    r = tamsic({"5", "30", empty});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Slices []\nMaxmin [[" + largest + ", -1], [" + largest + ", -1]]\nVells []\n");
}

// 7 * 30 / 100 is 2.1, cut to 2. The two slices of level 7 are picked, at indices 2 and 4. At 100
// % the list runs by index and not by level, so the selection is put back in file order before
// printing.
TEST_F(TamsicProgram, SelectionCountIsTruncatedAndListedInFileOrder) {
    // 7 slices at 30 % select 2; 100 % lists all in order.
    std::vector<int16_t> samples = {5, 1, 7, 3, 7, 2, 6};
    auto path = wav("seven.wav", pcm_wav(1, 1, samples));
    ProcessResult r = tamsic({"1", "30", path});
    // Compares from "Vells" on, since the two lines before it do not depend on the percentage. If
    // the word is missing, find gives npos and substr throws, which fails the test.
    EXPECT_EQ(r.out.substr(r.out.find("Vells")), "Vells [[0, 2, 7], [0, 4, 7]]\n");
    r = tamsic({"1", "100", path});
    EXPECT_EQ(
        r.out.substr(r.out.find("Vells")),
        "Vells [[0, 0, 5], [0, 1, 1], [0, 2, 7], [0, 3, 3], [0, 4, 7], [0, 5, 2], [0, 6, 6]]\n");
    // Zero is a valid percentage that selects nothing, unlike the values refused in
    // BadSettingsFailBeforeAnyOutput.
    r = tamsic({"1", "0", path});
    EXPECT_EQ(r.out.substr(r.out.find("Vells")), "Vells []\n");
}

// The byte rate and block align fields are written as 0. Headers built here are still expected to
// be accepted, so a reader that started to check or use those two fields would break the tests
// below.
std::string fmt_chunk_pcm(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag = 1) {
    return Bytes()
        .text("fmt ")
        .u32(16)
        .u16(tag)
        .u16(channels)
        .u32(rate)
        .u32(0)
        .u16(0)
        .u16(bits)
        .str();
}

// The RIFF size is 4 whatever the body holds, which covers just the word "WAVE". Accepted files
// built with this show that the reader must not stop at that size.
std::string riff(const std::string& body) {
    return Bytes().text("RIFF").u32(4).text("WAVE").raw(body).str();
}

// The size field counts bytes, two per sample, so it is even and the chunk needs no pad byte.
std::string data_chunk(const std::vector<int16_t>& samples) {
    return Bytes().text("data").u32(static_cast<uint32_t>(samples.size() * 2)).i16s(samples).str();
}

// Header layouts that all carry one slice of {2, 4} at 2 Hz.
TEST_F(TamsicProgram, AcceptedHeaderVariants) {
    // One second at 2 Hz is two frames: the magnitudes 2 and 4 add up to 6, and 6 / 2 gives the
    // level 3.
    const std::string expected = "Slices [[0, 0, 3]]\nMaxmin [[2, 4], [6, 6]]\nVells [[0, 0, 3]]\n";
    // The extensible form: tag 0xFFFE, 22 extra bytes, 16 valid bits, a channel mask, then the
    // 16-byte sub-format identifier. Its first two bytes hold the real tag, 1 for PCM. The other
    // 14 are filled with 'x', so the case passes only while the reader does not compare them with
    // the standard identifier.
    std::string extensible = Bytes()
                                 .text("fmt ")
                                 .u32(40)
                                 .u16(0xFFFE)
                                 .u16(1)
                                 .u32(2)
                                 .u32(4)
                                 .u16(2)
                                 .u16(16)
                                 .u16(22)
                                 .u16(16)
                                 .u32(4)
                                 .u16(1)
                                 .raw(std::string(14, 'x'))
                                 .str();
    std::string list_chunk = Bytes().text("LIST").u32(3).raw("abc").str();  // odd, no pad byte
    // RIFF puts a pad byte after a chunk of odd length, but some files lack it. Both forms are
    // expected to work, so the reader has to find the next chunk whether it starts at the odd
    // offset or one byte later.
    std::string padded_list_chunk = list_chunk + std::string(1, '\0');
    // 18 bytes: the 16 of plain PCM and a count of extra bytes, here 0. The reader has to step
    // over the rest of the chunk instead of assuming 16.
    std::string pcm_with_extra =
        Bytes().text("fmt ").u32(18).u16(1).u16(1).u32(2).u32(4).u16(2).u16(16).u16(0).str();
    struct Case {
        const char* name;
        std::string bytes;
    };
    // In the last two cases a lone byte after the samples makes no sample, and a data size of 0
    // does not stop the samples behind it from being read. The samples run to the end of the file,
    // not to the stated size.
    const Case cases[] = {
        {"plain", riff(fmt_chunk_pcm(1, 2, 16) + data_chunk({2, -4}))},
        {"extensible", riff(extensible + data_chunk({2, -4}))},
        {"chunk before fmt", riff(list_chunk + fmt_chunk_pcm(1, 2, 16) + data_chunk({2, -4}))},
        {"chunk between fmt and data",
         riff(fmt_chunk_pcm(1, 2, 16) + list_chunk + data_chunk({2, -4}))},
        {"padded chunk before fmt",
         riff(padded_list_chunk + fmt_chunk_pcm(1, 2, 16) + data_chunk({2, -4}))},
        {"padded chunk between fmt and data",
         riff(fmt_chunk_pcm(1, 2, 16) + padded_list_chunk + data_chunk({2, -4}))},
        {"longer PCM fmt chunk", riff(pcm_with_extra + data_chunk({2, -4}))},
        {"odd trailing byte", riff(fmt_chunk_pcm(1, 2, 16) + data_chunk({2, -4}) + "z")},
        {"data size not used",
         riff(fmt_chunk_pcm(1, 2, 16) + Bytes().text("data").u32(0).i16s({2, -4}).str())},
    };
    for (const Case& c : cases) {
        // At 100 % the one slice is also selected, so a single expected text checks the reading of
        // samples, the sums and the selection.
        ProcessResult r = tamsic({"1", "100", wav("v.wav", c.bytes)});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, expected) << c.name;
    }
}

// A full disk, or a reader that has gone (`| head`): a failure, said so.
TEST_F(TamsicProgram, LostStandardOutputIsAFailure) {
    auto path = wav("a.wav", pcm_wav(1, 1, {1, 2}));
    // `exec` replaces the shell with tamsic, so the status is the program's own. On Linux, writing
    // to /dev/full fails with "no space left on device".
    const ProcessResult full = testsupport::run_process(
        {"/bin/bash", "-c",
         "exec '" + std::string(TAMSIC_BINARY) + "' 1 50 '" + path + "' > /dev/full"});
    // By default, writing to a pipe without a reader ends a process by SIGPIPE. Status 101 and a
    // message require the program to get the failed write back as an error instead.
    const ProcessResult closed = testsupport::run_process_into_closed_pipe({TAMSIC_BINARY, "1", "50", path});
    for (const ProcessResult& r : {full, closed}) {
        EXPECT_EQ(r.status, 101);
        EXPECT_EQ(r.err, "tamsic: cannot write standard output\n");
    }
}

// Follows from samples running to the end of the file: the data chunk is empty, yet five slices
// come out. Samples are little-endian, so 'L' (0x4C) and 'I' (0x49) read as 0x494C = 18764. At 1
// Hz with 1 s slices, each sample is a slice of its own.
TEST_F(TamsicProgram, ChunkAfterDataIsReadAsSamples) {
    // "LIST" + size 2 + "ab" reads as the samples 0x494C 0x5453 0x0002 0x0000 0x6261.
    std::string bytes = riff(fmt_chunk_pcm(1, 1, 16) + data_chunk({}) +
                             Bytes().text("LIST").u32(2).raw("ab").str());
    ProcessResult r = tamsic({"1", "100", wav("meta.wav", bytes)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Slices [[0, 0, 18764], [0, 1, 21587], [0, 2, 2], [0, 3, 0], [0, 4, 25185]]\n"
              "Maxmin [[0, 25185], [0, 25185]]\n"
              "Vells [[0, 0, 18764], [0, 1, 21587], [0, 2, 2], [0, 3, 0], [0, 4, 25185]]\n");
}

// These widths are sound headers with samples tamsic does not take, so they end differently from a
// header it cannot read: status 255 instead of 101, and the message on standard output, where it
// cuts the list short.
TEST_F(TamsicProgram, SampleWidthsOtherThan16AreRefusedAfterEarlierOutput) {
    auto good = wav("good.wav", pcm_wav(1, 1, {1, 2}));
    for (uint16_t bits : {8, 24, 32}) {
        auto path = wav("w" + std::to_string(bits) + ".wav",
                        riff(fmt_chunk_pcm(1, 8, bits) + data_chunk({1, 2})));
        ProcessResult r = tamsic({"1", "50", path});
        EXPECT_EQ(r.status, 255) << bits;
        EXPECT_EQ(r.out, "Slices [Error: Only 16bit sample accepted.(" + path + ")\n") << bits;
        EXPECT_EQ(r.err, "");
        // The unsupported file stands between two good ones. The slices of the first are already
        // printed, the message follows without a closing bracket, and nothing of the third
        // appears.
        r = tamsic({"1", "50", good, path, good});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out,
                  "Slices [[0, 0, 1], [0, 1, 2]Error: Only 16bit sample accepted.(" + path + ")\n");
    }
}

TEST_F(TamsicProgram, RejectedHeadersReportCannotRead) {
    // The fmt chunk is valid, but the file ends before any data chunk is found.
    std::string no_data = riff(fmt_chunk_pcm(1, 8, 16));
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The RIFF header, chunk header and fmt body take 12 + 8 + 16 = 36 bytes, so the cut at 30
    // falls inside the fmt body. A width of 12 bits is refused here as a header, with 101, not
    // with the 255 that 8, 24 and 32 get. In the extensible cases one field differs from the
    // accepted layout: 12 valid bits in a 16-bit container, or sub-format 3 for float.
    const Case cases[] = {
        {"float format", riff(fmt_chunk_pcm(1, 8, 32, 3) + data_chunk({1}))},
        {"truncated header", riff(fmt_chunk_pcm(1, 8, 16)).substr(0, 30)},
        {"empty file", ""},
        {"not RIFF", "RIFX" + riff(fmt_chunk_pcm(1, 8, 16) + data_chunk({1})).substr(4)},
        {"no data chunk", no_data},
        {"fmt size 12",
         riff(Bytes().text("fmt ").u32(12).u16(1).u16(1).u32(8).u32(0).str() + data_chunk({1}))},
        {"fmt size 14", riff(Bytes().text("fmt ").u32(14).u16(1).u16(1).u32(8).u32(0).u16(2).str() +
                             data_chunk({1}))},
        {"zero channels", riff(fmt_chunk_pcm(0, 8, 16) + data_chunk({1}))},
        {"zero rate", riff(fmt_chunk_pcm(1, 0, 16) + data_chunk({1}))},
        {"12 bits", riff(fmt_chunk_pcm(1, 8, 12) + data_chunk({1}))},
        {"extensible, valid bits differ", riff(Bytes()
                                                   .text("fmt ")
                                                   .u32(40)
                                                   .u16(0xFFFE)
                                                   .u16(1)
                                                   .u32(2)
                                                   .u32(4)
                                                   .u16(2)
                                                   .u16(16)
                                                   .u16(22)
                                                   .u16(12)
                                                   .u32(4)
                                                   .u16(1)
                                                   .raw(std::string(14, 'x'))
                                                   .str() +
                                               data_chunk({1}))},
        {"extensible, float sub-format", riff(Bytes()
                                                  .text("fmt ")
                                                  .u32(40)
                                                  .u16(0xFFFE)
                                                  .u16(1)
                                                  .u32(2)
                                                  .u32(4)
                                                  .u16(2)
                                                  .u16(16)
                                                  .u16(22)
                                                  .u16(16)
                                                  .u32(4)
                                                  .u16(3)
                                                  .raw(std::string(14, 'x'))
                                                  .str() +
                                              data_chunk({1}))},
    };
    auto good = wav("good.wav", pcm_wav(1, 1, {1}));
    for (const Case& c : cases) {
        auto path = wav("bad.wav", c.bytes);
        // The good file comes first to show that its slice is printed before the next header is
        // looked at, so the output stops after that entry with the list still open.
        ProcessResult r = tamsic({"1", "50", good, path});
        EXPECT_EQ(r.status, 101) << c.name;
        EXPECT_EQ(r.out, "Slices [[0, 0, 1]") << c.name;
        EXPECT_NE(r.err.find("Cannot read wave file."), std::string::npos)
            << c.name << ": " << r.err;
    }
}

// Damaged files end with a status and a message, never a crash: every cut of
// a good file, chunks claiming sizes far beyond the file, and no samples.
TEST_F(TamsicProgram, DamagedFilesNeverCrash) {
    // 12 stereo frames are 48 bytes of samples behind a 44-byte header. At 4 Hz a 1 s slice takes
    // 16 of those bytes, so the cuts fall both on and between slice ends.
    const std::string good = pcm_wav(2, 4, repeat({100, -100}, 12));
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        ProcessResult r = tamsic({"1", "50", wav("cut.wav", good.substr(0, cut))});
        // Below 44 bytes the header is incomplete and the file is refused. From 44 on it is
        // readable, and a cut in the samples just leaves fewer of them, down to none at 44 itself.
        EXPECT_EQ(r.status, cut < 44 ? 101 : 0) << "cut at " << cut << ": " << r.err;
    }
    struct Case {
        const char* name;
        std::string bytes;
        int status;
    };
    // Sizes near 2^32 would wrap if added to a 32-bit offset and could send the reader back into
    // the file. In front of the fmt data such a size has to end in an error; on the data chunk it
    // does no harm, as that size does not limit the reading. The last case swaps the first 8 bytes
    // for "RIFF" and a size of 0.
    const Case cases[] = {
        {"huge chunk before fmt",
         riff(Bytes().text("LIST").u32(0xFFFFFFFF).str() + fmt_chunk_pcm(1, 8, 16) +
              data_chunk({1})),
         101},
        {"huge fmt chunk",
         riff(Bytes()
                  .text("fmt ")
                  .u32(0xFFFFFFF0)
                  .u16(1)
                  .u16(1)
                  .u32(8)
                  .u32(16)
                  .u16(2)
                  .u16(16)
                  .str() +
              data_chunk({1})),
         101},
        {"data claims more than the file",
         riff(fmt_chunk_pcm(1, 8, 16) + Bytes().text("data").u32(0xFFFFFFF0).i16s({5, 5}).str()),
         0},
        {"data chunk without samples",
         riff(fmt_chunk_pcm(1, 8, 16) + Bytes().text("data").u32(0).str()), 0},
        {"RIFF size zero",
         "RIFF" + Bytes().u32(0).str() + riff(fmt_chunk_pcm(1, 8, 16) + data_chunk({1})).substr(8),
         0},
    };
    for (const Case& c : cases) {
        ProcessResult r = tamsic({"1", "50", wav("damaged.wav", c.bytes)});
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        // For readable files the check stops at the start of the output, as the levels are covered
        // elsewhere; refused files must give the reason on standard error.
        if (c.status == 0)
            EXPECT_EQ(r.out.rfind("Slices [", 0), 0u) << c.name;
        else
            EXPECT_NE(r.err.find("Cannot read wave file."), std::string::npos) << c.name;
    }
}

// "Slices [" is written before the first file is opened, so it appears even when that file does
// not exist.
TEST_F(TamsicProgram, MissingFileAndDirectory) {
    ProcessResult r = tamsic({"1", "50", dir.file("nope.wav")});
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.out, "Slices [");
    EXPECT_NE(r.err.find("Cannot open wave file."), std::string::npos);
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos);

    // On Linux a directory can be opened for reading and fails only when read, hence "Cannot read"
    // here and "Cannot open" for the missing file.
    r = tamsic({"1", "50", dir.path().string()});
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.out, "Slices [");
    EXPECT_NE(r.err.find("Cannot read wave file."), std::string::npos) << r.err;
}

TEST_F(TamsicProgram, DefaultPathUnderHome) {
    // The directories are made first, because creating a file does not create its parent
    // directories.
    std::filesystem::create_directories(dir.path() / "OstrafelV4/cache/AndroidPixel");
    wav("OstrafelV4/cache/AndroidPixel/clip_audio.wav", pcm_wav(1, 1, std::vector<int16_t>(10, 2)));
    // Without arguments the built-in settings apply. Ten samples at 1 Hz giving two slices with
    // sums of 10 fix the slice length at 5 s, and an empty Vells for two slices means the
    // percentage is below 50.
    ProcessResult r = tamsic({}, {{"HOME", dir.path().string()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Slices [[0, 0, 2], [0, 1, 2]]\nMaxmin [[2, 2], [10, 10]]\nVells []\n");
    // Two settings without a path still read the default file. Five equal levels at 50 % select
    // two, and the heap's moves choose slices 0 and 2, as in ExactRuns.
    r = tamsic({"2", "50"}, {{"HOME", dir.path().string()}});
    EXPECT_EQ(r.out,
              "Slices [[0, 0, 2], [0, 1, 2], [0, 2, 2], [0, 3, 2], [0, 4, 2]]\n"
              "Maxmin [[2, 2], [4, 4]]\nVells [[0, 0, 2], [0, 2, 2]]\n");
    // Without HOME there is no default path to build, and the run ends before "Slices [" is
    // written, unlike a file that fails to open.
    r = tamsic({}, {{"HOME", testsupport::unset_marker}});
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("HOME"), std::string::npos);
}

TEST_F(TamsicProgram, BadSettingsFailBeforeAnyOutput) {
    auto path = wav("a.wav", pcm_wav(1, 1, {1}));
    // Covers text that is no number, a negative percentage, a slice of no length and a share above
    // 100. The first list names its type because the loop cannot deduce one from bare braces; the
    // others are then converted to it.
    for (std::vector<std::string> args : {std::vector<std::string>{"x", "30", path},
                                          {"5", "-3", path},
                                          {"0", "30", path},
                                          {"5", "101", path}}) {
        ProcessResult r = tamsic(args);
        EXPECT_EQ(r.status, 101) << args[0] << " " << args[1];
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
    }
}

// 100000 s at 48000 Hz is 4,800,000,000 frames, more than the 4,294,967,295 that 32 bits hold. At
// 1 Hz the same setting fits, so a.wav passes, with no complete slice, and the error has to name
// b.wav. The limit depends on the rate and cannot be checked with the settings.
TEST_F(TamsicProgram, SliceTooLongForThirtyTwoBitsFailsAtThatFile) {
    auto a = wav("a.wav", pcm_wav(1, 1, {1}));
    auto b = wav("b.wav", pcm_wav(1, 48000, {1}));
    ProcessResult r = tamsic({"100000", "50", a, b});
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.out, "Slices [");
    EXPECT_NE(r.err.find("b.wav"), std::string::npos) << r.err;
}

// Long inputs go through the batched path and several buffer refills; a
// plain single-precision loop in the stated order gives the expected text.
// Every channel count the summing code is specialised for, and one it is
// not; slices that are no multiple of the read block or of the frames summed
// at once; trailing samples of a partial frame (they count for the sample
// extremes) and a trailing odd byte (it does not); fewer slices than a batch.
TEST_F(TamsicProgram, LongInputMatchesAPlainSequentialComputation) {
    // `frames` counts whole frames and need not be a multiple of the slice length.
    struct Case {
        uint16_t channels;
        uint32_t rate;
        uint32_t slice_seconds;
        std::size_t frames;
        std::size_t partial_samples;  // samples of a last, incomplete frame
        bool odd_byte;
    };
    // The last row, for example, has slices of 3000 frames: 9002 frames give three slices, two
    // frames without a slice, and one sample of an unfinished frame.
    const Case cases[] = {
        {1, 8000, 2, 8000 * 41, 0, false},       {2, 48000, 1, 48000 * 30 + 1234, 1, true},
        {3, 44100, 1, 44100 * 20 + 7, 2, false}, {3, 50, 1, 50 * 37 + 20, 0, false},
        {4, 11025, 2, 11025 * 35, 3, true},      {5, 22050, 1, 22050 * 17 + 3, 4, true},
        {6, 48000, 1, 48000 * 11 + 100, 5, false}, {7, 8000, 1, 8000 * 12 + 5, 6, false},
        {8, 16000, 1, 16000 * 19 + 1, 7, true},  {6, 48000, 1, 48000 * 5 + 9, 0, true},
        {2, 1000, 3, 1000 * 3 * 3 + 2, 1, false},
    };
    // A fixed seed gives the same samples on each run. It is not reset between cases, so every
    // case continues the sequence with other values.
    uint32_t seed = 12345;
    for (const Case& c : cases) {
        std::vector<int16_t> samples(c.frames * c.channels + c.partial_samples);
        for (auto& x : samples) {
            seed = seed * 1664525u + 1013904223u;
            // Takes the high half of the seed, as the low bits of such a generator repeat after
            // short periods. The unsigned arithmetic above wraps by definition.
            x = static_cast<int16_t>(seed >> 16);
        }
        // The loudest and quietest values a sample can have, somewhere.
        samples[samples.size() / 3] = -32768;
        samples[samples.size() / 2] = 0;
        // Frames per slice, not per second: 2 s at 8000 Hz gives 16000.
        const uint32_t fps = c.slice_seconds * c.rate;
        std::string slices = "Slices [";
        // The same starting values the program prints when nothing was measured.
        float smin = 3.40282347e38f, smax = -1, sum_min = 3.40282347e38f, sum_max = -1;
        // Visits complete slices only. With 50 frames a slice and 50 * 37 + 20 frames, it stops
        // after 37 and the last 20 add nothing to the sums.
        for (std::size_t s = 0; (s + 1) * fps <= c.frames; ++s) {
            float acc = 0;
            for (std::size_t f = s * fps; f < (s + 1) * fps; ++f) {
                float frame_sum = 0;
                for (uint16_t ch = 0; ch < c.channels; ++ch)
                    frame_sum += std::fabs(static_cast<float>(samples[f * c.channels + ch]));
                // The order matters for the last digits: channels are summed first, the sum
                // divided by their number, and the mean added to the slice. Dividing once at the
                // end would round differently and the texts would no longer match.
                acc += frame_sum / static_cast<float>(c.channels);
            }
            sum_min = std::min(sum_min, acc);
            sum_max = std::max(sum_max, acc);
            // The digits come from tamsic's own format_float, so this test compares the sums and
            // not how numbers are written.
            slices += (s ? ", [0, " : "[0, ") + std::to_string(s) + ", " +
                      tamsic::format_float(acc / static_cast<float>(fps)) + "]";
        }
        // Runs over the whole vector, including frames outside a complete slice and the samples of
        // the partial frame. The magnitude is taken in float because 32768 does not fit in
        // int16_t.
        for (int16_t x : samples) {
            smin = std::min(smin, std::fabs(static_cast<float>(x)));
            smax = std::max(smax, std::fabs(static_cast<float>(x)));
        }
        std::string expected = slices + "]\nMaxmin [[" + tamsic::format_float(smin) + ", " +
                               tamsic::format_float(smax) + "], [" + tamsic::format_float(sum_min) +
                               ", " + tamsic::format_float(sum_max) + "]]\n";
        std::string bytes = pcm_wav(c.channels, c.rate, samples);
        // Added behind the finished file, so the header does not count it.
        if (c.odd_byte) bytes += '\x7f';
        const std::string path = wav("long.wav", bytes);
        // A percentage of 0 keeps Vells empty, so the expected text needs no selection of its own.
        ProcessResult r = tamsic({std::to_string(c.slice_seconds), "0", path});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected + "Vells []\n") << c.channels << " channels at " << c.rate;
        // Through a pipe, which can only be read in order.
        ProcessResult piped = testsupport::run_process(
            {"/bin/sh", "-c",
             "cat '" + path + "' | '" TAMSIC_BINARY "' " + std::to_string(c.slice_seconds) +
                 " 0 /dev/stdin"});
        EXPECT_EQ(piped.status, 0) << piped.err;
        // A pipe may hand over fewer bytes than asked for, at any boundary; the text must not
        // depend on how the reads are divided.
        EXPECT_EQ(piped.out, r.out) << c.channels << " channels at " << c.rate << ", piped";
    }
}

}  // namespace

namespace {

// A WAV of `samples` (16-bit values) written at another depth: 24- and
// 32-bit PCM shifted up, float scaled to +-1, 8-bit offset by 128.
std::string deep_wav(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples, uint16_t tag,
                     uint16_t bits) {
    std::string data;
    for (int16_t s : samples) {
        // Room for the widest sample, a double; the first bits / 8 bytes are used.
        char b[8];
        if (tag == 3 && bits == 32) {
            // Dividing by a power of two is exact, and a 16-bit value fits in a float's mantissa,
            // so scaling back gives the same sample: -32768 becomes -1 and returns as -32768.
            const float f = static_cast<float>(s) / 32768.0f;
            std::memcpy(b, &f, 4);
        } else if (tag == 3) {
            const double d = static_cast<double>(s) / 32768.0;
            std::memcpy(b, &d, 8);
        } else if (bits == 8) {
            // 8-bit WAV samples are unsigned with silence at 128. The shift rounds down, so 1000
            // becomes 3 + 128 = 131 and -1000 becomes -4 + 128 = 124.
            b[0] = static_cast<char>((s >> 8) + 128);
        } else {
            // Shifts as unsigned, because shifting a negative signed value left was undefined
            // before C++20. At 24 bits, 1000 becomes 256000.
            const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(s)) << (bits - 16));
            std::memcpy(b, &v, 4);
        }
        // For 24 bits this takes the three low bytes, which come first on a little-endian machine;
        // the dropped fourth only repeats the sign.
        data.append(b, bits / 8);
    }
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    return Bytes()
        .text("RIFF")
        .u32(static_cast<uint32_t>(36 + data.size()))
        .text("WAVEfmt ")
        .u32(16)
        .u16(tag)
        .u16(channels)
        .u32(rate)
        .u32(rate * align)
        .u16(align)
        .u16(bits)
        .text("data")
        .u32(static_cast<uint32_t>(data.size()))
        .raw(data)
        .str();
}

// Recorders write 24-bit and float WAV files. Without --any-depth they get
// the 16-bit error as before, byte for byte; with it the same levels as the
// 16-bit file they were made from (8-bit keeps only the high byte).
TEST_F(TamsicProgram, AnyDepthReadsDeeperSamplesInSixteenBitUnits) {
    // Eight frames at 2 Hz make four slices of two frames. The second and third slices straddle
    // the changes of pattern, so a reader that lost its place in the file would give other levels.
    const std::vector<int16_t> samples = join({repeat({1000, -1000}, 3), repeat({-32768, 32767}, 2), repeat({256, 0}, 3)});
    const std::string sixteen = wav("sixteen.wav", pcm_wav(2, 2, samples));
    const ProcessResult plain = tamsic({"1", "50", sixteen});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // The option must leave 16-bit files as they are.
    EXPECT_EQ(tamsic({"--any-depth", "1", "50", sixteen}).out, plain.out);
    struct Case {
        const char* name;
        uint16_t tag, bits;
    };
    for (const Case& c : {Case{"24-bit", 1, 24}, Case{"32-bit", 1, 32}, Case{"float", 3, 32}, Case{"double", 3, 64}}) {
        const std::string file = wav(std::string(c.name) + ".wav", deep_wav(2, 2, samples, c.tag, c.bits));
        // Float was not even a WAV tamsic read: its header is refused.
        const ProcessResult refused = tamsic({"1", "50", file});
        EXPECT_EQ(refused.status, c.tag == 3 ? 101 : 255) << c.name;
        EXPECT_EQ(refused.out, c.tag == 3 ? "Slices [" : "Slices [Error: Only 16bit sample accepted.(" + file + ")\n")
            << c.name;
        if (c.tag == 3) {
            EXPECT_EQ(refused.err, "tamsic: " + file + ": Cannot read wave file. unsupported format tag 3\n");
        }
        const ProcessResult read = tamsic({"--any-depth", "1", "50", file});
        EXPECT_EQ(read.status, 0) << c.name << ": " << read.err;
        // Equality to the last digit can be asked for because these four formats hold a 16-bit
        // value without loss.
        EXPECT_EQ(read.out, plain.out) << c.name;
    }
    const std::string eight = wav("eight.wav", deep_wav(2, 2, samples, 1, 8));
    // Two frames a slice: 1000 keeps 768 (-1000: 1024), -32768 and 32767
    // 32768 and 32512, 256 stays.
    EXPECT_EQ(tamsic({"--any-depth", "1", "100", eight}).out,
              "Slices [[0, 0, 896], [0, 1, 16768], [0, 2, 16384], [0, 3, 128]]\n"
              "Maxmin [[0, 32768], [256, 33536]]\n"
              "Vells [[0, 0, 896], [0, 1, 16768], [0, 2, 16384], [0, 3, 128]]\n");
}

// A frame larger than the read buffer (40,000 channels of doubles, 320 KB)
// is read whole: it gave "Slices []" and status 0.
TEST_F(TamsicProgram, AnyDepthReadsFramesLargerThanItsBuffer) {
    // Still within the 16-bit channel field, whose limit is 65535.
    constexpr uint16_t channels = 40000;
    std::vector<int16_t> samples;
    // Levels rise by about 1000 from frame to frame, so a skipped or repeated frame would change
    // the slices. Four frames at 2 Hz give two slices.
    for (int f = 0; f < 4; ++f)
        for (int c = 0; c < channels; ++c) samples.push_back(static_cast<int16_t>((f + 1) * 1000 - c % 7));
    const ProcessResult plain = tamsic({"1", "50", wav("sixteen.wav", pcm_wav(channels, 2, samples))});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Makes sure the reference run has a slice; otherwise two empty lists would compare equal
    // below and prove nothing.
    ASSERT_EQ(plain.out.rfind("Slices [[0, 0, ", 0), 0u) << plain.out;
    const ProcessResult deep =
        tamsic({"--any-depth", "1", "50", wav("double.wav", deep_wav(channels, 2, samples, 3, 64))});
    EXPECT_EQ(deep.status, 0) << deep.err;
    EXPECT_EQ(deep.out, plain.out);
}

}  // namespace
