// End-to-end: varnow never destroys an input, never leaves staged files
// behind, never aborts on a huge file and never reports lost output as success.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "child_process.h"
#include "eventually.h"
#include "programme_signal.h"
#include "run_process.h"
#include "temp_dir.h"
#include "wav_bytes.h"

namespace {

using testsupport::ProcessResult;
using testsupport::TempDir;

// Runs varnow as a child process on small files in a temporary folder, then checks its exit
// status, its two output streams, often to the letter, and what is left on disk. The fixture
// writes the same base and clips before every test, so the positions expected later follow from
// where the clips were cut. Some tests put a device, a pipe, a signal or a shell redirection in
// the way; others rely on file names or on a header that claims an enormous length.
const int rate = 48000;

ProcessResult varnow(std::vector<std::string> args) {
    args.insert(args.begin(), VARNOW_BINARY);
    return testsupport::run_process(args);
}

// Every regular file of a folder and its bytes.
std::map<std::string, std::string> snapshot(const TempDir& dir) {
    std::map<std::string, std::string> files;
    // Links to files are followed, so link.wav is listed with the bytes of base.wav. Pipes and
    // devices are passed over, which also keeps the reading from blocking on them.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file()) files[entry.path().string()] = testsupport::read_file(entry.path().string());
    return files;
}

// A 3-second stereo base and two mono clips cut from it.
class VarnowFiles : public ::testing::Test {
protected:
    // t1 is cut from 0.5 s to 1 s (24000 frames at 24000) and t2 from 1 s to 2 s (48000 frames at
    // 48000). FileNamesCannotForgeMessageLines expects these very numbers.
    void SetUp() override {
        std::vector<float> mono = testsupport::programme_signal(rate * 3, 5);
        std::vector<float> stereo;
        // Both channels carry the same sample, interleaved.
        for (float s : mono) stereo.insert(stereo.end(), {s, s});
        testsupport::write_wav16(path("base.wav"), 2, rate, stereo);
        testsupport::write_wav16(path("t1.wav"), 1, rate,
                                 std::vector<float>(mono.begin() + rate / 2, mono.begin() + rate));
        testsupport::write_wav16(path("t2.wav"), 1, rate,
                                 std::vector<float>(mono.begin() + rate, mono.begin() + 2 * rate));
        // Must exist for paths such as sub/../base.wav to resolve at all.
        std::filesystem::create_directory(path("sub"));
    }
    std::string path(const std::string& name) const { return dir.file(name); }
    TempDir dir;
};

TEST_F(VarnowFiles, OutputsThatWouldReplaceAFileOfTheRunAreRefused) {
    ASSERT_EQ(::symlink(path("base.wav").c_str(), path("link.wav").c_str()), 0);
    const std::string base = path("base.wav"), t1 = path("t1.wav"), t2 = path("t2.wav");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The base is named directly, by another spelling and through a link; then come a second
    // input, two outputs that meet, and the project files. same.wav, e.xml and t1.wav.varnow do
    // not exist yet, so those clashes have to be found from the names and not from files on disk.
    // With -d the output for t1 is t1 plus ".varnow", which is the second input here.
    const Case cases[] = {
        {{"-i", t1, "-o", base}, "Output file " + base + " is the same file as the base " + base},
        {{"-i", t1, "-o", path("sub/../base.wav")},
         "Output file " + path("sub/../base.wav") + " is the same file as the base " + base},
        {{"-i", t1, "-o", path("link.wav")},
         "Output file " + path("link.wav") + " is the same file as the base " + base},
        {{"-n", "2", "-i", t1, t2, "-o", t2, path("x.wav")},
         "Output file " + t2 + " is the same file as input track " + t2},
        {{"-n", "2", "-i", t1, t2, "-o", path("same.wav"), path("sub/../same.wav")},
         "Output file " + path("sub/../same.wav") + " is the same file as output file " + path("same.wav")},
        {{"-n", "2", "-i", t1, t1 + ".varnow", "-d"},
         "Output file " + t1 + ".varnow is the same file as input track " + t1 + ".varnow"},
        {{"-i", t1, "--xmeml", t1}, "Output file " + t1 + " is the same file as input track " + t1},
        {{"-i", t1, "--fcpxml", base}, "Output file " + base + " is the same file as the base " + base},
        {{"-i", t1, "--otio", path("sub/../t1.wav")},
         "Output file " + path("sub/../t1.wav") + " is the same file as input track " + t1},
        {{"-i", t1, "--xmeml", path("e.xml"), "--otio", path("e.xml")},
         "Output file " + path("e.xml") + " is the same file as output file " + path("e.xml")},
    };
    for (const Case& c : cases) {
        const auto before = snapshot(dir);
        std::vector<std::string> args{"-b", base, "-m"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult r = varnow(args);
        EXPECT_EQ(r.status, 1) << c.message;
        // Even with -m there is no base-read line: the refusal comes before any message.
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(r.err, "ERROR: " + c.message + ". Nothing was written.\n");
        // Comparing names and bytes catches a changed file, a missing one and a leftover new one
        // alike.
        EXPECT_EQ(snapshot(dir), before) << c.message;
    }
}

// "-o /dev/null" discards; renaming a staged file over it replaced the
// device with a plain file (as root) or failed (as anyone else).
TEST_F(VarnowFiles, OutputsNamingADeviceOrAPipeAreWrittenInPlace) {
    // A null device of the test's own where one can be made (root), else the
    // machine's, which nobody else can replace.
    std::string null_device = path("null");
    // Major 1, minor 3 is the null device on Linux. Making a node needs privileges, so a failure
    // here is expected for ordinary users.
    if (::mknod(null_device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) null_device = "/dev/null";
    // One device serves as both outputs and as the report, yet the run must succeed: the refusal
    // of equal outputs does not reach devices.
    ProcessResult r = varnow({"-n", "2", "-b", path("base.wav"), "-i", path("t1.wav"), path("t2.wav"), "-o",
                              null_device, null_device, "--report", null_device, "-m"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("MESSAGE:wrote-file;file:" + null_device + ";"), std::string::npos) << r.out;
    struct stat info;
    ASSERT_EQ(::stat(null_device.c_str(), &info), 0);
    // A rename over the name would have left a regular file here.
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << null_device << " is no longer a device";
    EXPECT_EQ(::access((null_device + ".part-" + std::to_string(::getpid())).c_str(), F_OK), -1);

    // A report read from a pipe as it is written arrives whole.
    const std::string pipe = path("report.pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Started before varnow, because opening a pipe for writing waits until someone has it open
    // for reading.
    testsupport::child_process reader({"/bin/cat", pipe});
    ProcessResult through = varnow({"-b", path("base.wav"), "-i", path("t1.wav"), "--report", pipe});
    EXPECT_EQ(through.status, 0) << through.err;
    std::string report;
    for (std::string line; reader.read_line(line, std::chrono::seconds(60));) report += line + "\n";
    EXPECT_NE(report.find("\"tracks\""), std::string::npos) << report;
    // lstat looks at the name itself, so a link or a plain file put in place of the pipe would
    // show.
    ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A base and a track long enough (10 minutes: 28.8 M frames at the base's
// rate) that the output is still being written when the signal arrives
// (an output is at most as long as the base).
TEST_F(VarnowFiles, InterruptedWritesLeaveNoStagedFile) {
    testsupport::write_wav16(path("long.wav"), 1, 1000, std::vector<float>(1000 * 600, 0.0f));
    testsupport::write_wav16(path("long-base.wav"), 1, rate, std::vector<float>(std::size_t(rate) * 600, 0.0f));
    // A folder apart from the inputs, so that any dot file found in it comes from the run.
    TempDir out_dir;
    const std::string out = out_dir.file("out.wav");
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // Written anew for each signal, so that every pass has an old output to lose.
        testsupport::write_file(out, "the previous output");
        testsupport::child_process run(
            {VARNOW_BINARY, "-b", path("long-base.wav"), "-i", path("long.wav"), "-o", out});
        // A staged file is recognised by the leading dot of its name.
        auto staged_file_exists = [&] {
            for (const auto& entry : std::filesystem::directory_iterator(out_dir.path()))
                if (entry.path().filename().string()[0] == '.') return true;
            return false;
        };
        // The signal is sent only once a staged file is there; sent earlier, it would find nothing
        // to clean up and the test would prove nothing. The long limit leaves time for the reading
        // and aligning that come first.
        ASSERT_TRUE(testsupport::eventually(staged_file_exists, std::chrono::seconds(120))) << run.error_output();
        run.signal(sig);
        // The shell's convention for a death by signal: 130 for SIGINT, 143 for SIGTERM, 129 for
        // SIGHUP.
        EXPECT_EQ(run.wait(std::chrono::seconds(60)), 128 + sig);
        EXPECT_FALSE(staged_file_exists()) << "signal " << sig;
        EXPECT_EQ(testsupport::read_file(out), "the previous output");
    }
}

// A sparse RF64 file of 4 TiB: 2^40 frames, more than any machine holds
// even as a base read back at the working rate.
void write_huge_rf64(const std::string& file) {
    const uint64_t total = uint64_t(4) << 40;
    // The RF64 head, the ds64 chunk (8 + 28), the fmt chunk (8 + 16) and the head of the data
    // chunk: 80 bytes.
    const uint64_t header = 12 + 36 + 24 + 8;
    // At 4 bytes a frame this gives 2^40 - 20 = 1099511627756 frames, the number the error
    // messages are checked for.
    const uint64_t data = total - header;
    testsupport::Bytes bytes;
    // Little-endian, so the low half goes first.
    auto u64 = [&bytes](uint64_t v) { bytes.u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); };
    // 0xFFFFFFFF in a 32-bit size field means that the real size stands in ds64. That chunk's 28
    // bytes are three 64-bit numbers and the 32-bit length of an empty table.
    bytes.text("RF64").u32(0xFFFFFFFF).text("WAVE").text("ds64").u32(28);
    u64(total - 8);
    u64(data);
    u64(data / 4);
    bytes.u32(0);
    // 16-bit PCM in two channels, hence 4 bytes a frame and rate * 4 bytes a second.
    bytes.text("fmt ").u32(16).u16(1).u16(2).u32(rate).u32(rate * 4).u16(4).u16(16);
    bytes.text("data").u32(0xFFFFFFFF);
    testsupport::write_file(file, bytes.str());
    // Lengthening the file this way leaves a hole that takes up no disk space, though the file
    // system must allow a file of 4 TiB. A failed ASSERT leaves only this function, not the test
    // that called it.
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(total)), 0);
}

TEST_F(VarnowFiles, FilesTooLongForMemoryAreRefusedBeforeReading) {
    const std::string huge = path("huge.wav");
    write_huge_rf64(huge);

    ProcessResult as_base = varnow({"-b", huge, "-i", path("t1.wav"), "-m"});
    EXPECT_EQ(as_base.status, 1);
    EXPECT_EQ(as_base.out, "");
    // rfind from position 0 is a "starts with" check; the rest of the message is left open.
    EXPECT_EQ(
        as_base.err.rfind("ERROR: Cannot hold the base file " + huge + " in memory: 1099511627756 frames need ", 0), 0u)
        << as_base.err;

    // As a track, the same file costs only itself: the error is reported, t2 is still placed and
    // the status is 0.
    ProcessResult as_track = varnow({"-b", path("base.wav"), "-n", "2", "-i", huge, path("t2.wav"), "-m"});
    EXPECT_EQ(as_track.status, 0) << as_track.err;
    EXPECT_EQ(as_track.err.rfind(
                  "ERROR: Error mapping track to base . (" + huge + ": too long: 1099511627756 frames need ", 0),
              0u)
        << as_track.err;
    // The next track-read follows at once, so the refused track has neither a position nor a done
    // line.
    EXPECT_NE(as_track.out.find("MESSAGE:track-read;file:" + huge + ";\nMESSAGE:track-read;file:"), std::string::npos);
    EXPECT_NE(as_track.out.find("determined_in:48000;"), std::string::npos) << as_track.out;
}

TEST_F(VarnowFiles, LostStandardOutputIsAFailure) {
    // The redirection needs a shell, and exec puts varnow in its place, so the status is varnow's
    // own. Every write to /dev/full fails as if the disk were full.
    const std::string command = "exec '" + std::string(VARNOW_BINARY) + "' -b '" + path("base.wav") + "' -i '" +
                                path("t1.wav") + "' -m > /dev/full";
    const ProcessResult full = testsupport::run_process({"/bin/bash", "-c", command});
    // A reader that has gone (`| head`) is a failed write too, not a silent end.
    const ProcessResult closed = testsupport::run_process_into_closed_pipe(
        {VARNOW_BINARY, "-b", path("base.wav"), "-i", path("t1.wav"), "-m"});
    for (const ProcessResult& r : {full, closed}) {
        // Writing to a pipe without a reader raises SIGPIPE, which by default kills a process
        // without a word; status 1 and a message show that this did not happen.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("ERROR: Cannot write standard output: ", 0), 0u) << r.err;
    }
}

TEST_F(VarnowFiles, FileNamesCannotForgeMessageLines) {
    // The first name would print a MESSAGE:done line of its own if its line break got through. The
    // second has only the separators ; and : in it.
    const std::string forged = path("t1\nMESSAGE:done;.wav"), raw = path("a;b:c.wav");
    std::filesystem::copy_file(path("t1.wav"), forged);
    std::filesystem::copy_file(path("t2.wav"), raw);
    ProcessResult r = varnow({"-b", path("base.wav"), "-n", "2", "-i", forged, raw, "-m"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string encoded = path("t1%0AMESSAGE:done;.wav");
    // The line break becomes %0A while ; and : stay as they are, so only the first name is
    // changed. The whole output is compared, which leaves no room for an extra line; 24000 frames
    // at 48 kHz are the 500 ms shown.
    EXPECT_EQ(r.out, "MESSAGE:base-read;file:" + path("base.wav") +
                         ";\n"
                         "MESSAGE:track-read;file:" +
                         encoded +
                         ";\n"
                         "MESSAGE:track-position-determined;determined_in:24000;determined_in_ms:500;"
                         "determined_length:24000;determined_length_ms:500;file:" +
                         encoded +
                         ";\n"
                         "MESSAGE:done;\n"
                         "MESSAGE:track-read;file:" +
                         raw +
                         ";\n"
                         "MESSAGE:track-position-determined;determined_in:48000;determined_in_ms:1000;"
                         "determined_length:48000;determined_length_ms:1000;file:" +
                         raw +
                         ";\n"
                         "MESSAGE:done;\n");
}

// An unseekable base with an output fails before any track is aligned.
TEST_F(VarnowFiles, UnseekableBaseFailsBeforeAligning) {
    const std::string fifo = path("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // varnow runs in the background while cat feeds the pipe, since each end waits for the other
    // to open. "wait $!" hands on varnow's status rather than cat's, and cat's errors are dropped
    // because varnow may leave before reading everything and its own error text is compared
    // exactly.
    const std::string command = "exec '" + std::string(VARNOW_BINARY) + "' -b '" + fifo + "' -i '" + path("t1.wav") +
                                "' -o '" + path("o.wav") + "' -m < /dev/null & cat '" + path("base.wav") + "' > '" +
                                fifo + "' 2>/dev/null; wait $!";
    ProcessResult r = testsupport::run_process({"/bin/bash", "-c", command});
    EXPECT_EQ(r.status, 1);
    // Empty although -m was given, so the failure comes before even the base-read message.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Base file not seekable\n");
    EXPECT_FALSE(std::filesystem::exists(path("o.wav")));
}

}  // namespace
