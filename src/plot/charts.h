#pragma once

#include <string>
#include <vector>

#include "program_output.h"

namespace plot {

// Where things are drawn, shared with the tests that look at the pictures.
struct ChartGeometry {
    static constexpr int width = 1000;
    static constexpr double left = 160;  // room for the labels
    static constexpr double right = 980;
    static constexpr double panel_height = 160;  // one per file (levels) or one in all (timeline)
    static constexpr double top = 40;
    static constexpr double plot_height = 110;   // bars of a panel grow up from top + plot_height
};

// Colours: slices and tracks, and the verdicts of -M.
inline const char* const slice_colour = "#1f77b4";
inline const char* const loudest_colour = "#d62728";
inline const char* const base_colour = "#b0b0b0";
inline const char* const track_colour = "#1f77b4";
inline const char* const yes_colour = "#2ca02c";
inline const char* const ambiguous_colour = "#ff7f0e";
inline const char* const no_colour = "#d62728";

struct LevelsSettings {
    double slice_seconds = 5;
    std::string slice_text;            // the slice length as given, for tamsic
    bool decibels = false;             // dBFS (full scale 32768) instead of linear
    std::vector<std::string> names;  // labels of the files, in order
};
std::string levels_chart(const TamsicOutput& output, const LevelsSettings& settings);

struct TimelineSettings {
    double base_seconds = -1;  // unknown: the latest track end
    std::string base_name;
};
std::string timeline_chart(const std::vector<PlacedTrack>& tracks, const TimelineSettings& settings);

// Seconds to a pixel column: time `t` of a span [first, last] on the axis.
double column(double t, double first, double last);

}  // namespace plot
