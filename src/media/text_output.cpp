/*
 * Sends text to the caller's stream, straight into a device or pipe, or into a staged file that is
 * renamed over the path, and reports failure from the stream's state or the rename.
 */
#include "text_output.h"

#include "output_target.h"

#include <cstdio>
#include <fstream>

#include <unistd.h>

namespace media {

bool write_text_output(const std::string& path, const std::string& text, std::ostream& out, std::string& why) {
    if (path == "-") {
        out << text;
        out.flush();
        if (!out) why = "standard output cannot be written";
        return static_cast<bool>(out);
    }
    if (is_device_or_pipe(path)) {
        std::ofstream target(path, std::ios::binary);
        target << text;
        target.close();
        if (!target) why = "cannot write " + path;
        return static_cast<bool>(target);
    }
    // The process id keeps concurrent processes off each other's staged file: process 42 stages
    // a.txt as a.txt.part-42.
    const std::string staged = path + ".part-" + std::to_string(::getpid());
    {
        std::ofstream file(staged, std::ios::binary | std::ios::trunc);
        file << text;
        // Closing flushes the buffer, so a late write error shows in the test below.
        file.close();
        if (!file) {
            std::remove(staged.c_str());
            why = "cannot write " + staged;
            return false;
        }
    }
    if (std::rename(staged.c_str(), path.c_str()) != 0) {
        std::remove(staged.c_str());
        why = "cannot move it to " + path;
        return false;
    }
    return true;
}

}  // namespace media
