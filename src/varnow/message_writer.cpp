/*
 * Puts each message on one line: the two short overloads build a map and hand it to the third,
 * which alone writes, so the enabled check and the flush sit in one place.
 */
#include "message_writer.h"

namespace varnow {

namespace {

void write_value(std::ostream& out, const std::string& value) {
    for (char c : value) {
        if (c == '\n')
            out << "%0A";
        else if (c == '\r')
            out << "%0D";
        else
            out << c;
    }
}

}  // namespace

void MessageWriter::send_message(const std::string& type) { send_message(type, std::map<std::string, std::string>{}); }

void MessageWriter::send_message(const std::string& type, const std::string& key, const std::string& value) {
    send_message(type, std::map<std::string, std::string>{{key, value}});
}

void MessageWriter::send_message(const std::string& type, const std::map<std::string, std::string>& pairs) {
    if (!enabled_) return;
    // The type and the keys go out as given; only values pass through write_value, so callers keep
    // line breaks out of the others.
    out_ << "MESSAGE:" << type << ';';
    for (const auto& [key, value] : pairs) {
        out_ << key << ':';
        write_value(out_, value);
        out_ << ';';
    }
    out_ << '\n';
    out_.flush();
}

}  // namespace varnow
