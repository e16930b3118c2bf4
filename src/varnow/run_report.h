#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/varnow.h"

namespace varnow {

// A file whose container promises more sound than it holds.
struct CutShort {
    double promised_seconds = 0;
    double held_seconds = 0;
};

// What became of one track, as --report gives it.
struct TrackReport {
    std::string file;
    enum class Status { placed, unreadable, not_placed } status = Status::placed;
    std::string reason;  // for a track not placed
    std::optional<CutShort> cut_short;
    int64_t first_sample = 0;  // in base frames
    uint64_t length = 0;       // in base frames
    std::optional<varnow_match_quality> quality;
    std::string output;  // the file written, if any
    std::optional<bool> drift_corrected;
    std::optional<std::vector<varnow_occurrence>> occurrences;  // with --all-matches  // with --correct-drift: whether the output follows the drift
};

// Every placement of a run as one JSON document, so that a script never has
// to read standard error: the base, then each track in order.
class RunReport {
public:
    void set_base(const std::string& file, int rate, int channels, int64_t frames);
    // The base could not be used; the report then holds no tracks.
    void set_base_error(const std::string& file, const std::string& reason);
    void set_base_cut_short(const CutShort& cut) { base_cut_short_ = cut; }
    void add(TrackReport track) { tracks_.push_back(std::move(track)); }
    // The output written for the track added last.
    void set_last_output(const std::string& file) { tracks_.back().output = file; }
    void set_last_drift_corrected(bool corrected) { tracks_.back().drift_corrected = corrected; }
    std::string json() const;
    // To `path`, or to `out` for "-"; a file is replaced whole or not at all.
    bool write(const std::string& path, std::ostream& out, std::string& why) const;

private:
    std::string base_file_;
    std::string base_error_;
    int rate_ = 0;
    int channels_ = 0;
    int64_t frames_ = 0;
    std::optional<CutShort> base_cut_short_;
    std::vector<TrackReport> tracks_;
};

}  // namespace varnow
