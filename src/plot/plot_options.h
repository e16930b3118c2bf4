#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "charts.h"

namespace plot {

// Where a timeline's base length comes from, in the order given: a number
// of seconds (-l), or a sound file's length (-b), the last one standing.
struct BaseGiven {
    bool from_file = false;
    double seconds = 0;
    std::string file;
};

// What a vell-plot run is asked to draw.
struct PlotOptions {
    enum class Picture { levels, timeline } picture = Picture::levels;
    // levels
    LevelsSettings levels;
    std::vector<std::string> files;
    std::string percent;  // -p: tamsic is run here
    // timeline
    std::vector<BaseGiven> bases;
};

enum class PlotStart { run, answered };

// Reads the arguments (without the program's name). --help and --version
// are answered on `out` (status 0); a refusal is said on `err`, a line
// "vell-plot: WHY" and, for a wrong or missing argument, the usage text
// (status 2).
PlotStart parse_plot_options(const std::vector<std::string>& args, PlotOptions& options, std::ostream& out,
                             std::ostream& err, int& status);

// The usage text on `out`; returns `status`.
int usage(std::ostream& out, int status);

}  // namespace plot
