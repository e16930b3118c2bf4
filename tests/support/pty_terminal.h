#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A program run on a pseudo-terminal, as a person at a terminal runs it:
// keys typed in, and the screen read back as lines after carriage returns,
// "erase to the end of the line" and line feeds have done their work.
class pty_terminal {
public:
    pty_terminal(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                 int columns = 100);
    ~pty_terminal();
    pty_terminal(const pty_terminal&) = delete;
    pty_terminal& operator=(const pty_terminal&) = delete;

    void type(const std::string& keys);
    // Reads output until `wanted` holds for the screen's lines (the last one
    // is the line the cursor is on); false after the timeout or at the end.
    bool wait_for(const std::function<bool(const std::vector<std::string>&)>& wanted,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Whether some line of the screen is `line`, waiting for it.
    bool wait_for_line(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    const std::vector<std::string>& screen() const { return lines; }
    std::string screen_text() const;
    // Exit status, or -1 if still running after the timeout.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    void take(const char* bytes, std::size_t n);

    int child = -1;
    int master = -1;
    int exit_status = -1;
    std::vector<std::string> lines{""};
    std::size_t column = 0;
    std::string escape;
};

} // namespace testsupport
