#pragma once

#include <string>

#include "timeline_layout.h"

namespace editors {

// The layout as a Final Cut Pro 7 XML sequence (xmeml version 5), which
// Premiere Pro, DaVinci Resolve and OpenShot import: the profile's rate
// and picture, each video track as one, each audio track as one track per
// channel (a stereo file on two), every stretch a clipitem at its place
// with its file's own timecode, a file's picture and sound linked, the
// muted tracks' clips disabled. The sequence is called `name`.
std::string xmeml_document(const TimelineLayout& layout, const TimelineProfile& profile, const std::string& name);

// How many of a track's sound channels it takes: the most of its files',
// 2 where none is known, at most 8.
int track_channels(const TimelineLayout& layout, const LayoutTrack& track);

}  // namespace editors
