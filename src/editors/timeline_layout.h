#pragma once

#include <string>
#include <vector>

#include "timeline.h"

namespace editors {

// One stretch of one file on a track.
struct LayoutEntry {
    std::size_t file = 0;  // into TimelineLayout::files
    Span span;
    // The stretches of one clip (its picture, its sound, the recorder's
    // beside it) share a group, so that an editor moves them together; -1
    // for none (the base's).
    int group = -1;
};

// One track of an editor's timeline: stretches in time order, none over
// another.
struct LayoutTrack {
    std::string name;
    bool video = false;  // a video track (its sound muted), else an audio one
    bool muted = false;
    std::vector<LayoutEntry> entries;
};

// The tracks both editors' projects hold: the base's sound (and its picture
// if it has one); for each clip its picture, its sound, and beside a camera
// the recorder's sound of the same stretch (the drift-corrected output in
// its place), muted, since the base's track already plays it.
struct TimelineLayout {
    std::vector<std::string> files;  // each once
    std::vector<long long> lengths;  // of each file, in frames: as far as the run knows it
    // Of each file, what the interchange files say of it: `video`,
    // `channels` and `timecode_seconds` as the run counts them.
    std::vector<MediaFacts> facts;
    std::vector<LayoutTrack> video, audio;
    long long end = 1;  // frames, at least one
};

// What a clip's file is to the layout: the run's view of it over what was
// read.
MediaFacts layout_facts(const TimelineClip& clip);

// Files whose names XML cannot carry are left out, named in `left_out`.
TimelineLayout lay_out(const Timeline& timeline, std::vector<std::string>& left_out);

std::string last_name(const std::string& file);

// <property name="NAME">VALUE</property> and a line end, after `indent`.
std::string xml_property(const std::string& indent, const char* name, const std::string& value);

// The <profile> line of an MLT document.
std::string mlt_profile_element(const TimelineProfile& profile);

}  // namespace editors
