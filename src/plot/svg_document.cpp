/*
 * Builds an SVG picture as text: each drawing call appends one element to a shared stream, and
 * str() wraps that stream in the header, background and closing tag. Elements keep the order of
 * the calls, so what is drawn later covers what was drawn earlier. Titles and text content pass
 * through escaped(), while colours and the anchor go into their attributes as given.
 */
#include "svg_document.h"

namespace plot {

SvgDocument::SvgDocument(int width, int height) : width_(width), height_(height) {}

void SvgDocument::rect(double x, double y, double width, double height, const std::string& fill,
                       const std::string& title) {
    body_ << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << width << "\" height=\"" << height
          << "\" fill=\"" << fill << "\"";
    // A title has to be a child element, so only a rectangle without one can be closed at once.
    // Viewers usually show it as a tooltip.
    if (title.empty())
        body_ << "/>\n";
    else
        body_ << "><title>" << escaped(title) << "</title></rect>\n";
}

void SvgDocument::line(double x1, double y1, double x2, double y2, const std::string& stroke) {
    body_ << "<line x1=\"" << x1 << "\" y1=\"" << y1 << "\" x2=\"" << x2 << "\" y2=\"" << y2
          << "\" stroke=\"" << stroke << "\" stroke-width=\"1\"/>\n";
}

void SvgDocument::text(double x, double y, const std::string& content, const std::string& anchor, int size) {
    body_ << "<text x=\"" << x << "\" y=\"" << y << "\" font-family=\"sans-serif\" font-size=\"" << size
          << "\" text-anchor=\"" << anchor << "\" fill=\"#333333\">" << escaped(content) << "</text>\n";
}

// Leaves the body untouched, so it can be called more than once and shapes can still be added
// afterwards. The white rectangle comes before the body to lie beneath everything drawn.
std::string SvgDocument::str() const {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width_ << "\" height=\"" << height_
        << "\" viewBox=\"0 0 " << width_ << " " << height_ << "\">\n"
        << "<rect x=\"0\" y=\"0\" width=\"" << width_ << "\" height=\"" << height_ << "\" fill=\"#ffffff\"/>\n"
        << body_.str() << "</svg>\n";
    return out.str();
}

std::string escaped(const std::string& text) {
    // Control bytes are not allowed in XML, and a picture with broken UTF-8
    // is not shown at all: both become U+FFFD.
    static const std::string replacement = "\xef\xbf\xbd";
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // No step in the loop header: each branch moves i on by the number of bytes it dealt with.
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                default:
                    // Tab and line breaks count as control bytes here too.
                    if (c < 0x20 || c == 0x7f)
                        out += replacement;
                    else
                        out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // The length of a well-formed sequence starting here, or 0.
        std::size_t length = 0;
        // Bytes 0x80 to 0xc1 and 0xf5 to 0xff leave the length at 0, as none of them can begin a
        // well-formed sequence.
        if (c >= 0xc2 && c <= 0xdf)
            length = 2;
        else if (c >= 0xe0 && c <= 0xef)
            length = 3;
        else if (c >= 0xf0 && c <= 0xf4)
            length = 4;
        // The end of the text is checked first, so the loop below never reads past it when a
        // sequence is cut short.
        bool ok = length > 0 && i + length <= n;
        for (std::size_t k = 1; ok && k < length; ++k) ok = (p[i + k] & 0xc0) == 0x80;
        // The lead byte alone cannot settle these cases. For example, e0 9f bf would be U+07FF,
        // which fits in two bytes, and ed a0 80 would be the surrogate U+D800.
        if (ok && length == 3) {
            const unsigned char d = p[i + 1];
            ok = !(c == 0xe0 && d < 0xa0) && !(c == 0xed && d >= 0xa0);  // overlong, surrogates
        }
        if (ok && length == 4) {
            const unsigned char d = p[i + 1];
            ok = !(c == 0xf0 && d < 0x90) && !(c == 0xf4 && d >= 0x90);  // overlong, beyond U+10FFFF
        }
        if (ok) {
            out.append(text, i, length);
            i += length;
        } else {
            // Only one byte is given up, so good text right after a broken lead byte survives: e2
            // 41 becomes U+FFFD and "A".
            out += replacement;
            ++i;
        }
    }
    return out;
}

}  // namespace plot
