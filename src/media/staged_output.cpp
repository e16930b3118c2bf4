/*
 * Opens a sound file for writing under a temporary name and moves it into place on commit. create
 * decides the path: a device or pipe is opened directly and leaves temporary_ empty, which commit
 * and the destructor later test. Callers run create, write through file(), then commit; destroying
 * the object without a successful commit deletes the temporary file.
 */
#include "staged_output.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "interrupt_cleanup.h"
#include "output_target.h"

namespace media {

namespace {
// New files get the usual permissions, not mkstemp's owner-only ones.
mode_t creation_mode() {
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives 0666
    // & ~022 = 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}
}  // namespace

StagedOutput::~StagedOutput() {
    out_.close();
    // Unlinked before the slot is released, so a signal in between still finds the file
    // registered.
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    release_staged_file(cleanup_slot_);
}

bool StagedOutput::create(const std::string& target, const SF_INFO& like, sf_count_t frames, std::string& reason) {
    struct stat existing;
    // rename cannot put a file over a folder and would fail only after everything was written.
    if (::stat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        reason = "it is a folder";
        return false;
    }
    target_ = target;
    if (!is_device_or_pipe(target) && !stage(reason)) return false;
    if (!out_.open_write(temporary_.empty() ? target_ : temporary_, like, frames)) {
        reason = sf_strerror(nullptr);
        return false;
    }
    return true;
}

bool StagedOutput::stage(std::string& reason) {
    // "out/a.wav" gives the pattern "out/.a.wav.XXXXXX"; sharing the folder keeps the later rename
    // within one directory.
    auto slash = target_.rfind('/');
    std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    // An interrupting signal waits until the new file is known to its
    // handler, so it cannot be left behind.
    sigset_t interrupts, previous;
    sigemptyset(&interrupts);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, sig);
    ::pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
    int fd = ::mkstemp(path.data());
    // Saved now because the calls that follow may overwrite errno.
    int error = errno;
    if (fd >= 0) cleanup_slot_ = register_staged_file(path.data());
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) {
        reason = std::strerror(error);
        return false;
    }
    ::fchmod(fd, creation_mode());
    ::close(fd);
    temporary_ = path.data();
    return true;
}

bool StagedOutput::commit(std::string& reason) {
    if (!out_.close()) {
        reason = "cannot finish the file";
        return false;
    }
    if (temporary_.empty()) return true;  // written in place
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    // The temporary name is gone, so the destructor must not unlink it.
    temporary_.clear();
    release_staged_file(cleanup_slot_);
    cleanup_slot_ = -1;
    return true;
}

}  // namespace media
