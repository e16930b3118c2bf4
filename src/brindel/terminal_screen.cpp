#include "terminal_screen.h"

#include <cerrno>
#include <csignal>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The modes to restore when a signal ends the program (one screen at a time).
struct termios saved_modes;
int saved_fd = -1;

void restore_and_die(int signal)
{
    if (saved_fd >= 0)
        tcsetattr(saved_fd, TCSANOW, &saved_modes);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Columns a UTF-8 text takes, one per character (what terminals mostly do).
std::size_t width_of(const std::string& text)
{
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The text cut to `columns` characters, whole UTF-8 characters kept.
std::string cut_to(const std::string& text, std::size_t columns)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && n++ == columns)
            return text.substr(0, i);
    }
    return text;
}

// The last `count` characters of a UTF-8 text.
std::string last_characters(const std::string& text, std::size_t count)
{
    std::size_t skip = width_of(text) > count ? width_of(text) - count : 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && skip-- == 0)
            break;
    return text.substr(i);
}

void erase_last_character(std::string& text)
{
    while (!text.empty()) {
        const bool continuation = (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80;
        text.pop_back();
        if (!continuation)
            break;
    }
}

} // namespace

terminal_screen::terminal_screen(int in, int out) : in_fd(in), out_fd(out)
{
    if (tcgetattr(in_fd, &saved_modes) == 0) {
        saved_fd = in_fd;
        struct termios modes = saved_modes;
        // Keys one at a time, unechoed; Ctrl-C and Ctrl-D arrive as keys.
        modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
        tcsetattr(in_fd, TCSANOW, &modes);
        for (int s : {SIGTERM, SIGHUP, SIGQUIT})
            std::signal(s, restore_and_die);
    }
    redraw();
}

terminal_screen::~terminal_screen()
{
    std::lock_guard<std::mutex> lock(mutex);
    write_all("\r\x1b[K");
    if (saved_fd >= 0) {
        tcsetattr(saved_fd, TCSANOW, &saved_modes);
        saved_fd = -1;
    }
}

int terminal_screen::columns() const
{
    struct winsize size {};
    if (ioctl(out_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void terminal_screen::write_all(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(out_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// The bottom line never wraps, or rewriting it would leave its first part
// behind: the status is cut to leave room for the prompt and the typing.
void terminal_screen::redraw()
{
    const std::size_t room = static_cast<std::size_t>(columns()) - 1;
    // A long line being typed shows its end, where the typing is.
    std::string shown_typed = typed;
    if (width_of(typed) + 2 > room)
        shown_typed = "…" + last_characters(typed, room > 4 ? room - 4 : 0);
    std::string left = status + " ";
    const std::size_t used = width_of(shown_typed) + 2;
    left = used >= room ? "" : cut_to(left, room - used);
    write_all("\r\x1b[K" + left + (keys_mode ? "keys (Enter to type)> " : "> ") + shown_typed);
}

void terminal_screen::set_keys_mode(bool on)
{
    std::lock_guard<std::mutex> lock(mutex);
    keys_mode = on;
    redraw();
}

void terminal_screen::print(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex);
    write_all("\r\x1b[K" + line + "\n");
    redraw();
}

void terminal_screen::set_status(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (text == status)
        return;
    status = text;
    redraw();
}

bool terminal_screen::read_input(input& given)
{
    given = input{};
    bool escape = false, sequence = false;
    for (;;) {
        unsigned char c = 0;
        ssize_t n = ::read(in_fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        std::lock_guard<std::mutex> lock(mutex);
        // Escape sequences: the arrows left and right are keys (on an empty
        // line, or in keys mode); the others are not ours, skipped whole.
        if (escape) {
            escape = false;
            sequence = c == '[' || c == 'O';
            continue;
        }
        if (sequence) {
            sequence = !(c >= 0x40 && c <= 0x7E);
            if (!sequence && (c == 'C' || c == 'D') && (keys_mode || typed.empty())) {
                given.key = c == 'C' ? "right" : "left";
                return true;
            }
            continue;
        }
        if (c == 0x03 || (c == 0x04 && typed.empty()))
            return false;
        if (keys_mode) {
            if (c == '\r' || c == '\n') {
                keys_mode = false;
                redraw();
            } else if (c == 0x1B) {
                escape = true;
            } else if (c >= 0x20 && c < 0x7F) {
                given.key = std::string(1, static_cast<char>(c));
                return true;
            }
            continue;
        }
        if (c == '\r' || c == '\n') {
            given.line = typed;
            typed.clear();
            // The typed line stays on the screen, as a terminal would leave it.
            write_all("\r\x1b[K> " + given.line + "\n");
            redraw();
            return true;
        }
        if (c == 0x7F || c == 0x08)
            erase_last_character(typed);
        else if (c == 0x15)
            typed.clear();
        else if (c == 0x1B)
            escape = true;
        else if (c >= 0x20 || c == '\t')
            typed += c == '\t' ? ' ' : static_cast<char>(c);
        redraw();
    }
}
