#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A program running beside the test, its standard output read line by line
// and its standard error kept in a file.
class child_process {
public:
    explicit child_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    // The next line of standard output without its line feed; false at its
    // end or after the timeout.
    bool read_line(std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void signal(int sig);
    // Exit status (128 + signal for a killed child), or -1 if it is still
    // running after the timeout.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::string error_output() const;
    int pid() const { return child; }

private:
    int child = -1;
    int out_fd = -1;
    std::string err_path;
    std::string pending;
    int exit_status = -1;
};

} // namespace testsupport
