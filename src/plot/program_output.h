#pragma once

#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace plot {

// Standard input holds a number no picture can be drawn from: not finite,
// or an index too large to be one (a picture would need a panel or a slice
// for every number below it).
struct BadInput : std::runtime_error {
    using std::runtime_error::runtime_error;
};
constexpr int max_file_index = 9999;
constexpr int max_slice_index = 100000000;

// One slice as tamsic prints it.
struct SliceLevel {
    int file = 0;
    int index = 0;
    double level = 0;
};

// tamsic's Slices and Vells lines.
struct TamsicOutput {
    std::vector<SliceLevel> slices;
    std::vector<SliceLevel> loudest;
};
// Throws BadInput, also for a line that is not one of tamsic's (naming the
// first such line) and for input without a Slices line.
TamsicOutput read_tamsic_output(std::istream& in);

// A track as varnow -m (and -M) reports it.
struct PlacedTrack {
    std::string file;
    double start_ms = 0;
    double length_ms = 0;
    std::string verdict;  // empty without -M
};
// Throws BadInput, also for a line that is not a MESSAGE line (naming the
// first such line) and for input without any.
std::vector<PlacedTrack> read_varnow_messages(std::istream& in);

}  // namespace plot
