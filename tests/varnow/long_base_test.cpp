// A recorder file longer than the memory the process may have: only its
// working-rate copy is held, its sound read back from the file where the
// fine search and the outputs need it. The same places and the same output
// bytes as a run that held it whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programme_signal.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

const int rate = 48000;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(VarnowLongBase, ABaseLongerThanTheMemoryLimitIsAlignedExactly) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory alone is larger than the limit";
#endif
    testsupport::TempDir dir;
    // Ten minutes: held whole it needs 335 MB, more than the 250 MB the
    // limited run may have.
    const std::vector<float> base = testsupport::programme_signal(600 * rate, 41);
    testsupport::write_wav16(dir.file("recorder.wav"), 1, rate, base);
    auto cut = [&](long from, long count) {
        std::vector<float> clip(static_cast<std::size_t>(count), 0.0f);
        for (long i = 0; i < count && from + i < static_cast<long>(base.size()); ++i)
            clip[static_cast<std::size_t>(i)] = base[static_cast<std::size_t>(from + i)];
        return clip;
    };
    // One inside, one that runs 5 s past the recorder's end.
    const long inside = 7 * 60 * rate + 12345, at_end = static_cast<long>(base.size()) - 10 * rate - 777;
    testsupport::write_wav16(dir.file("inside.wav"), 1, rate, cut(inside, 20 * rate));
    testsupport::write_wav16(dir.file("end.wav"), 1, rate, cut(at_end, 15 * rate));

    auto align = [&](const std::string& out, std::vector<std::string> argv, const std::vector<std::string>& options) {
        argv.push_back(VARNOW_BINARY);
        argv.insert(argv.end(), options.begin(), options.end());
        for (const std::string& a : {std::string("-b"), dir.file("recorder.wav"), std::string("-n"), std::string("2"),
                                     std::string("-i"), dir.file("inside.wav"), dir.file("end.wav"), std::string("-o"),
                                     dir.file(out + "-inside.wav"), dir.file(out + "-end.wav"), std::string("--report"),
                                     std::string("-")})
            argv.push_back(a);
        return testsupport::run_process(argv);
    };
    const auto whole = align("whole", {}, {});
    // One thread: FFTW's threads cannot start within so small an address space.
    const auto limited = align("limited", {"/usr/bin/prlimit", "--as=250000000", "--"}, {"-T", "1"});
    // Eight, where no thread of the default size can start (each would
    // take the 3 GB the stack limit gives): the transforms' parts run on
    // threads of their own size, or on the thread that asked. FFTW's own
    // pool waited for ever for workers that never started.
    const auto threads =
        align("threads", {"/usr/bin/timeout", "300", "/usr/bin/prlimit", "--as=2000000000", "--stack=3000000000", "--"},
              {"-T", "8"});
    ASSERT_EQ(threads.status, 0) << threads.err;
    EXPECT_EQ(threads.out, replaced(whole.out, "whole-", "threads-"));
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(limited.status, 0) << limited.err;
    EXPECT_EQ(limited.err, "");
    EXPECT_NE(whole.out.find("\"first_sample\":" + std::to_string(inside) + ","), std::string::npos) << whole.out;
    EXPECT_NE(whole.out.find("\"first_sample\":" + std::to_string(at_end) + ","), std::string::npos) << whole.out;
    EXPECT_EQ(limited.out, replaced(whole.out, "whole-", "limited-"));
    for (const char* track : {"inside", "end"})
        EXPECT_EQ(testsupport::read_file(dir.file(std::string("limited-") + track + ".wav")),
                  testsupport::read_file(dir.file(std::string("whole-") + track + ".wav")))
            << track;
}

}  // namespace
