#pragma once

// Strict readers of the editors' interchange files, written from the
// formats' published documentation: Final Cut Pro 7 XML (xmeml version 5),
// FCPXML 1.9 (its DTD's element order and required attributes) and
// OpenTimelineIO (its schemas' names and fields). Each throws
// std::runtime_error saying what is wrong with the first thing that is.

#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// One stretch of one file on the timeline, in seconds.
struct Stretch {
    std::string file;   // the path the document's URL names
    std::string track;  // its track's (or angle's) name; for xmeml "V1", "A2", ...
    double at = 0;      // where it starts on the timeline
    double in = 0;      // where it starts in its file, counted from the file's own timecode
    double length = 0;
    bool enabled = true;
    int channel = 0;  // xmeml: the source channel on an audio track; 0 for a picture
    double own_start = 0;  // the file's own timecode start, in seconds
};

// A file URL's path: "file://" and "localhost" or no host, then the path
// with every percent-encoding decoded; throws for anything else.
std::string path_of_file_url(const std::string& url);

struct XmemlRead {
    double fps = 0;
    std::vector<Stretch> video, audio;
    // Per clipitem id, the ids it links to.
    std::vector<std::vector<std::string>> links;
};
XmemlRead read_xmeml_strictly(const std::string& path);

struct FcpxmlRead {
    double frame_seconds = 0;
    std::vector<Stretch> project;  // connected to the spine's gap, `track` is the lane
    std::vector<Stretch> angles;   // the multicam's, `track` is the angle's name
    std::vector<std::string> angle_names;
};
FcpxmlRead read_fcpxml_strictly(const std::string& path);

struct OtioRead {
    double rate = 0;
    std::vector<Stretch> video, audio;
};
OtioRead read_otio_strictly(const std::string& path);

}  // namespace testsupport
