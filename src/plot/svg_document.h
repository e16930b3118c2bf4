#pragma once

#include <sstream>
#include <string>

namespace plot {

// A small SVG builder: shapes and text in user units (pixels), written out
// with a white background.
class SvgDocument {
public:
    SvgDocument(int width, int height);
    void rect(double x, double y, double width, double height, const std::string& fill,
              const std::string& title = "");
    void line(double x1, double y1, double x2, double y2, const std::string& stroke);
    // anchor: "start", "middle" or "end".
    void text(double x, double y, const std::string& content, const std::string& anchor = "start",
              int size = 12);
    std::string str() const;

private:
    int width_;
    int height_;
    std::ostringstream body_;
};

// Text safe inside an SVG element or attribute.
std::string escaped(const std::string& text);

}  // namespace plot
