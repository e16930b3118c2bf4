/*
 * Turns parsed tamsic or varnow results into SVG text, one picture per call. Both chart functions
 * first scan their input for the extent of the time axis, then size the canvas, then draw bars,
 * and put each time axis in after the bars above it. Horizontal positions of bars and time ticks
 * go through column() with the same span, which keeps them aligned with each other. Nothing is
 * kept between calls; the drawing collects in a local SvgDocument, whose text is returned.
 */
#include "charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "svg_document.h"

namespace plot {

namespace {

using G = ChartGeometry;

// A tick every 1, 2 or 5 times a power of ten, about `count` over the span.
double tick_step(double span, double count = 8) {
    // The span must be above 0, since the logarithm of 0 has no usable power; the callers check
    // this first. A span of 200 gives rough 25 and power 10; 10 and 20 are too small, so the step
    // is 50. The step is not below rough, which keeps the ticks to about `count` or fewer.
    const double rough = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= rough) return m * power;
    return 10 * power;
}

// Times on an axis, all in one format chosen for the axis: m:ss below an
// hour, h:mm:ss from one, with as many decimals as the step needs.
struct ClockFormat {
    bool hours = false;
    int decimals = 0;
};

ClockFormat clock_format(double first, double last, double step) {
    ClockFormat f;
    f.hours = std::max(std::fabs(first), std::fabs(last)) >= 3600;
    // The small 1e-9 keeps an exact power of ten from being rounded up a digit: a step of 0.1
    // needs 1 decimal, 0.05 needs 2. Six is the ceiling.
    f.decimals = step >= 1 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    return f;
}

std::string clock_label(double seconds, const ClockFormat& f) {
    const double scale = std::pow(10.0, f.decimals);
    // Rounding happens once, on the whole time, before it is split, so a carry reaches the
    // minutes: 59.9996 s at 3 decimals becomes 60000 units and reads 1:00.000, not 0:60.000.
    const long long units = std::llround(std::fabs(seconds) * scale);  // in 10^-decimals s
    const long long whole = units / static_cast<long long>(scale);
    const long long fraction = units % static_cast<long long>(scale);
    char text[64];
    // The sign depends on the rounded units too, so a tiny negative time that rounds to zero
    // carries no minus.
    const char* sign = seconds < 0 && units > 0 ? "-" : "";
    if (f.hours)
        std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", sign, whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%s%lld:%02lld", sign, whole / 60, whole % 60);
    std::string label = text;
    if (f.decimals > 0) {
        std::string digits = std::to_string(fraction);
        // Puts back the leading zeros that to_string drops: 50 thousandths becomes ".050". The
        // min() keeps the unsigned subtraction from wrapping.
        label += "." + std::string(static_cast<std::size_t>(f.decimals) - std::min(digits.size(), std::size_t(f.decimals)), '0') + digits;
    }
    return label;
}

void time_axis(SvgDocument& svg, double y, double first, double last) {
    svg.line(G::left, y, G::right, y, "#333333");
    // An empty span gets the bare line, because tick_step cannot work with 0.
    if (!(last > first)) return;
    const double step = tick_step(last - first);
    const ClockFormat format = clock_format(first, last, step);
    // Ticks are whole multiples of the step, computed afresh from k so that rounding errors do not
    // add up. From -30 to 170 the step is 50 and the ticks fall at 0, 50, 100 and 150. The 1e-9
    // keeps a tick that lands on the end of the axis.
    for (double k = std::ceil(first / step); k * step <= last + 1e-9; ++k) {
        const double t = k == 0 ? 0.0 : k * step;  // never "-0:00"
        const double x = column(t, first, last);
        svg.line(x, y, x, y + 4, "#333333");
        svg.text(x, y + 16, clock_label(t, format), "middle", 11);
    }
}

// A value axis on the left of a panel: its line, a tick and a label at
// each value, and the unit above it.
void value_axis(SvgDocument& svg, double top, double bottom, const std::vector<std::pair<double, std::string>>& ticks,
                const std::string& unit) {
    svg.line(G::left, top, G::left, bottom, "#333333");
    for (const auto& [y, label] : ticks) {
        svg.line(G::left - 4, y, G::left, y, "#333333");
        svg.text(G::left - 6, y + 4, label, "end", 10);
    }
    svg.text(G::left - 6, top - 6, unit, "end", 10);
}

// Colour swatches and their meanings, in a row ending at the right edge.
void legend(SvgDocument& svg, double y, const std::vector<std::pair<const char*, std::string>>& entries) {
    double x = G::right;
    // Laid out from the right edge leftwards, hence the reverse walk, which leaves the entries
    // reading in their given order. Widths are estimated at 7 pixels a byte: "yes" takes 29. The
    // 26 covers the swatch's 14 and a gap of 12.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const double width = 7.0 * static_cast<double>(it->second.size()) + 8;
        x -= width;
        svg.text(x, y + 9, it->second, "start", 11);
        svg.rect(x - 14, y, 10, 10, it->first);
        x -= 26;
    }
}

std::string number_label(double value, double step) {
    char text[32];
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

double column(double t, double first, double last) {
    // Without a span the division would be by zero, so everything lands on the left edge. Times
    // outside the span are not clamped.
    if (!(last > first)) return G::left;
    return G::left + (t - first) / (last - first) * (G::right - G::left);
}

std::string levels_chart(const TamsicOutput& output, const LevelsSettings& settings) {
    int files = 0;
    double longest = 0, loudest_level = 0;
    for (const SliceLevel& s : output.slices) {
        // Panels follow the highest file index, so a file without slices still gets its own,
        // empty, panel.
        files = std::max(files, s.file + 1);
        longest = std::max(longest, (s.index + 1) * settings.slice_seconds);
        loudest_level = std::max(loudest_level, s.level);
    }
    std::set<std::pair<int, int>> marked;
    for (const SliceLevel& s : output.loudest) marked.insert({s.file, s.index});

    // With no slices there is still room for one panel, though none is drawn.
    SvgDocument svg(G::width, static_cast<int>(G::top + std::max(files, 1) * G::panel_height + 10));
    svg.text(G::left, 22, settings.decibels ? "Slice levels (dBFS)" : "Slice levels", "start", 14);
    legend(svg, 12, {{slice_colour, "slice level"}, {loudest_colour, "loudest slices"}});
    // Linear: 0 to the loudest slice; dBFS: -96 (silence) to 0 (full scale 32768).
    const double top_value = settings.decibels ? 0.0 : loudest_level;
    const double bottom_value = settings.decibels ? -96.0 : 0.0;
    auto height_of = [&](double level) {
        double value = level;
        if (settings.decibels) value = level > 0 ? 20 * std::log10(level / 32768.0) : -96.0;
        // When all levels are 0 the linear scale has no height: the bars are flat, and the ticks
        // below are left out for the same reason.
        if (!(top_value > bottom_value)) return 0.0;
        // In dBFS a level of 3276.8 is -20, which is 76/96 of the height, about 87 pixels. The
        // clamp keeps levels beyond either end of the scale inside the panel.
        return G::plot_height * std::clamp((value - bottom_value) / (top_value - bottom_value), 0.0, 1.0);
    };
    for (int f = 0; f < files; ++f) {
        const double y0 = G::top + f * G::panel_height;
        const double base_y = y0 + G::plot_height;
        const std::string name = f < static_cast<int>(settings.names.size()) ? settings.names[f]
                                                                              : "file " + std::to_string(f);
        svg.text(G::left + 4, y0 - 4, name, "start", 11);
        for (const SliceLevel& s : output.slices) {
            if (s.file != f) continue;
            const double x0 = column(s.index * settings.slice_seconds, 0, longest);
            const double x1 = column((s.index + 1) * settings.slice_seconds, 0, longest);
            const double h = height_of(s.level);
            const bool is_loud = marked.count({s.file, s.index}) > 0;
            char title[96];
            std::snprintf(title, sizeof title, "slice %d: %g", s.index, s.level);
            // The half pixel taken off separates neighbouring bars; the minimum width keeps very
            // short slices visible.
            svg.rect(x0, base_y - h, std::max(0.5, x1 - x0 - 0.5), h, is_loud ? loudest_colour : slice_colour, title);
        }
        std::vector<std::pair<double, std::string>> ticks;
        if (top_value > bottom_value) {
            // A loudest level of 10000 gives a step of 5000 and ticks at 0, 5000 and 10000; dBFS
            // has five, 24 apart.
            const double step = settings.decibels ? 24.0 : tick_step(top_value - bottom_value, 4);
            for (double v = bottom_value; v <= top_value + 1e-9 * std::fabs(top_value); v += step)
                ticks.push_back({base_y - G::plot_height * (v - bottom_value) / (top_value - bottom_value),
                                 number_label(v, step)});
        }
        value_axis(svg, y0, base_y, ticks, settings.decibels ? "dBFS" : "level");
        time_axis(svg, base_y, 0, longest);
    }
    return svg.str();
}

std::string timeline_chart(const std::vector<PlacedTrack>& tracks, const TimelineSettings& settings) {
    double base_seconds = settings.base_seconds;
    // Starting both at 0 keeps the start of the base in view, even when every track lies after it.
    double first = 0, last = std::max(0.0, base_seconds);
    for (const PlacedTrack& t : tracks) {
        first = std::min(first, t.start_ms / 1000);
        last = std::max(last, (t.start_ms + t.length_ms) / 1000);
    }
    // Must wait until the loop has found the latest track end, which stands in for an unknown
    // length.
    if (base_seconds < 0) base_seconds = last;
    const double row = 26;
    SvgDocument svg(G::width, static_cast<int>(G::top + (tracks.size() + 1) * row + 40));
    svg.text(G::left, 22, "Tracks placed in the base", "start", 14);
    legend(svg, 12, {{base_colour, "base"}, {yes_colour, "yes"}, {ambiguous_colour, "ambiguous"}, {no_colour, "no"},
                     {track_colour, "no verdict"}});
    // The base, then one row per track.
    const double base_y = G::top;
    svg.rect(column(0, first, last), base_y, column(base_seconds, first, last) - column(0, first, last), row - 8,
             base_colour, settings.base_name.empty() ? "base" : settings.base_name);
    svg.text(G::left - 8, base_y + 13, settings.base_name.empty() ? "base" : settings.base_name, "end", 11);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const PlacedTrack& t = tracks[i];
        const double y = G::top + (i + 1) * row;
        const double x0 = column(t.start_ms / 1000, first, last);
        const double x1 = column((t.start_ms + t.length_ms) / 1000, first, last);
        const char* colour = t.verdict == "yes"         ? yes_colour
                             : t.verdict == "ambiguous" ? ambiguous_colour
                             : t.verdict == "no"        ? no_colour
                                                        : track_colour;
        const ClockFormat exact{last >= 3600 || first <= -3600, 3};
        std::string title =
            t.file + ": " + clock_label(t.start_ms / 1000, exact) + " for " + clock_label(t.length_ms / 1000, exact);
        if (!t.verdict.empty()) title += ", match " + t.verdict;
        svg.rect(x0, y, std::max(1.0, x1 - x0), row - 8, colour, title);
        // The stretch of a track before the base or past its end is crossed
        // by a dark line.
        const double inside0 = column(0, first, last), inside1 = column(base_seconds, first, last);
        // The min() and max() here and below limit the line to the track itself when it lies
        // wholly outside the base.
        if (x0 < inside0) svg.rect(x0, y + (row - 8) / 2 - 1, std::min(x1, inside0) - x0, 2, "#333333");
        if (x1 > inside1) svg.rect(std::max(x0, inside1), y + (row - 8) / 2 - 1, x1 - std::max(x0, inside1), 2, "#333333");
        // Without a '/' find_last_of gives npos, and adding 1 wraps to 0, so the whole name is
        // kept.
        const std::string label = t.file.substr(t.file.find_last_of('/') + 1);
        svg.text(G::left - 8, y + 13, label + (t.verdict.empty() ? "" : " (" + t.verdict + ")"), "end", 11);
    }
    time_axis(svg, G::top + (tracks.size() + 1) * row + 4, first, last);
    return svg.str();
}

}  // namespace plot
