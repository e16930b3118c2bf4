#pragma once

#include <string>

namespace editors {

// What an editor's timeline needs to know of a file beyond its sound.
struct MediaFacts {
    // The first picture stream (not a cover), 0 x 0 for none.
    int width = 0, height = 0;
    int sar_num = 1, sar_den = 1;
    int fps_num = 0, fps_den = 1;
    int channels = 0;     // of the first audio stream
    int sample_rate = 0;  // of the first audio stream; 0 when not known
    // Where the file's own timecode starts, in seconds since midnight: a
    // camera's MOV/MP4 timecode or a recorder's BWF time_reference; < 0 for
    // none.
    double timecode_seconds = -1;
    // Which clock gave it: "timecode" (a camera's, MXF's, a tag) or
    // "time_reference" (a broadcast WAV's, samples since midnight); "" for none.
    const char* clock = "";
    // When the container says it was made (its creation_time tag), in
    // seconds since midnight (UTC) of that day; < 0 for none. The weakest
    // clock: whole seconds, and some cameras write when they stopped.
    double creation_seconds = -1;
    // The same as seconds since 1970 (UTC), its day with it; < 0 for none.
    double creation_epoch = -1;
    std::string creation_text;  // as the file gives it
    bool video = false;  // it holds a picture stream that is not a cover, as varnow's reading counts it

    bool has_picture() const { return width > 0 && height > 0; }
};

// Read with FFmpeg from the one file named (no network, no lists of other
// files); a file it cannot open gives what is known: nothing.
MediaFacts probe_media_facts(const std::string& path);

}  // namespace editors
