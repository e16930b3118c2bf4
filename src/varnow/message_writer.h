#pragma once

#include <map>
#include <ostream>
#include <sstream>
#include <string>

namespace varnow {

// Formats a value as a default text stream does (doubles like %g).
template <typename T>
std::string to_string(const T& value) {
    std::ostringstream s;
    s << value;
    return s.str();
}

// Writes "MESSAGE:type;key:value;...\n" lines, flushed one by one, when
// enabled; otherwise writes nothing. A CR or LF inside a value (a file name
// can hold one) is written as %0D or %0A, so no value can end a line or
// forge one; every other byte is written as it is.
class MessageWriter {
public:
    MessageWriter(std::ostream& out, bool enabled) : out_(out), enabled_(enabled) {}

    void send_message(const std::string& type);
    void send_message(const std::string& type, const std::string& key, const std::string& value);
    // Pairs in ascending key order, whatever order they were filled in.
    void send_message(const std::string& type, const std::map<std::string, std::string>& pairs);

private:
    std::ostream& out_;
    bool enabled_;
};

}  // namespace varnow
