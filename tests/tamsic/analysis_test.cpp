// The analysis and the formatter, each in process.
#include <gtest/gtest.h>

#include <sstream>

#include "moment_analyser.h"
#include "result_writer.h"
#include "temp_dir.h"
#include "wav_bytes.h"

namespace {

using tamsic::AnalysisResult;
using tamsic::SliceLevel;

// Keeps the slices in the order the analyser hands them over, so a test can check that order as
// well as the values.
struct RecordingSink : tamsic::SliceSink {
    std::vector<SliceLevel> records;
    void slice(const SliceLevel& record) override { records.push_back(record); }
};

// Turns records into standard tuples, which can be compared and printed as whole vectors in one
// EXPECT_EQ.
std::vector<std::tuple<uint32_t, uint32_t, float>> tuples(const std::vector<SliceLevel>& records) {
    std::vector<std::tuple<uint32_t, uint32_t, float>> out;
    for (const SliceLevel& r : records) out.emplace_back(r.file_index, r.slice_index, r.level);
    return out;
}

TEST(MomentAnalysis, SlicesInOrderExtremesAndSelection) {
    testsupport::TempDir dir;
    // Mono at 2 Hz, so a one-second slice has two frames: (4 + 6) / 2 = 5, then (10 + 10) / 2 =
    // 10. The last sample fills no slice but still sets sample_min to 1.
    testsupport::write_file(dir.file("a.wav"), testsupport::pcm_wav(1, 2, {4, -6, 10, 10, 1}));
    // Stereo at 1 Hz, so each frame is a slice: (3 + 5) / 2 = 4 and (8 + 8) / 2 = 8. The slice
    // sums over both files are 10, 20, 4 and 8, and half of the four slices are selected.
    testsupport::write_file(dir.file("b.wav"), testsupport::pcm_wav(2, 1, {3, -5, 8, 8}));
    tamsic::Settings settings{1, 50, {dir.file("a.wav"), dir.file("b.wav")}};
    RecordingSink sink;
    std::ostringstream err;
    AnalysisResult result = tamsic::MomentAnalyser(settings, sink, err).run();
    EXPECT_EQ(result.outcome, AnalysisResult::Outcome::done);
    EXPECT_EQ(err.str(), "");
    using T = std::tuple<uint32_t, uint32_t, float>;
    EXPECT_EQ(tuples(sink.records), (std::vector<T>{{0, 0, 5}, {0, 1, 10}, {1, 0, 4}, {1, 1, 8}}));
    EXPECT_EQ(result.extremes.sample_min, 1);
    EXPECT_EQ(result.extremes.sample_max, 10);
    EXPECT_EQ(result.extremes.slice_sum_min, 4);
    EXPECT_EQ(result.extremes.slice_sum_max, 20);
    EXPECT_EQ(tuples(result.selection), (std::vector<T>{{0, 1, 10}, {1, 1, 8}}));
}

TEST(MomentAnalysis, OutcomesThatEndTheRun) {
    testsupport::TempDir dir;
    testsupport::write_file(dir.file("w8.wav"), testsupport::pcm_wav(1, 1, {1, 2}, 8));
    RecordingSink sink;
    std::ostringstream err;
    tamsic::Settings eight_bits{1, 50, {dir.file("w8.wav")}};
    AnalysisResult r = tamsic::MomentAnalyser(eight_bits, sink, err).run();
    EXPECT_EQ(r.outcome, AnalysisResult::Outcome::not_16_bit);
    EXPECT_EQ(r.not_16_bit_path, dir.file("w8.wav"));
    tamsic::Settings missing{1, 50, {dir.file("none.wav")}};
    // The stream is shared with the run before, so the message is searched for rather than
    // compared with the whole text.
    EXPECT_EQ(tamsic::MomentAnalyser(missing, sink, err).run().outcome,
              AnalysisResult::Outcome::failed);
    EXPECT_NE(err.str().find("Cannot open wave file."), std::string::npos);
}

TEST(ResultWriter, Lines) {
    struct Case {
        const char* name;
        std::vector<SliceLevel> slices;
        AnalysisResult result;
        std::string out;
        int status;
    };
    AnalysisResult done;
    done.extremes = {0, 30, 12.5f, 950};
    done.selection = {{0, 1, 9.5f}};
    AnalysisResult not_16_bit;
    not_16_bit.outcome = AnalysisResult::Outcome::not_16_bit;
    not_16_bit.not_16_bit_path = "x.wav";
    AnalysisResult failed;
    failed.outcome = AnalysisResult::Outcome::failed;
    // Only a finished run closes the slice list and adds the two summary lines. A wrong sample
    // width leaves the list open and puts its message straight after the last slice, with status
    // 255. A failed run adds nothing, not even a newline, and gives 101.
    const Case cases[] = {
        {"done",
         {{0, 0, 8.25f}, {0, 1, 9.5f}},
         done,
         "Slices [[0, 0, 8.25], [0, 1, 9.5]]\nMaxmin [[0, 30], [12.5, 950]]\nVells [[0, 1, 9.5]]\n",
         0},
        {"no slices",
         {},
         done,
         "Slices []\nMaxmin [[0, 30], [12.5, 950]]\nVells [[0, 1, 9.5]]\n",
         0},
        {"not 16-bit",
         {{0, 0, 1}},
         not_16_bit,
         "Slices [[0, 0, 1]Error: Only 16bit sample accepted.(x.wav)\n",
         255},
        {"failed", {{0, 0, 1}}, failed, "Slices [[0, 0, 1]", 101},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        tamsic::ResultWriter writer(out);
        for (const SliceLevel& s : c.slices) writer.slice(s);
        // The text is compared after finish, because finish adds the closing part and also picks
        // the exit status.
        EXPECT_EQ(writer.finish(c.result), c.status) << c.name;
        EXPECT_EQ(out.str(), c.out) << c.name;
    }
}

}  // namespace
