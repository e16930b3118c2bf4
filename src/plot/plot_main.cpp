// vell-plot: pictures (SVG on standard output) of what tamsic and varnow
// print, read from standard input.
#include <sndfile.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "charts.h"
#include "plot_options.h"
#include "program_output.h"
#include "tamsic_run.h"

namespace {

// The slice levels of tamsic's output, read here or from a run of tamsic.
int draw_levels(const plot::PlotOptions& options) {
    const plot::LevelsSettings& settings = options.levels;
    try {
        plot::TamsicOutput output;
        // A non-empty percent means -p was given: tamsic's text then comes from a child run,
        // otherwise from standard input. Both ways end in the same parser.
        if (!options.percent.empty()) {
            // tamsic is run here on the files, with the slice length shown.
            std::string why;
            std::string text;
            // The fallback "5" has to match the default of slice_seconds, because the chart is
            // given the number while tamsic is given the text.
            if (!plot::run_tamsic(settings.slice_text.empty() ? "5" : settings.slice_text, options.percent,
                                  options.files, text, why)) {
                std::cerr << "vell-plot: " << why << "\n";
                return 1;
            }
            std::istringstream in(text);
            output = plot::read_tamsic_output(in);
        } else {
            output = plot::read_tamsic_output(std::cin);
        }
        // The picture is a complete string before any of it is printed, so input that throws
        // BadInput leaves standard output empty.
        std::cout << plot::levels_chart(output, settings);
    } catch (const plot::BadInput& e) {
        std::cerr << "vell-plot: " << (options.percent.empty() ? "standard input" : "tamsic's output") << " holds "
                  << e.what() << "\n";
        return 2;
    }
    return 0;
}

// varnow's placements on the base, whose length is the last given.
int draw_timeline(const plot::PlotOptions& options) {
    plot::TimelineSettings settings;
    // Later entries overwrite the length, so "-l 60 -l 90" gives 90 s; with no entries it stays
    // -1. Each -b file is opened in turn, so an unreadable one ends the run even if a later option
    // would have replaced its length.
    for (const plot::BaseGiven& base : options.bases) {
        if (!base.from_file) {
            settings.base_seconds = base.seconds;
            continue;
        }
        // libsndfile expects a zeroed SF_INFO when it opens a file for reading.
        SF_INFO info{};
        SNDFILE* f = sf_open(base.file.c_str(), SFM_READ, &info);
        if (!f) {
            std::cerr << "vell-plot: cannot open " << base.file << ": " << sf_strerror(nullptr) << "\n";
            return 1;
        }
        // Frames count once for all channels, so 480000 frames at 48000 Hz are 10 s in mono and
        // stereo alike.
        settings.base_seconds = static_cast<double>(info.frames) / info.samplerate;
        settings.base_name = base.file.substr(base.file.find_last_of('/') + 1);
        sf_close(f);
    }
    try {
        std::cout << plot::timeline_chart(plot::read_varnow_messages(std::cin), settings);
    } catch (const plot::BadInput& e) {
        std::cerr << "vell-plot: standard input holds " << e.what() << "\n";
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    plot::PlotOptions options;
    int status = 0;
    if (plot::parse_plot_options(std::vector<std::string>(argv + 1, argv + argc), options, std::cout, std::cerr,
                                 status) != plot::PlotStart::run)
        return status;
    status = options.picture == plot::PlotOptions::Picture::levels ? draw_levels(options) : draw_timeline(options);
    if (status != 0) return status;
    // Output may sit in the buffer until now, so a full disk or closed pipe might show only after
    // the flush; testing the stream earlier could report success for a truncated picture.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "vell-plot: cannot write standard output\n";
        return 1;
    }
    return 0;
}
