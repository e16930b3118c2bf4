/*
 * Turns a path into a percent-encoded file URL, byte by byte, after making a relative path
 * absolute.
 */
#include "file_url.h"

#include <filesystem>

namespace editors {

std::string file_url(const std::string& path, const std::string& host) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        std::error_code ec;
        const std::filesystem::path made = std::filesystem::absolute(path, ec);
        // On an error the path stays as given. One that is already absolute is not normalised.
        if (!ec) absolute = made.lexically_normal().string();
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://" + host;
    for (const char c : absolute) {
        // Unsigned, so that a byte above 127 shifts to an index from 0 to 15: 0xC3 becomes "%C3".
        const unsigned char u = static_cast<unsigned char>(c);
        const bool kept = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
                          u == '.' || u == '_' || u == '~' || u == '/';
        if (kept) {
            url += c;
        } else {
            url += '%';
            url += hex[u >> 4];
            url += hex[u & 15];
        }
    }
    return url;
}

}  // namespace editors
