/*
 * Checks that confine_process holds a whole process to one readable folder, one writable scratch
 * folder and the listed TCP ports. The test forks; the child confines itself, tries real opens and
 * connections, and hands back the number of its first failed check as its exit status. The parent
 * stays unconfined, reads that status, and then looks on the disk for files that must not have
 * appeared.
 */
#include "guards/kernel_sandbox.h"

#include "loopback_listener.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

bool can_read(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// O_CREAT makes a missing file, so a write that gets through leaves a trace, which the parent
// looks for at the end.
bool can_write(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool can_connect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return connected;
}

// The confinement, in a child process of its own (it cannot be undone): a
// thread started before it is confined as well as the one that asks.
TEST(KernelSandbox, ConfinesEveryThreadToTheFolder)
{
    testsupport::TempDir dir;
    const std::string in = dir.file("in"), out = dir.file("out");
    std::filesystem::create_directories(in);
    std::filesystem::create_directories(out);
    std::ofstream(in + "/clip") << "inside";
    std::ofstream(out + "/secret") << "outside";
    // Both ports have a live listener, so a failed connection to the forbidden one cannot be an
    // ordinary refusal for want of a server.
    testsupport::loopback_listener allowed_listener, forbidden_listener;
    const int allowed = allowed_listener.port(), forbidden = forbidden_listener.port();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The earlier thread waits for the confinement, then tries.
        std::mutex m;
        std::condition_variable cv;
        bool confined = false;
        std::atomic<int> earlier_result{-1};
        // The flag is tested under the mutex, so the thread goes on correctly even if the
        // notification comes before it starts to wait.
        std::thread earlier([&] {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return confined; });
            earlier_result = can_read(out + "/secret") ? 1 : 0;
        });
        ::setenv("TMPDIR", dir.file("").c_str(), 1); // the scratch folder is left behind by _exit
        const std::string scratch = make_scratch_folder();
        const kernel_sandbox_result r = confine_process({in, scratch, {static_cast<uint16_t>(allowed)}});
        {
            std::lock_guard<std::mutex> lock(m);
            confined = true;
        }
        cv.notify_all();
        earlier.join();
        // GoogleTest failures recorded in the child would not reach the parent, so the exit status
        // carries the result: if only reading the outside file succeeded wrongly, that is check 3
        // and the child exits with 3.
        int failed = 0; // the first check that failed, counted from 1
        int check = 0;
        auto expect = [&](bool condition) {
            ++check;
            if (!condition && !failed)
                failed = check;
        };
        expect(r.files && r.network);
        expect(can_read(in + "/clip"));
        expect(!can_read(out + "/secret"));
        // A 1 would mean that the earlier thread could still read the outside file.
        expect(earlier_result == 0);
        expect(!can_write(in + "/new"));
        expect(can_write(scratch + "/new"));
        expect(!can_write(out + "/new"));
        expect(can_read(MLT_DATA_FOLDER "/profiles/atsc_720p_25") || !std::ifstream(MLT_DATA_FOLDER).good());
        expect(can_connect(allowed));
        expect(!can_connect(forbidden));
        // _exit writes out no stdio buffers, hence the flush. It also runs no destructors, so the
        // child does not delete the temporary folder that the parent still uses.
        std::fflush(stdout);
        ::_exit(failed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read, so this must hold before WEXITSTATUS
    // means anything.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "first failed check: " << WEXITSTATUS(status);
    EXPECT_FALSE(std::filesystem::exists(out + "/new"));
    EXPECT_FALSE(std::filesystem::exists(in + "/new"));
}

} // namespace
