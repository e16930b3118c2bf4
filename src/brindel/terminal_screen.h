#pragma once

#include <mutex>
#include <string>

#include <termios.h>

// A terminal as the console uses it with a person: lines printed scroll up
// above one bottom line, which shows a status and what is being typed and
// is rewritten in place. Keys are read one at a time (no echo by the
// terminal) so that printing never tears the line being typed. The
// terminal's modes are restored on destruction and when a signal ends the
// program.
class terminal_screen {
public:
    terminal_screen(int in_fd, int out_fd);
    ~terminal_screen();
    terminal_screen(const terminal_screen&) = delete;
    terminal_screen& operator=(const terminal_screen&) = delete;

    // Prints a line above the bottom line. Any thread.
    void print(const std::string& line);
    // Sets the bottom line's status. Any thread.
    void set_status(const std::string& status);
    // What a person gives: a line typed and ended with Enter, or a key that
    // acts at once (`key`: the character, or "left" and "right" for the
    // arrows), which is one of the arrows on an empty line, or any key in
    // keys mode.
    struct input {
        std::string line;
        std::string key;
    };
    // Reads keys until a line or a key is given; false at the end of input
    // (Ctrl-D on an empty line, Ctrl-C, or the terminal gone).
    bool read_input(input& given);
    // Keys mode: every key acts at once, until Enter leaves it.
    void set_keys_mode(bool on);

private:
    void redraw();
    void write_all(const std::string& bytes);
    int columns() const;

    int in_fd;
    int out_fd;
    std::mutex mutex;
    std::string status;
    std::string typed;
    bool keys_mode = false;
    bool restored = false;
};
