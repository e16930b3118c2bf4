#include "offset_solver.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vellsync {

namespace {

// Groups of clips tied by matches, each clip's start relative to its
// group's first member.
class Groups {
public:
    explicit Groups(std::size_t n) : group_(n), start_(n, 0.0), drift_(n, 0.0), drift_known_(n, false) {
        std::iota(group_.begin(), group_.end(), 0);
        members_.resize(n);
        for (std::size_t i = 0; i < n; ++i) members_[i] = {i};
    }
    std::size_t group(std::size_t i) const { return group_[i]; }
    double start(std::size_t i) const { return start_[i]; }
    const std::vector<std::size_t>& members(std::size_t g) const { return members_[g]; }

    // Whether b's group can join a's with b starting `offset` after a
    // without laying two clips of one device over each other.
    bool can_join(const std::vector<SolverClip>& clips, std::size_t a, std::size_t b, double offset) const {
        const double shift = start_[a] + offset - start_[b];
        for (std::size_t x : members_[group_[a]])
            for (std::size_t y : members_[group_[b]]) {
                if (clips[x].device != clips[y].device) continue;
                const double from = std::max(start_[x], start_[y] + shift);
                const double to = std::min(start_[x] + clips[x].seconds, start_[y] + shift + clips[y].seconds);
                if (to - from > same_device_overlap_seconds) return false;
            }
        return true;
    }
    void join(std::size_t a, std::size_t b, const PairMatch& m) {
        const double shift = start_[a] + m.offset - start_[b];
        const double drift = m.drift_known ? drift_[a] + m.drift_ppm - drift_[b] : 0.0;
        const std::size_t keep = group_[a], gone = group_[b];
        for (std::size_t y : members_[gone]) {
            start_[y] += shift;
            if (m.drift_known) {
                drift_[y] += drift;
                drift_known_[y] = true;
            }
            group_[y] = keep;
            members_[keep].push_back(y);
        }
        if (m.drift_known) drift_known_[a] = true;
        members_[gone].clear();
    }
    double drift(std::size_t i) const { return drift_[i]; }
    bool drift_known(std::size_t i) const { return drift_known_[i]; }

private:
    std::vector<std::size_t> group_;
    std::vector<double> start_;
    std::vector<double> drift_;
    std::vector<bool> drift_known_;
    std::vector<std::vector<std::size_t>> members_;
};

}  // namespace

Solution solve_offsets(const std::vector<SolverClip>& clips, std::vector<PairMatch> matches) {
    std::stable_sort(matches.begin(), matches.end(), [](const PairMatch& x, const PairMatch& y) {
        if (x.fit != y.fit) return x.fit > y.fit;
        if (x.significance != y.significance) return x.significance > y.significance;
        return x.a != y.a ? x.a < y.a : x.b < y.b;
    });
    const std::size_t n = clips.size();
    Groups groups(n);
    Solution s;
    s.clips.resize(n);
    std::vector<PairMatch> kept;
    for (const PairMatch& m : matches) {
        if (groups.group(m.a) == groups.group(m.b)) {
            if (std::fabs(groups.start(m.b) - groups.start(m.a) - m.offset) <= agreement_seconds)
                kept.push_back(m);
            else
                s.dropped.push_back(m);
        } else if (groups.can_join(clips, m.a, m.b, m.offset)) {
            groups.join(m.a, m.b, m);
            kept.push_back(m);
        } else {
            s.dropped.push_back(m);
        }
    }
    // The shoot: the group with the most clips, then the most sound, then
    // the first.
    std::size_t shoot = n;
    double shoot_seconds = 0;
    for (std::size_t g = 0; g < n; ++g) {
        const std::vector<std::size_t>& m = groups.members(g);
        if (m.size() < 2) continue;
        double seconds = 0;
        for (std::size_t i : m) seconds += clips[i].seconds;
        if (shoot == n || m.size() > groups.members(shoot).size() ||
            (m.size() == groups.members(shoot).size() && seconds > shoot_seconds)) {
            shoot = g;
            shoot_seconds = seconds;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        s.clips[i].group = groups.group(i);
        s.clips[i].group_start = groups.start(i);
    }
    if (shoot == n) return s;
    for (std::size_t i : groups.members(shoot)) s.clips[i].placed = true;
    double earliest = HUGE_VAL;
    for (std::size_t i : groups.members(shoot)) earliest = std::min(earliest, groups.start(i));
    std::vector<double> start(n, 0.0);
    for (std::size_t i : groups.members(shoot)) start[i] = groups.start(i) - earliest;
    // A take split into files: abutting within rounding, made to abut exactly.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const std::size_t j = i + 1;
        if (!s.clips[i].placed || !s.clips[j].placed || clips[i].device != clips[j].device) continue;
        const double end = start[i] + clips[i].seconds;
        if (std::fabs(start[j] - end) <= abutting_seconds) start[j] = end;
    }
    for (std::size_t i : groups.members(shoot)) {
        SolvedClip& c = s.clips[i];
        c.start = start[i];
        c.drift_known = groups.drift_known(i);
        c.drift_ppm = c.drift_known ? groups.drift(i) : 0.0;
    }
    for (const PairMatch& m : kept) {
        if (!s.clips[m.a].placed) continue;
        for (auto [self, other] : {std::pair<std::size_t, std::size_t>{m.a, m.b}, {m.b, m.a}}) {
            SolvedClip& c = s.clips[self];
            c.matched_with.push_back(other);
            // A file's tie to the one it continues is no measure of a match.
            if (m.significance < continuing_significance) c.significance = std::max(c.significance, m.significance);
        }
    }
    for (SolvedClip& c : s.clips) {
        std::sort(c.matched_with.begin(), c.matched_with.end());
        c.matched_with.erase(std::unique(c.matched_with.begin(), c.matched_with.end()), c.matched_with.end());
    }
    return s;
}

}  // namespace vellsync
