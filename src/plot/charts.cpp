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

std::string seconds_label(double seconds) {
    char text[32];
    if (std::fabs(seconds) >= 60)
        std::snprintf(text, sizeof text, "%s%d:%04.1f", seconds < 0 ? "-" : "", static_cast<int>(std::fabs(seconds)) / 60,
                      std::fmod(std::fabs(seconds), 60.0));
    else
        std::snprintf(text, sizeof text, "%g s", std::round(seconds * 10) / 10);
    return text;
}

// A tick every 1, 2 or 5 times a power of ten, about eight over the span.
double tick_step(double span) {
    const double rough = span / 8;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= rough) return m * power;
    return 10 * power;
}

void time_axis(SvgDocument& svg, double y, double first, double last) {
    svg.line(G::left, y, G::right, y, "#333333");
    if (!(last > first)) return;
    const double step = tick_step(last - first);
    for (double k = std::ceil(first / step); k * step <= last + 1e-9; ++k) {
        const double t = k == 0 ? 0.0 : k * step;  // never "-0 s"
        const double x = column(t, first, last);
        svg.line(x, y, x, y + 4, "#333333");
        svg.text(x, y + 16, seconds_label(t), "middle", 11);
    }
}

}  // namespace

double column(double t, double first, double last) {
    if (!(last > first)) return G::left;
    return G::left + (t - first) / (last - first) * (G::right - G::left);
}

std::string levels_chart(const TamsicOutput& output, const LevelsSettings& settings) {
    int files = 0;
    double longest = 0, loudest_level = 0;
    for (const SliceLevel& s : output.slices) {
        files = std::max(files, s.file + 1);
        longest = std::max(longest, (s.index + 1) * settings.slice_seconds);
        loudest_level = std::max(loudest_level, s.level);
    }
    std::set<std::pair<int, int>> marked;
    for (const SliceLevel& s : output.loudest) marked.insert({s.file, s.index});

    SvgDocument svg(G::width, static_cast<int>(G::top + std::max(files, 1) * G::panel_height + 10));
    svg.text(G::left, 22, settings.decibels ? "Slice levels (dBFS); loudest slices in red"
                                            : "Slice levels; loudest slices in red", "start", 14);
    auto height_of = [&](double level) {
        if (settings.decibels) {
            const double db = level > 0 ? 20 * std::log10(level / 32768.0) : -96.0;
            return G::plot_height * std::clamp((db + 96.0) / 96.0, 0.0, 1.0);
        }
        return loudest_level > 0 ? G::plot_height * level / loudest_level : 0.0;
    };
    for (int f = 0; f < files; ++f) {
        const double y0 = G::top + f * G::panel_height;
        const double base_y = y0 + G::plot_height;
        const std::string name = f < static_cast<int>(settings.names.size()) ? settings.names[f]
                                                                              : "file " + std::to_string(f);
        svg.text(G::left - 8, y0 + 12, name, "end", 11);
        for (const SliceLevel& s : output.slices) {
            if (s.file != f) continue;
            const double x0 = column(s.index * settings.slice_seconds, 0, longest);
            const double x1 = column((s.index + 1) * settings.slice_seconds, 0, longest);
            const double h = height_of(s.level);
            const bool is_loud = marked.count({s.file, s.index}) > 0;
            char title[96];
            std::snprintf(title, sizeof title, "slice %d: %g", s.index, s.level);
            svg.rect(x0, base_y - h, std::max(0.5, x1 - x0 - 0.5), h, is_loud ? loudest_colour : slice_colour, title);
        }
        time_axis(svg, base_y, 0, longest);
    }
    return svg.str();
}

std::string timeline_chart(const std::vector<PlacedTrack>& tracks, const TimelineSettings& settings) {
    double base_seconds = settings.base_seconds;
    double first = 0, last = std::max(0.0, base_seconds);
    for (const PlacedTrack& t : tracks) {
        first = std::min(first, t.start_ms / 1000);
        last = std::max(last, (t.start_ms + t.length_ms) / 1000);
    }
    if (base_seconds < 0) base_seconds = last;
    const double row = 26;
    SvgDocument svg(G::width, static_cast<int>(G::top + (tracks.size() + 1) * row + 40));
    svg.text(G::left, 22, "Tracks placed in the base", "start", 14);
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
        std::string title = t.file + ": " + seconds_label(t.start_ms / 1000) + " for " + seconds_label(t.length_ms / 1000);
        if (!t.verdict.empty()) title += ", match " + t.verdict;
        svg.rect(x0, y, std::max(1.0, x1 - x0), row - 8, colour, title);
        // The stretch of a track before the base or past its end is crossed
        // by a dark line.
        const double inside0 = column(0, first, last), inside1 = column(base_seconds, first, last);
        if (x0 < inside0) svg.rect(x0, y + (row - 8) / 2 - 1, std::min(x1, inside0) - x0, 2, "#333333");
        if (x1 > inside1) svg.rect(std::max(x0, inside1), y + (row - 8) / 2 - 1, x1 - std::max(x0, inside1), 2, "#333333");
        const std::string label = t.file.substr(t.file.find_last_of('/') + 1);
        svg.text(G::left - 8, y + 13, label + (t.verdict.empty() ? "" : " (" + t.verdict + ")"), "end", 11);
    }
    time_axis(svg, G::top + (tracks.size() + 1) * row + 4, first, last);
    return svg.str();
}

}  // namespace plot
