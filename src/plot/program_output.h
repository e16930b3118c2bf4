#pragma once

#include <istream>
#include <string>
#include <vector>

namespace plot {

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
TamsicOutput read_tamsic_output(std::istream& in);

// A track as varnow -m (and -M) reports it.
struct PlacedTrack {
    std::string file;
    double start_ms = 0;
    double length_ms = 0;
    std::string verdict;  // empty without -M
};
std::vector<PlacedTrack> read_varnow_messages(std::istream& in);

}  // namespace plot
