#include "timeline_writer.h"

#include "xml_escape.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace varnow {

namespace {

long long frames_at(double seconds, int fps) { return std::llround(seconds * fps); }

std::string timecode(long long frames, int fps) {
    char text[96];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld", frames / (3600LL * fps), frames / (60LL * fps) % 60,
                  frames / fps % 60, frames % fps);
    return text;
}

// The file's last name, for EDL comments, on one line and with no control
// character a reader of the list could trip on.
std::string clip_name(const std::string& file) {
    std::string name = file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return name;
}

// The base, then the clips in the order of the run.
std::vector<const TimelineClip*> clips_in_order(const Timeline& timeline) {
    std::vector<const TimelineClip*> all{&timeline.base};
    for (const TimelineClip& clip : timeline.clips) all.push_back(&clip);
    return all;
}

}  // namespace

std::string absolute_path(const std::string& name) {
    if (char* resolved = ::realpath(name.c_str(), nullptr)) {
        std::string path = resolved;
        std::free(resolved);
        return path;
    }
    // Not there (yet): at least anchored to the working folder.
    if (name.empty() || name[0] == '/') return name;
    char* here = ::getcwd(nullptr, 0);
    if (!here) return name;
    std::string path = std::string(here) + "/" + name;
    std::free(here);
    return path;
}

std::string mlt_timeline(const Timeline& timeline, int fps, std::vector<std::string>& left_out) {
    std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mlt LC_NUMERIC=\"C\" producer=\"timeline\">\n";
    std::vector<const TimelineClip*> all;
    left_out.clear();
    // A name no XML document can hold would make the whole timeline one
    // that players refuse, every other track with it.
    for (const TimelineClip* clip : clips_in_order(timeline))
        if (vell::xml_can_carry(clip->file))
            all.push_back(clip);
        else
            left_out.push_back(clip->file);
    for (std::size_t i = 0; i < all.size(); ++i)
        x += "  <producer id=\"file" + std::to_string(i) + "\">\n    <property name=\"resource\">" +
             vell::xml_escape(all[i]->file) + "</property>\n  </producer>\n";
    for (std::size_t i = 0; i < all.size(); ++i) {
        const TimelineClip& clip = *all[i];
        long long at = frames_at(clip.start, fps), length = frames_at(clip.length, fps), in = 0;
        // A clip that starts before the base: its part from the base's start.
        if (at < 0) {
            in = -at;
            length -= in;
            at = 0;
        }
        x += "  <playlist id=\"track" + std::to_string(i) + "\">\n";
        if (at > 0) x += "    <blank length=\"" + std::to_string(at) + "\"/>\n";
        if (length > 0)
            x += "    <entry producer=\"file" + std::to_string(i) + "\" in=\"" + std::to_string(in) + "\" out=\"" +
                 std::to_string(in + length - 1) + "\"/>\n";
        x += "  </playlist>\n";
    }
    x += "  <tractor id=\"timeline\">\n    <multitrack>\n";
    for (std::size_t i = 0; i < all.size(); ++i) x += "      <track producer=\"track" + std::to_string(i) + "\"/>\n";
    x += "    </multitrack>\n  </tractor>\n</mlt>\n";
    return x;
}

std::string cmx_edl(const Timeline& timeline, int fps, const std::string& title) {
    std::string e = "TITLE: " + clip_name(title) + "\nFCM: NON-DROP FRAME\n";
    int event = 0;
    for (const TimelineClip* clip : clips_in_order(timeline)) {
        long long at = frames_at(clip->start, fps), length = frames_at(clip->length, fps), in = 0;
        if (at < 0) {
            in = -at;
            length -= in;
            at = 0;
        }
        if (length <= 0) continue;
        char line[400];
        std::snprintf(line, sizeof line, "\n%03d  AX       %-4s  C        %s %s %s %s\n", ++event,
                      clip->video ? "B" : "A", timecode(in, fps).c_str(), timecode(in + length, fps).c_str(),
                      timecode(at, fps).c_str(), timecode(at + length, fps).c_str());
        e += line;
        e += "* FROM CLIP NAME: " + clip_name(clip->file) + "\n";
    }
    return e;
}

}  // namespace varnow
