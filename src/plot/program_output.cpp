/*
 * Parses the text that tamsic and varnow -m print into the structures the charts are drawn from.
 * Both readers go line by line, choose by the line's prefix and throw BadInput with a description
 * of what they refused. A stream without the expected kind of line is refused too, so an empty
 * input does not pass for an empty result.
 */
#include "program_output.h"

#include <cmath>
#include <cstdlib>

namespace plot {

namespace {

// Every number in `text`, in order.
std::vector<double> numbers_in(const std::string& text) {
    std::vector<double> out;
    const char* p = text.c_str();
    while (*p) {
        // Brackets, commas and blanks merely separate: "(0, 3, 12.5)" yields 0, 3 and 12.5. A lone
        // '-' or '.' does not parse and is stepped over.
        if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '.') {
            char* end = nullptr;
            const double value = std::strtod(p, &end);
            if (end != p) {
                out.push_back(value);
                p = end;
                continue;
            }
        }
        ++p;
    }
    return out;
}

std::vector<SliceLevel> triples(const std::string& text) {
    std::vector<double> n = numbers_in(text);
    std::vector<SliceLevel> out;
    for (std::size_t i = 0; i + 2 < n.size(); i += 3) {
        if (!std::isfinite(n[i + 2]))
            throw BadInput("a slice level that is not a finite number");
        // The range is checked before the casts below, as converting a double that does not fit an
        // int is undefined. Written as a negated test, it refuses NaN as well.
        if (!(n[i] >= 0 && n[i] <= max_file_index))
            throw BadInput("a file index outside 0 to " + std::to_string(max_file_index));
        if (!(n[i + 1] >= 0 && n[i + 1] <= max_slice_index))
            throw BadInput("a slice index outside 0 to " + std::to_string(max_slice_index));
        out.push_back({static_cast<int>(n[i]), static_cast<int>(n[i + 1]), n[i + 2]});
    }
    return out;
}

double finite_ms(const std::string& text) {
    // An empty text gives 0, so a key that value_of does not find counts as 0 ms.
    const double value = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(value)) throw BadInput("a time that is not a finite number: " + text);
    return value;
}

// The value of `key` in a MESSAGE line: from after "key:" to the next ';'.
std::string value_of(const std::string& line, const std::string& key) {
    // The ';' and ':' around the key keep it from matching the tail of a longer key.
    const std::string marker = ";" + key + ":";
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) return "";
    const std::size_t from = at + marker.size();
    // If no ';' follows, the count becomes huge and substr stops at the end of the line.
    return line.substr(from, line.find(';', from) - from);
}

// A line as an error names it: its number and its start.
std::string quoted_line(std::size_t number, const std::string& line) {
    return "line " + std::to_string(number) + " (\"" + (line.size() > 60 ? line.substr(0, 60) + "..." : line) + "\")";
}

}  // namespace

TamsicOutput read_tamsic_output(std::istream& in) {
    TamsicOutput out;
    std::string line;
    bool slices_seen = false;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("Slices ", 0) == 0) {
            out.slices = triples(line.substr(7));
            // Kept apart from the list itself, because a Slices line without numbers is valid and
            // gives an empty chart.
            slices_seen = true;
        } else if (line.rfind("Vells ", 0) == 0) {
            out.loudest = triples(line.substr(6));
        } else if (!line.empty() && line.rfind("Maxmin ", 0) != 0) {
            throw BadInput(quoted_line(number, line) + ", which is not tamsic's output");
        }
    }
    if (!slices_seen) throw BadInput("no Slices line: it is not tamsic's output");
    return out;
}

std::vector<PlacedTrack> read_varnow_messages(std::istream& in) {
    std::vector<PlacedTrack> tracks;
    std::string line;
    bool messages_seen = false;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.rfind("MESSAGE:", 0) != 0)
            throw BadInput(quoted_line(number, line) + ", which is not a message of varnow -m");
        messages_seen = true;
        if (line.rfind("MESSAGE:track-position-determined;", 0) == 0) {
            PlacedTrack t;
            t.start_ms = finite_ms(value_of(line, "determined_in_ms"));
            t.length_ms = finite_ms(value_of(line, "determined_length_ms"));
            // The file comes last and may hold ';': the rest of the line.
            const std::size_t at = line.find(";file:");
            // Skips the 6 characters of ";file:" and leaves off the line's last one, the closing
            // ';': ";file:a;b.wav;" gives "a;b.wav".
            if (at != std::string::npos && line.size() > at + 6) t.file = line.substr(at + 6, line.size() - at - 7);
            tracks.push_back(t);
        } else if (line.rfind("MESSAGE:track-match;", 0) == 0 && !tracks.empty()) {
            // The keys after the file are fixed, so the verdict is read from
            // the end, whatever the file name holds.
            const std::size_t at = line.rfind(";match:");
            if (at != std::string::npos) {
                const std::size_t from = at + 7;
                // A verdict belongs to the track most recently read, so the order of the lines
                // matters; one before the first track is ignored.
                tracks.back().verdict = line.substr(from, line.find(';', from) - from);
            }
        }
    }
    // Other kinds of message count as well, so a run that placed no track returns an empty list
    // and not an error.
    if (!messages_seen) throw BadInput("no message of varnow -m");
    return tracks;
}

}  // namespace plot
