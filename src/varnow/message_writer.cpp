#include "message_writer.h"

namespace varnow {

void MessageWriter::send_message(const std::string& type) {
    send_message(type, std::map<std::string, std::string>{});
}

void MessageWriter::send_message(const std::string& type, const std::string& key, const std::string& value) {
    send_message(type, std::map<std::string, std::string>{{key, value}});
}

void MessageWriter::send_message(const std::string& type, const std::map<std::string, std::string>& pairs) {
    if (!enabled_) return;
    out_ << "MESSAGE:" << type << ';';
    for (const auto& [key, value] : pairs) out_ << key << ':' << value << ';';
    out_ << '\n';
    out_.flush();
}

}  // namespace varnow
