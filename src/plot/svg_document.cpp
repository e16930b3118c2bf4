#include "svg_document.h"

namespace plot {

SvgDocument::SvgDocument(int width, int height) : width_(width), height_(height) {}

void SvgDocument::rect(double x, double y, double width, double height, const std::string& fill,
                       const std::string& title) {
    body_ << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << width << "\" height=\"" << height
          << "\" fill=\"" << fill << "\"";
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
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace plot
