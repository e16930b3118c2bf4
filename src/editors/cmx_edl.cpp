#include "cmx_edl.h"

#include "timeline_layout.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

namespace editors {

namespace {

// The file's last name, for EDL comments, on one line and with no control
// character a reader of the list could trip on.
std::string clip_name(const std::string& file) {
    std::string name = last_name(file);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return name;
}

// One event: a file's picture or sound (or both) over a stretch.
struct Event {
    const std::string* file;
    bool picture = false;
    int sound = 0;  // channels taken: 0, 1 (A) or 2 (AA)
    long long source_start = 0;  // the file's own timecode, in frames
    Span span;

    std::string channels() const {
        std::string c = sound == 2 ? "AA" : sound == 1 ? "A" : "";
        if (picture) c = c.empty() ? "V" : sound == 1 ? "B" : c + "/V";
        return c;
    }
    bool overlaps(const Event& other) const {
        const bool shared = (picture && other.picture) || (sound > 0 && other.sound > 0);
        return shared && span.at < other.span.at + other.span.length && other.span.at < span.at + span.length;
    }
};

int sound_channels(const TimelineClip& clip) { return clip.channels == 1 ? 1 : 2; }

long long own_timecode(const TimelineClip& clip, const FrameRate& rate) {
    return clip.timecode_seconds >= 0 ? rate.frames_at(clip.timecode_seconds) : 0;
}

// Reels unique within the lists: a second file whose name gives the same
// reel ends in a number instead.
class Reels {
public:
    const std::string& of(const std::string& file) {
        auto known = by_file.find(file);
        if (known != by_file.end()) return known->second;
        std::string reel = reel_name(file);
        for (int n = 2; taken.count(reel); ++n) {
            const std::string number = std::to_string(n);
            reel = reel_name(file).substr(0, 8 - number.size()) + number;
        }
        taken.insert(reel);
        return by_file[file] = reel;
    }

private:
    std::map<std::string, std::string> by_file;
    std::set<std::string> taken;
};

}  // namespace

std::string reel_name(const std::string& file) {
    std::string name = last_name(file);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    std::string reel;
    for (char c : name) {
        if (reel.size() == 8) break;
        const unsigned char u = static_cast<unsigned char>(c);
        reel += u < 0x80 && std::isalnum(u) ? static_cast<char>(std::toupper(u)) : '_';
    }
    return reel.empty() ? "AX" : reel;
}

std::string edl_list_name(const std::string& path, std::size_t n) {
    if (n == 0) return path;
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    const std::string number = "." + std::to_string(n + 1);
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == (slash == std::string::npos ? 0 : slash + 1))
        return path + number;
    return path.substr(0, dot) + number + path.substr(dot);
}

std::vector<std::string> cmx_edls(const Timeline& timeline, const std::string& title) {
    const FrameRate& rate = timeline.profile.rate;
    std::vector<Event> events;
    auto add = [&](const std::string& file, bool picture, int sound, long long source_start, const Span& span) {
        if (span.length > 0) events.push_back({&file, picture, sound, source_start, span});
    };
    const TimelineClip& base = timeline.base;
    add(base.file, base.video, sound_channels(base), own_timecode(base, rate), span_of(base, rate));
    for (const TimelineClip& clip : timeline.clips) {
        const Span s = span_of(clip, rate);
        if (clip.video) add(clip.file, true, 0, own_timecode(clip, rate), s);
        // The recorder's sound at the clip's pace, as the base's channels,
        // before the clip's own.
        if (!clip.corrected_sound.empty()) {
            // It holds no more than the base does.
            Span corrected = s;
            corrected.length = std::min(s.length, rate.frames_at(std::min(clip.length, base.length)) - s.in);
            add(clip.corrected_sound, false, sound_channels(base), 0, corrected);
        }
        add(clip.file, false, sound_channels(clip), own_timecode(clip, rate), s);
    }
    // Each event goes to the first list where it overlaps nothing on its
    // channels.
    std::vector<std::vector<const Event*>> lists;
    for (const Event& e : events) {
        std::size_t n = 0;
        for (; n < lists.size(); ++n) {
            bool free = true;
            for (const Event* other : lists[n]) free = free && !e.overlaps(*other);
            if (free) break;
        }
        if (n == lists.size()) lists.emplace_back();
        lists[n].push_back(&e);
    }
    if (lists.empty()) lists.emplace_back();
    // Each list in the order of the record.
    for (auto& list : lists)
        std::stable_sort(list.begin(), list.end(), [](const Event* a, const Event* b) { return a->span.at < b->span.at; });
    Reels reels;
    std::vector<std::string> texts;
    for (const auto& list : lists) {
        std::string text = "TITLE: " + clip_name(title) + "\nFCM: " + rate.frame_code_mode() + "\n";
        int number = 0;
        for (const Event* e : list) {
            const long long source_in = e->source_start + e->span.in;
            char line[400];
            std::snprintf(line, sizeof line, "\n%03d  %-8s %-4s  C        %s %s %s %s\n", ++number,
                          reels.of(*e->file).c_str(), e->channels().c_str(), rate.timecode(source_in).c_str(),
                          rate.timecode(source_in + e->span.length).c_str(), rate.timecode(e->span.at).c_str(),
                          rate.timecode(e->span.at + e->span.length).c_str());
            text += line;
            text += "* FROM CLIP NAME: " + clip_name(*e->file) + "\n";
        }
        texts.push_back(text);
    }
    return texts;
}

}  // namespace editors
