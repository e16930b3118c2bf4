#include "offset_solver.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <utility>

#include "difference_solver.h"

namespace vellsync {

namespace {

// Groups of clips tied by matches, each clip's start relative to its
// group's first member.
class Groups {
public:
    explicit Groups(std::size_t n) : group_(n), start_(n, 0.0) {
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
    void join(std::size_t a, std::size_t b, double offset) {
        const double shift = start_[a] + offset - start_[b];
        const std::size_t keep = group_[a], gone = group_[b];
        for (std::size_t y : members_[gone]) {
            start_[y] += shift;
            group_[y] = keep;
            members_[keep].push_back(y);
        }
        members_[gone].clear();
    }

private:
    std::vector<std::size_t> group_;
    std::vector<double> start_;
    std::vector<std::vector<std::size_t>> members_;
};

bool is_continuation(const PairMatch& m) { return m.significance >= continuing_significance; }

// Each device's clock against the device with the most sound that its
// drifts were measured against (ppm; nothing where none was): the median
// of each pair of devices' measures, the pairs fitted together, or with
// `chained` only those that the most measures agree on.
std::vector<std::optional<double>> device_drifts(const std::vector<SolverClip>& clips,
                                                 const std::vector<PairMatch>& matches, int& reference, bool chained) {
    int devices = 0;
    for (const SolverClip& c : clips) devices = std::max(devices, c.device + 1);
    const auto count = static_cast<std::size_t>(devices);
    std::map<std::pair<int, int>, std::vector<double>> measures;
    for (const PairMatch& m : matches) {
        const int da = clips[m.a].device, db = clips[m.b].device;
        if (!m.drift_known || da == db) continue;
        if (da < db)
            measures[{da, db}].push_back(m.drift_ppm);
        else
            measures[{db, da}].push_back(-m.drift_ppm);
    }
    std::vector<Difference> differences;
    std::vector<double> spread;  // of each pair's measures
    std::vector<bool> measured(count, false);
    for (auto& [pair, values] : measures) {
        std::sort(values.begin(), values.end());
        const std::size_t h = values.size() / 2;
        const double median = values.size() % 2 ? values[h] : (values[h - 1] + values[h]) / 2;
        differences.push_back({static_cast<std::size_t>(pair.first), static_cast<std::size_t>(pair.second), median,
                               static_cast<double>(values.size())});
        spread.push_back(values.back() - values.front());
        measured[static_cast<std::size_t>(pair.first)] = measured[static_cast<std::size_t>(pair.second)] = true;
    }
    if (chained) {
        // Only the pairs with the most measures that tie the devices
        // together, each device's drift chained along them; of pairs with
        // as many, those whose measures agree best (a phone's two matches
        // with the recorder, both 0 ppm, before its two with a camera, one
        // of them a passage heard elsewhere at 346 ppm).
        std::vector<std::size_t> order(differences.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
            if (differences[x].weight != differences[y].weight) return differences[x].weight > differences[y].weight;
            return spread[x] < spread[y];
        });
        std::vector<Difference> sorted;
        for (std::size_t k : order) sorted.push_back(differences[k]);
        differences = std::move(sorted);
        std::vector<std::size_t> joined(count);
        std::iota(joined.begin(), joined.end(), 0);
        auto root = [&](std::size_t i) {
            while (joined[i] != i) i = joined[i] = joined[joined[i]];
            return i;
        };
        std::vector<Difference> tree;
        for (const Difference& d : differences)
            if (root(d.from) != root(d.to)) {
                joined[root(d.from)] = root(d.to);
                tree.push_back(d);
            }
        differences = std::move(tree);
    }
    std::vector<double> sound(count, 0.0);
    for (const SolverClip& c : clips) sound[static_cast<std::size_t>(c.device)] += c.seconds;
    std::vector<std::size_t> by_sound(count);
    std::iota(by_sound.begin(), by_sound.end(), 0);
    std::stable_sort(by_sound.begin(), by_sound.end(),
                     [&](std::size_t x, std::size_t y) { return sound[x] > sound[y]; });
    reference = by_sound.empty() ? -1 : static_cast<int>(by_sound.front());
    const std::vector<double> drift = solve_differences(count, differences, by_sound);
    std::vector<std::optional<double>> out(count);
    for (std::size_t d = 0; d < count; ++d)
        if (measured[d]) out[d] = drift[d] == 0 ? 0.0 : drift[d];  // no -0 in the report
    return out;
}

}  // namespace

Solution solve_offsets(const std::vector<SolverClip>& clips, std::vector<PairMatch> matches, bool refine) {
    std::stable_sort(matches.begin(), matches.end(), [](const PairMatch& x, const PairMatch& y) {
        if (is_continuation(x) != is_continuation(y)) return is_continuation(x);
        if (x.weight != y.weight) return x.weight > y.weight;
        if (x.significance != y.significance) return x.significance > y.significance;
        return x.a != y.a ? x.a < y.a : x.b < y.b;
    });
    const std::size_t n = clips.size();
    Solution s;
    std::vector<std::optional<double>> drifts = device_drifts(clips, matches, s.reference_device, true);
    // A match whose drift is not the two devices' is music that recurs
    // (a chorus, a motif) heard at the wrong place: dropped, and the
    // devices' drifts measured without it.
    auto off_pace = [&](const PairMatch& m) {
        const std::optional<double>&da = drifts[static_cast<std::size_t>(clips[m.a].device)],
              &db = drifts[static_cast<std::size_t>(clips[m.b].device)];
        if (!m.drift_known || !da || !db || clips[m.a].device == clips[m.b].device) return false;
        const double expected = *db - *da;
        return std::fabs(m.drift_ppm - expected) > drift_agreement_ppm + drift_agreement_share * std::fabs(expected);
    };
    const auto wrong =
        std::stable_partition(matches.begin(), matches.end(), [&](const PairMatch& m) { return !off_pace(m); });
    if (wrong != matches.end()) {
        s.dropped.assign(wrong, matches.end());
        matches.erase(wrong, matches.end());
    }
    drifts = device_drifts(clips, matches, s.reference_device, false);
    s.device_drifts = drifts;
    // Each clip's clock, by its device's: a moment `t` seconds into clip i
    // is t / (1 + pace[i]) seconds after its start on the shoot's timeline.
    std::vector<double> pace(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        pace[i] = drifts[static_cast<std::size_t>(clips[i].device)].value_or(0.0) * 1e-6;
    // Where b starts after a on the timeline, by the moment the match holds at.
    auto offset_of = [&](const PairMatch& m) {
        return (m.offset + m.at_b) / (1 + pace[m.a]) - m.at_b / (1 + pace[m.b]);
    };
    auto seconds_of = [&](std::size_t i) { return clips[i].seconds / (1 + pace[i]); };
    std::vector<SolverClip> timed = clips;
    for (std::size_t i = 0; i < n; ++i) timed[i].seconds = seconds_of(i);

    Groups groups(n);
    s.clips.resize(n);
    std::vector<PairMatch> kept;
    for (const PairMatch& m : matches) {
        const double offset = offset_of(m);
        if (groups.group(m.a) == groups.group(m.b)) {
            if (std::fabs(groups.start(m.b) - groups.start(m.a) - offset) <= agreement_seconds)
                kept.push_back(m);
            else
                s.dropped.push_back(m);
        } else if (groups.can_join(timed, m.a, m.b, offset)) {
            groups.join(m.a, m.b, offset);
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
    std::vector<double> start(n, 0.0);
    for (std::size_t i : groups.members(shoot)) start[i] = groups.start(i);
    if (refine) {
        // Every kept match counts, by its weight: the first matches only set
        // the groups, and a clip tied to the others by several matches is
        // placed by all of them. A file that continues another stays tied
        // to it exactly.
        std::vector<std::size_t> node(n);
        std::iota(node.begin(), node.end(), 0);
        std::vector<double> shift(n, 0.0);
        for (const PairMatch& m : kept) {
            if (!is_continuation(m) || !s.clips[m.a].placed) continue;
            const std::size_t from = node[m.b], to = node[m.a];
            const double by = shift[m.a] + offset_of(m) - shift[m.b];
            for (std::size_t i = 0; i < n; ++i)
                if (node[i] == from) {
                    node[i] = to;
                    shift[i] += by;
                }
        }
        std::vector<Difference> differences;
        for (const PairMatch& m : kept) {
            if (is_continuation(m) || !s.clips[m.a].placed || node[m.a] == node[m.b]) continue;
            differences.push_back({node[m.a], node[m.b], offset_of(m) + shift[m.a] - shift[m.b], m.weight});
        }
        const std::vector<double> x = solve_differences(n, differences);
        for (std::size_t i : groups.members(shoot)) start[i] = x[node[i]] + shift[i];
    }
    double earliest = HUGE_VAL;
    for (std::size_t i : groups.members(shoot)) earliest = std::min(earliest, start[i]);
    for (std::size_t i : groups.members(shoot)) start[i] -= earliest;
    // A take split into files: abutting within rounding, made to abut exactly.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const std::size_t j = i + 1;
        if (!s.clips[i].placed || !s.clips[j].placed || clips[i].device != clips[j].device) continue;
        const double end = start[i] + seconds_of(i);
        if (std::fabs(start[j] - end) <= abutting_seconds) start[j] = end;
    }
    for (std::size_t i : groups.members(shoot)) {
        SolvedClip& c = s.clips[i];
        c.start = start[i];
        const std::optional<double>& drift = drifts[static_cast<std::size_t>(clips[i].device)];
        c.drift_known = drift.has_value();
        c.drift_ppm = drift.value_or(0.0);
    }
    // Clips left out too name the clips they share sound with.
    for (const PairMatch& m : kept) {
        for (auto [self, other] : {std::pair<std::size_t, std::size_t>{m.a, m.b}, {m.b, m.a}}) {
            SolvedClip& c = s.clips[self];
            c.matched_with.push_back(other);
            // A file's tie to the one it continues is no measure of a match.
            if (!is_continuation(m)) c.significance = std::max(c.significance, m.significance);
        }
    }
    for (SolvedClip& c : s.clips) {
        std::sort(c.matched_with.begin(), c.matched_with.end());
        c.matched_with.erase(std::unique(c.matched_with.begin(), c.matched_with.end()), c.matched_with.end());
    }
    return s;
}

void place_groups_apart(const std::vector<SolverClip>& clips, const std::vector<PairMatch>& matches, Solution& s) {
    std::map<std::size_t, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (s.clips[i].placed)
            s.clips[i].shoot_group = 1;
        else
            groups[s.clips[i].group].push_back(i);
    }
    int number = 2;
    for (const auto& [group, members] : groups) {
        if (members.size() < 2) continue;
        std::vector<long> local(clips.size(), -1);
        std::vector<SolverClip> own;
        for (std::size_t i : members) {
            local[i] = static_cast<long>(own.size());
            own.push_back(clips[i]);
        }
        std::vector<PairMatch> between;
        for (PairMatch m : matches) {
            if (local[m.a] < 0 || local[m.b] < 0) continue;
            m.a = static_cast<std::size_t>(local[m.a]);
            m.b = static_cast<std::size_t>(local[m.b]);
            between.push_back(m);
        }
        const Solution apart = solve_offsets(own, between);
        bool any = false;
        for (std::size_t j = 0; j < members.size(); ++j) {
            const SolvedClip& a = apart.clips[j];
            if (!a.placed) continue;
            SolvedClip& c = s.clips[members[j]];
            c.placed = true;
            c.start = a.start;
            c.drift_known = a.drift_known;
            c.drift_ppm = a.drift_ppm;
            c.significance = a.significance;
            c.matched_with.clear();
            for (std::size_t other : a.matched_with) c.matched_with.push_back(members[other]);
            c.placed_by = c.significance == 0 && !c.matched_with.empty() ? "take" : "sound";
            c.clock.clear();
            c.reason.clear();
            c.shoot_group = number;
            any = true;
        }
        if (any) ++number;
    }
}

}  // namespace vellsync
