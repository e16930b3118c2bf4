#include "clock_placement.h"

#include "pair_matching.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>

namespace vellsync {

namespace {

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

// How far a clock of `kind` and sound may disagree.
double clock_tolerance(const std::string& kind) {
    return kind == "creation_time" ? creation_time_agreement_seconds : clock_agreement_seconds;
}

// Why clip `i`, whose file says when it was made, is of another day than
// the clips of its device placed so far; "" when it is not, or nothing
// tells.
std::string another_day(std::size_t i, const std::vector<SolverClip>& clips, const std::vector<ClipClock>& clocks,
                        const std::vector<SolvedClip>& placed) {
    if (clocks[i].made < 0) return "";
    double nearest = HUGE_VAL;
    std::string nearest_text;
    for (std::size_t j = 0; j < clips.size(); ++j)
        if (placed[j].placed && clips[j].device == clips[i].device && clocks[j].made >= 0 &&
            std::fabs(clocks[j].made - clocks[i].made) < nearest) {
            nearest = std::fabs(clocks[j].made - clocks[i].made);
            nearest_text = clocks[j].made_text;
        }
    if (nearest == HUGE_VAL || nearest <= another_day_seconds) return "";
    return "it was made on another day: its file says " + clocks[i].made_text +
           ", its device's clips that sound placed " + nearest_text;
}

// Each device's clock, checked against its clips that sound placed.
DeviceClock check_device(int device, const std::vector<int>& owner, const std::vector<SolverClip>& clips,
                         const std::vector<ClipClock>& clocks, const Solution& s, double pace) {
    DeviceClock v;
    v.device = device;
    struct Placed {
        double start, end, clock;
    };
    std::vector<Placed> placed;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (owner[i] != device || clocks[i].seconds < 0) continue;
        if (v.kind.empty()) v.kind = clocks[i].kind;
        if (s.clips[i].placed)
            placed.push_back({s.clips[i].start, s.clips[i].start + clips[i].seconds / (1 + pace), clocks[i].seconds});
    }
    if (placed.empty()) {
        v.why = "no clip of its device is placed by sound to check it against";
        return v;
    }
    double sum = 0;
    for (const Placed& p : placed) sum += p.start - p.clock / (1 + pace);
    v.offset = sum / static_cast<double>(placed.size());
    v.difference = 0;
    for (const Placed& p : placed)
        v.difference = std::max(v.difference, std::fabs(p.start - p.clock / (1 + pace) - v.offset));
    if (v.difference > clock_tolerance(v.kind)) {
        v.why = "its device's clock disagrees with sound by " + seconds_text(v.difference);
        return v;
    }
    // A creation time, the weakest clock, is checked by two clips at least.
    if (v.kind == "creation_time" && placed.size() < 2) {
        v.why = "a creation time is trusted only where two clips of its device placed by sound agree with it";
        return v;
    }
    // A broadcast WAV's time reference counts samples since midnight, and
    // a generator's LTC runs whatever records it; a camera's timecode may
    // count only what it recorded.
    if (v.kind == "timecode") {
        std::sort(placed.begin(), placed.end(), [](const Placed& x, const Placed& y) { return x.start < y.start; });
        bool apart = false;
        for (std::size_t k = 0; k + 1 < placed.size(); ++k)
            apart = apart || placed[k + 1].start - placed[k].end > free_run_gap_seconds;
        if (!apart) {
            v.why = "its device's timecode may run only while recording: no two of its clips placed by sound lie apart";
            return v;
        }
    }
    v.trusted = true;
    return v;
}

}  // namespace

std::vector<DeviceClock> place_by_clocks(const std::vector<SolverClip>& clips, const std::vector<ClipClock>& clocks,
                                         Solution& s) {
    const std::size_t n = clips.size();
    int devices = 0;
    for (const SolverClip& c : clips) devices = std::max(devices, c.device + 1);
    // Whose clock each clip's is: its device's, or for LTC the generator's,
    // one clock for every device that heard it (checked as one more device).
    const int generator = devices;
    std::vector<int> owner(n);
    for (std::size_t i = 0; i < n; ++i) owner[i] = clocks[i].kind == "ltc" ? generator : clips[i].device;
    auto pace_of = [&](int device) {
        const std::size_t d = static_cast<std::size_t>(device);
        return d < s.device_drifts.size() && s.device_drifts[d] ? *s.device_drifts[d] * 1e-6 : 0.0;
    };
    // The generator's clock is taken to run with the shoot's.
    auto clock_pace = [&](std::size_t i) { return owner[i] == generator ? 0.0 : pace_of(clips[i].device); };
    std::vector<DeviceClock> verdicts;
    std::map<int, std::size_t> verdict_of;
    bool moved = false;
    // In rounds: a group one clock placed may hold the clip that checks
    // another device's clock (a camera's LTC after a break that the
    // recorder's time reference bridged), which then places a group more.
    // A clock is checked once, against the clips sound placed; one that had
    // none to be checked by is checked again in the next round.
    for (std::size_t round = 0; round <= n; ++round) {
        for (int d = 0; d <= generator; ++d) {
            bool has_clock = false;
            for (std::size_t i = 0; i < n; ++i) has_clock = has_clock || (owner[i] == d && clocks[i].seconds >= 0);
            if (!has_clock) continue;
            const auto known = verdict_of.find(d);
            if (known != verdict_of.end() && verdicts[known->second].difference >= 0) continue;
            DeviceClock checked = check_device(d, owner, clips, clocks, s, d == generator ? 0.0 : pace_of(d));
            if (d == generator) checked.name = "LTC";
            if (known != verdict_of.end()) {
                verdicts[known->second] = checked;
            } else {
                verdict_of[d] = verdicts.size();
                verdicts.push_back(checked);
            }
        }
        auto trusted = [&](std::size_t i) {
            const auto v = verdict_of.find(owner[i]);
            return clocks[i].seconds >= 0 && v != verdict_of.end() && verdicts[v->second].trusted;
        };

        // The groups sound left out, in the order of their first clips.
        std::map<std::size_t, std::vector<std::size_t>> groups;
        for (std::size_t i = 0; i < n; ++i)
            if (!s.clips[i].placed) groups[s.clips[i].group].push_back(i);
        const std::vector<SolvedClip> sound_placed = s.clips;
        bool moved_now = false;
        for (const auto& [group, members] : groups) {
            // Where each trusted clock of the best kind the group has puts the
            // group's zero: LTC and a time reference, sample-exact, before a
            // timecode, and a creation time only where there is nothing else.
            std::vector<double> shifts;
            const char* used = "";
            for (const char* kind : {"ltc", "time_reference", "timecode", "creation_time"}) {
                for (std::size_t i : members)
                    if (trusted(i) && clocks[i].kind == kind) {
                        const DeviceClock& v = verdicts[verdict_of[owner[i]]];
                        shifts.push_back(clocks[i].seconds / (1 + clock_pace(i)) + v.offset - s.clips[i].group_start);
                    }
                used = kind;
                if (!shifts.empty()) break;
            }
            if (shifts.empty()) continue;
            const auto [low, high] = std::minmax_element(shifts.begin(), shifts.end());
            std::string refused;
            const bool creation_time = std::string(used) == "creation_time";
            if (*high - *low > clock_tolerance(used))
                refused = "the clocks of the clips it shares sound with disagree by " + seconds_text(*high - *low);
            // A creation time's whole seconds: their mean comes nearest.
            const double shift =
                creation_time ? std::accumulate(shifts.begin(), shifts.end(), 0.0) / shifts.size() : shifts.front();
            const double overlap_allowed =
                same_device_overlap_seconds + (creation_time ? creation_time_agreement_seconds : 0.0);
            // A clip made on another day (a card not emptied since) is not
            // put into this one by its time of day.
            for (std::size_t i : members)
                if (refused.empty()) refused = another_day(i, clips, clocks, sound_placed);
            // Never over another clip of its device that sound placed.
            for (std::size_t i : members) {
                if (!refused.empty()) break;
                const double start = s.clips[i].group_start + shift,
                             end = start + clips[i].seconds / (1 + pace_of(clips[i].device));
                for (std::size_t j = 0; j < n; ++j)
                    if (sound_placed[j].placed && clips[j].device == clips[i].device &&
                        std::min(end, sound_placed[j].start + clips[j].seconds / (1 + pace_of(clips[j].device))) -
                                std::max(start, sound_placed[j].start) >
                            overlap_allowed)
                        refused = "its clock puts it over another clip of its device";
            }
            for (std::size_t i : members) {
                SolvedClip& c = s.clips[i];
                if (!refused.empty()) {
                    c.reason = refused;
                    continue;
                }
                c.placed = true;
                c.reason.clear();
                c.start = c.group_start + shift;
                const std::size_t d = static_cast<std::size_t>(clips[i].device);
                c.drift_known = d < s.device_drifts.size() && s.device_drifts[d].has_value();
                c.drift_ppm = c.drift_known ? *s.device_drifts[d] : 0.0;
                if (trusted(i)) {
                    c.placed_by = "clock";
                    c.clock = clocks[i].kind;
                }
                moved_now = true;
            }
        }
        if (!moved_now) break;
        moved = true;
    }
    // The shoot still starts at 0, whatever a clock put before it.
    if (moved) {
        double earliest = HUGE_VAL;
        for (const SolvedClip& c : s.clips)
            if (c.placed) earliest = std::min(earliest, c.start);
        if (earliest < 0)
            for (SolvedClip& c : s.clips)
                if (c.placed) c.start -= earliest;
    }

    for (std::size_t i = 0; i < n; ++i) {
        SolvedClip& c = s.clips[i];
        if (c.placed) {
            if (c.placed_by.empty()) c.placed_by = c.significance == 0 && !c.matched_with.empty() ? "take" : "sound";
            continue;
        }
        if (!c.reason.empty()) continue;
        if (c.matched_with.empty() && clips[i].seconds < least_overlap_seconds) {
            char text[96];
            std::snprintf(text, sizeof text, "at %.1f s it is too short for sound to place, which takes %.0f s",
                          std::floor(clips[i].seconds * 10) / 10, least_overlap_seconds);
            c.reason = text;
        } else
            c.reason = c.matched_with.empty() ? "no other device heard it"
                                              : "it shares sound only with clips that nothing ties to the shoot";
        const auto v = verdict_of.find(owner[i]);
        if (clocks[i].seconds < 0)
            c.reason += ", and it has no clock";
        else if (v != verdict_of.end() && !verdicts[v->second].trusted)
            c.reason += ", and its clock cannot be used: " + verdicts[v->second].why;
    }
    return verdicts;
}

}  // namespace vellsync
