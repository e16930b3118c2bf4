/*
 * Confines the running process with Landlock. start_kernel_sandbox first makes a scratch folder,
 * whose clean-up helper has to be forked while still unconfined; confine_process then builds a
 * ruleset from what the kernel's ABI offers, adds the permitted paths and ports, and applies it to
 * the other threads by signal and to the calling thread last. The signal handler and the loop
 * waiting for it share three atomics. A restriction cannot be lifted again, so a failure part-way
 * leaves the threads already confined as they are.
 */
#include "guards/kernel_sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

namespace {

// Newer than Debian 12's kernel headers; the values are the kernel's ABI.
constexpr uint64_t access_fs_truncate = 1ULL << 14;  // ABI 3
constexpr uint64_t access_fs_ioctl_dev = 1ULL << 15; // ABI 5
constexpr uint64_t access_net_bind_tcp = 1ULL << 0;  // ABI 4
constexpr uint64_t access_net_connect_tcp = 1ULL << 1;
constexpr int rule_net_port = 2;

// The field order is the kernel's. The network field comes last, so a kernel that does not know it
// can be given the size of the first field alone.
struct ruleset_attr {
    uint64_t handled_access_fs;
    uint64_t handled_access_net;
};
// The kernel expects these 12 bytes without the padding that the 64-bit member would otherwise
// add.
struct path_beneath_attr {
    uint64_t allowed_access;
    int32_t parent_fd;
} __attribute__((packed));
// The port is in host byte order, unlike in a socket address.
struct net_port_attr {
    uint64_t allowed_access;
    uint64_t port;
};

// Execute is left out here and in the other grants below, while handled_fs includes it, so a
// confined process cannot start programs. Loading libraries needs only the right to read.
constexpr uint64_t read_access = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

// The rights the ruleset takes charge of: a handled right is denied wherever no rule grants it.
// The kernel refuses a ruleset with bits it does not know, so later rights are added by ABI.
// MAKE_SYM is bit 12, so the first line gives 0x1FFF.
uint64_t handled_fs(int abi)
{
    uint64_t all = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1; // ABI 1: bits 0 to 12
    if (abi >= 2)
        all |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        all |= access_fs_truncate;
    if (abi >= 5)
        all |= access_fs_ioctl_dev;
    return all;
}

// Rights that make sense on a file rather than a folder.
constexpr uint64_t file_rights(uint64_t rights)
{
    return rights & (LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
                     access_fs_truncate | access_fs_ioctl_dev);
}

// Grants `rights` beneath `path`; a path that does not exist is skipped.
bool allow(int ruleset, const std::string& path, uint64_t rights, uint64_t handled, std::string& problem)
{
    // O_PATH refers to the file without opening it for reading, so no read permission on it is
    // needed and a device is not activated.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    // A path that is missing or out of reach counts as success: without a rule it simply stays
    // denied.
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR || errno == EACCES;
    struct stat info;
    // The kernel rejects a rule on a plain file or device that carries folder rights such as
    // READ_DIR, so these are removed first.
    if (::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode))
        rights = file_rights(rights);
    // A rule may name only rights that the ruleset handles; on an older ABI the mask removes the
    // others.
    path_beneath_attr rule{rights & handled, fd};
    const long made = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    // Kept before close(), which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (made != 0) {
        problem = "cannot add a rule for " + path + ": " + std::strerror(error);
        return false;
    }
    return true;
}

// Every thread confines itself: Landlock and "no new privileges" hold per
// thread, and the threads started before confinement would stay free.
std::atomic<int> ruleset_for_threads{-1};
std::atomic<int> threads_confined{0};
std::atomic<int> threads_failed{0};

// Runs as a signal handler inside the thread to be confined, so it keeps to system calls and
// atomics. An unprivileged thread must set "no new privileges" first, or the kernel refuses the
// restriction. errno is put back because the interrupted code may be about to read it.
void confine_this_thread(int)
{
    const int saved = errno;
    const int ruleset = ruleset_for_threads.load();
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0)
        ++threads_confined;
    else
        ++threads_failed;
    errno = saved;
}

std::set<pid_t> thread_ids()
{
    std::set<pid_t> ids;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(tasks))
            if (entry->d_name[0] != '.')
                ids.insert(static_cast<pid_t>(std::atoi(entry->d_name)));
        ::closedir(tasks);
    }
    return ids;
}

// Confines every other thread, and those they start meanwhile; false when
// one does not answer in time (it blocks the signal, say).
bool confine_other_threads(int ruleset, std::string& problem)
{
    // The handler is installed only for the time of the confinement; the previous action is kept
    // in `before` and restored at the end.
    const int signal = SIGRTMIN + 3;
    struct sigaction action {};
    struct sigaction before {};
    action.sa_handler = confine_this_thread;
    sigemptyset(&action.sa_mask);
    if (::sigaction(signal, &action, &before) != 0) {
        problem = std::string("cannot install the confining signal handler: ") + std::strerror(errno);
        return false;
    }
    // Set before the first signal goes out, since the handler can take no argument but the signal
    // number.
    ruleset_for_threads = ruleset;
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    std::set<pid_t> done{self};
    bool confined = true;
    // One pass is not enough, as a thread not yet confined may start another after the listing. A
    // thread started by a confined one inherits the restriction. So with five threads, round one
    // signals five, round two may find one more, and a round that finds nobody new ends the loop.
    for (int round = 0; confined && round < 100; ++round) {
        std::set<pid_t> fresh;
        for (pid_t id : thread_ids())
            if (!done.count(id))
                fresh.insert(id);
        if (fresh.empty())
            break;
        // Reset before any signal of this round is sent; later, a quick thread's answer would be
        // wiped out and the wait would run to its deadline.
        threads_confined = 0;
        threads_failed = 0;
        int sent = 0;
        for (pid_t id : fresh)
            if (::syscall(SYS_tgkill, ::getpid(), id, signal) == 0)
                ++sent; // a thread that has ended meanwhile needs nothing
        // Each round has its own ten seconds. The wait ends early once every signalled thread has
        // reported, whether it succeeded or failed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (threads_confined + threads_failed < sent && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Fewer confined than sent, with none failed, means that the deadline passed.
        if (threads_failed > 0 || threads_confined < sent) {
            problem = "a thread of the process could not be confined";
            confined = false;
        }
        done.insert(fresh.begin(), fresh.end());
    }
    ::sigaction(signal, &before, nullptr);
    return confined;
}

// The confined process may write inside its scratch folder but not remove
// the folder itself (that is a change to its parent), so a helper started
// before the confinement waits for the process to end, however it ends, and
// removes the folder.
void remove_when_gone(const std::string& folder)
{
    // The pipe tells the helper when the process ends: the kernel closes the write end at any
    // exit, a crash or SIGKILL included, and the helper's read then returns 0. O_CLOEXEC keeps
    // programs started later from holding that end open.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return;
    const pid_t helper = ::fork();
    if (helper == 0) {
        // Nothing of the process's but the pipe: a listening socket or an
        // output held here would outlive it.
        const int end = pipe_fds[0];
        ::syscall(SYS_close_range, 0u, static_cast<unsigned>(end) - 1, 0u);
        ::syscall(SYS_close_range, static_cast<unsigned>(end) + 1, ~0u, 0u);
        char byte;
        // Nothing is ever written, so this blocks until end of file; only an interrupted read is
        // tried again.
        while (::read(end, &byte, 1) != 0 && errno == EINTR) {
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        ::_exit(0);
    }
    ::close(pipe_fds[0]);
    if (helper < 0)
        ::close(pipe_fds[1]);
    // The write end stays open, unused, until the process ends.
}

} // namespace

// confine_process passes each entry to allow(), so those absent on a machine are skipped, and a
// folder opens everything beneath it. /proc/self is resolved when its rule is added, so it covers
// this process's folder and not those of others.
const std::vector<system_path>& system_read_paths()
{
    static const std::vector<system_path> paths{
        {"/usr", "libraries that SDL, FFmpeg and MLT open while playing, MLT's data (profiles, presets), fonts, "
                 "X11 and ALSA configuration"},
        {"/lib", "libraries, where /lib is not a link into /usr"},
        {"/lib64", "the dynamic loader's libraries, likewise"},
        {"/etc/ld.so.cache", "the dynamic loader's cache, for libraries opened while playing"},
        {"/etc/fonts", "fontconfig's settings, for text drawn by pango"},
        {"/etc/alsa", "ALSA's settings, to play sound"},
        {"/etc/asound.conf", "ALSA's settings, likewise"},
        {"/etc/pulse", "PulseAudio's client settings, to play sound"},
        {"/etc/localtime", "the time zone, for times in log lines"},
        {"/etc/passwd", "the user's home folder, where X11 and PulseAudio keep their cookies"},
        {"/etc/nsswitch.conf", "how the user database is read"},
        {"/etc/machine-id", "PulseAudio's and D-Bus's name for this machine"},
        {"/var/cache/fontconfig", "fontconfig's cache of the installed fonts"},
        {"/proc/self", "the process's own status and memory map (thread and sanitizer set-up)"},
        {"/proc/cpuinfo", "the processor's features, for FFmpeg's and SDL's optimised code"},
        {"/proc/meminfo", "the memory available, for MLT's caches"},
        {"/proc/stat", "the processors online"},
        {"/sys/devices/system/cpu", "the number of processors, for the decoders' threads"},
        {"/dev/urandom", "random numbers"},
    };
    return paths;
}

// Has to run before the confinement: the helper would inherit it and could then not remove the
// folder.
std::string make_scratch_folder()
{
    std::string base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        base = tmp;
    // mkdtemp replaces the six X's in place and creates the folder for its owner alone, so
    // `pattern` holds the real name afterwards.
    std::string pattern = base + "/vell-sandbox-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return "";
    remove_when_gone(pattern);
    ::setenv("TMPDIR", pattern.c_str(), 1);
    return pattern;
}

kernel_sandbox_result confine_process(const kernel_sandbox_request& request)
{
    kernel_sandbox_result result;
    // With the version flag and no attributes this call creates nothing and returns the ABI
    // number; it is negative where Landlock is absent or switched off.
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        result.problem = "this kernel does not offer Landlock (Linux 5.13 or later with Landlock enabled), so no file "
                         "or network access is confined by the kernel";
        return result;
    }
    const uint64_t fs = handled_fs(static_cast<int>(abi));
    const bool net = abi >= 4;
    // Below ABI 4 the network field is zero and the size passed next covers only the file field, 8
    // bytes instead of 16.
    ruleset_attr attr{fs, net ? access_net_bind_tcp | access_net_connect_tcp : 0};
    const int ruleset = static_cast<int>(
        ::syscall(SYS_landlock_create_ruleset, &attr, net ? sizeof attr : sizeof attr.handled_access_fs, 0));
    if (ruleset < 0) {
        result.problem = std::string("cannot create a Landlock ruleset: ") + std::strerror(errno);
        return result;
    }
    // From here `ok` carries the outcome: after the first failure the remaining steps are skipped,
    // `problem` keeps its text, and the ruleset is still closed in one place.
    std::string problem;
    bool ok = allow(ruleset, request.folder, read_access, fs, problem);
    for (const system_path& p : system_read_paths())
        ok = ok && allow(ruleset, p.path, read_access, fs, problem);
    // The X server's cookie and PulseAudio's, to open a window and play sound.
    if (const char* auth = std::getenv("XAUTHORITY"))
        ok = ok && allow(ruleset, auth, read_access, fs, problem);
    if (const char* home = std::getenv("HOME")) {
        ok = ok && allow(ruleset, std::string(home) + "/.Xauthority", read_access, fs, problem);
        ok = ok && allow(ruleset, std::string(home) + "/.config/pulse/cookie", read_access, fs, problem);
    }
    // Writing: the scratch folder; devices that play sound and picture, and
    // /dev/null, which libraries open for writing.
    const uint64_t write_access = fs & ~(LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                                         LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SOCK |
                                         LANDLOCK_ACCESS_FS_MAKE_FIFO);
    // From ABI 5 on, ioctl calls on devices need a right of their own, and sound and graphics
    // drivers are controlled through them. The inner mask leaves out whichever of the two rights
    // this kernel lacks.
    const uint64_t device_access =
        read_access | LANDLOCK_ACCESS_FS_WRITE_FILE | (fs & (access_fs_ioctl_dev | access_fs_truncate));
    // write_access is made by subtraction, so a right added to handled_fs is granted in the
    // scratch folder too unless it is excluded above.
    ok = ok && allow(ruleset, request.scratch, write_access, fs, problem);
    for (const char* device : {"/dev/null", "/dev/zero", "/dev/snd", "/dev/dri"})
        ok = ok && allow(ruleset, device, device_access, fs, problem);
    // Below ABI 4 there are no port rules and connections stay unrestricted. From ABI 4 on, an
    // empty list means that no TCP connection can be made.
    for (uint16_t port : request.connect_ports) {
        if (!net || !ok)
            break;
        net_port_attr rule{access_net_connect_tcp, port};
        if (::syscall(SYS_landlock_add_rule, ruleset, rule_net_port, &rule, 0) != 0) {
            problem = std::string("cannot allow TCP port ") + std::to_string(port) + ": " + std::strerror(errno);
            ok = false;
        }
    }
    // Needed for the restriction of this thread below; it cannot be undone and passes to child
    // processes.
    if (ok && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        problem = std::string("cannot forbid new privileges: ") + std::strerror(errno);
        ok = false;
    }
    // The others first: while they are being confined, this thread may
    // still read /proc to find them.
    ok = ok && confine_other_threads(ruleset, problem);
    // The thread keeps its restriction after the ruleset's descriptor is closed.
    if (ok && ::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) {
        problem = std::string("cannot confine the process: ") + std::strerror(errno);
        ok = false;
    }
    ::close(ruleset);
    // `files` and `network` stay false here, even if some threads have been confined by now.
    if (!ok) {
        result.problem = problem;
        return result;
    }
    // ABI 1 to 3 end with files true and network false, and `problem` then explains the missing
    // half.
    result.files = true;
    result.network = net;
    if (!net)
        result.problem = "this kernel's Landlock (ABI " + std::to_string(abi) +
                         ") cannot confine TCP connections and binds (Linux 6.7 or later can)";
    return result;
}

bool start_kernel_sandbox(const char* program, const std::string& folder, bool degraded_allowed,
                          const std::vector<uint16_t>& connect_ports)
{
    const std::string scratch = make_scratch_folder();
    if (scratch.empty()) {
        std::fprintf(stderr, "%s: cannot make a scratch folder for sandbox mode: %s\n", program, std::strerror(errno));
        return false;
    }
    const kernel_sandbox_result confined = confine_process({folder, scratch, connect_ports});
    if (confined.files && confined.network)
        return true;
    // On ABI 3, say, files is true and network false: without `degraded_allowed` the program is
    // told to stop, and with it the warning names network confinement as missing and the file
    // rules stay in force.
    if (!degraded_allowed) {
        std::fprintf(stderr, "%s: sandbox mode needs the kernel to confine the process, but %s; "
                             "-sandbox-degraded runs with the name checks alone\n",
                     program, confined.problem.c_str());
        return false;
    }
    std::fprintf(stderr, "%s: warning: sandbox mode without %s: %s\n", program,
                 confined.files ? "network confinement" : "the kernel's confinement", confined.problem.c_str());
    return true;
}
