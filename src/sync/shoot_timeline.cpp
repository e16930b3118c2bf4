#include "shoot_timeline.h"

#include <algorithm>
#include <map>

#include "timeline_layout.h"
#include "xml_escape.h"

namespace vellsync {

namespace {

struct Placed {
    std::size_t file;  // producer
    long long at, length;
};

struct DeviceTrack {
    std::string name;
    bool video;
    std::vector<Placed> clips;
};

}  // namespace

std::string shoot_timeline(const std::vector<ReportedClip>& clips, const std::vector<std::size_t>& read_index,
                           const Solution& solution, const varnow::TimelineProfile& profile,
                           std::vector<std::string>& left_out) {
    using varnow::xml_property;
    const varnow::FrameRate& rate = profile.rate;
    left_out.clear();
    std::vector<std::string> files;
    std::vector<std::string> devices;  // in order of first appearance
    std::map<std::string, std::pair<DeviceTrack, DeviceTrack>> tracks;
    long long end = 1;
    for (std::size_t k = 0; k < read_index.size(); ++k) {
        const SolvedClip& s = solution.clips[k];
        if (!s.placed) continue;
        const ReportedClip& c = clips[read_index[k]];
        if (!vell::xml_can_carry(c.file.path) || !vell::xml_can_carry(c.file.device)) {
            left_out.push_back(c.file.path);
            continue;
        }
        files.push_back(c.file.path);
        if (!tracks.count(c.file.device)) {
            devices.push_back(c.file.device);
            tracks[c.file.device] = {{c.file.device, true, {}}, {c.file.device, false, {}}};
        }
        const Placed p{files.size() - 1, rate.frames_at(s.start), std::max(1LL, rate.frames_at(c.seconds))};
        auto& both = tracks[c.file.device];
        if (c.video) both.first.clips.push_back(p);
        both.second.clips.push_back(p);
        end = std::max(end, p.at + p.length);
    }
    std::vector<const DeviceTrack*> order;  // video tracks first (V1 lowest), then audio
    for (const std::string& d : devices)
        if (!tracks[d].first.clips.empty()) order.push_back(&tracks[d].first);
    for (const std::string& d : devices) order.push_back(&tracks[d].second);

    std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mlt LC_NUMERIC=\"C\" producer=\"timeline\">\n";
    x += varnow::mlt_profile_element(profile);
    x += "  <producer id=\"black\" in=\"0\" out=\"" + std::to_string(end - 1) + "\">\n" +
         xml_property("    ", "length", std::to_string(end)) + xml_property("    ", "eof", "pause") +
         xml_property("    ", "resource", "0") + xml_property("    ", "aspect_ratio", "1") +
         xml_property("    ", "mlt_service", "color") + xml_property("    ", "mlt_image_format", "rgba") +
         xml_property("    ", "set.test_audio", "0") + "  </producer>\n";
    x += "  <playlist id=\"background\">\n    <entry producer=\"black\" in=\"0\" out=\"" + std::to_string(end - 1) +
         "\"/>\n  </playlist>\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        x += "  <producer id=\"file" + std::to_string(i) + "\">\n" + xml_property("    ", "resource", files[i]) +
             xml_property("    ", "shotcut:caption", varnow::last_name(files[i])) + "  </producer>\n";
    int v = 0, a = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const DeviceTrack& t = *order[i];
        x += "  <playlist id=\"track" + std::to_string(i) + "\">\n" +
             xml_property("    ", t.video ? "shotcut:video" : "shotcut:audio", "1") +
             xml_property("    ", "shotcut:name",
                          (t.video ? "V" + std::to_string(++v) : "A" + std::to_string(++a)) + " " + t.name);
        std::vector<Placed> placed = t.clips;
        std::stable_sort(placed.begin(), placed.end(), [](const Placed& p, const Placed& q) { return p.at < q.at; });
        long long cursor = 0;
        for (const Placed& p : placed) {
            // Rounding to frames may make a clip begin a frame before the
            // last one ends: it then starts a frame into itself.
            const long long in = std::max(0LL, cursor - p.at);
            if (in >= p.length) continue;
            if (p.at > cursor) x += "    <blank length=\"" + std::to_string(p.at - cursor) + "\"/>\n";
            x += "    <entry producer=\"file" + std::to_string(p.file) + "\" in=\"" + std::to_string(in) +
                 "\" out=\"" + std::to_string(p.length - 1) + "\"/>\n";
            cursor = p.at + p.length;
        }
        x += "  </playlist>\n";
    }
    x += "  <tractor id=\"timeline\" in=\"0\" out=\"" + std::to_string(end - 1) + "\">\n" +
         xml_property("    ", "shotcut", "1") + xml_property("    ", "shotcut:projectAudioChannels", "2") +
         "    <track producer=\"background\"/>\n";
    for (std::size_t i = 0; i < order.size(); ++i)
        x += "    <track producer=\"track" + std::to_string(i) + "\" hide=\"" + (order[i]->video ? "audio" : "video") +
             "\"/>\n";
    for (std::size_t i = 0; i < order.size(); ++i)
        x += "    <transition id=\"mix" + std::to_string(i) + "\">\n" + xml_property("      ", "a_track", "0") +
             xml_property("      ", "b_track", std::to_string(i + 1)) + xml_property("      ", "mlt_service", "mix") +
             xml_property("      ", "always_active", "1") + xml_property("      ", "sum", "1") + "    </transition>\n";
    x += "  </tractor>\n</mlt>\n";
    return x;
}

}  // namespace vellsync
