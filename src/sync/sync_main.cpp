// vell-sync: every clip of every device of a shoot on one timeline, each
// matched against the other devices' clips, with no base named.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clip_sound.h"
#include "clock_placement.h"
#include "cmx_edl.h"
#include "editors_files.h"
#include "file_identity.h"
#include "frame_rate.h"
#include "media_facts.h"
#include "memory_limit.h"
#include "offset_solver.h"
#include "pair_matching.h"
#include "printable_name.h"
#include "reference_sound.h"
#include "run_parts.h"
#include "shoot_files.h"
#include "shoot_timeline.h"
#include "sync_options.h"
#include "sync_report.h"
#include "take_continuity.h"
#include "text_output.h"

namespace {

// The shoot's files as read: every file in the report's order, and the
// ones that could be read as the solver's entries.
struct Shoot {
    std::vector<vellsync::ReportedClip> clips;
    std::vector<vellsync::ClipSound> sounds;
    std::vector<std::size_t> read_index;  // clips[read_index[k]] is entry k
    std::vector<vellsync::SolverClip> solver_clips;
    std::vector<vellsync::ClipClock> clocks;  // each entry's own clock
};

// Each file read once, several at a time; the ones that cannot be are
// reported, not placed.
Shoot read_shoot(const std::vector<vellsync::ShootFile>& files, int threads) {
    std::vector<vellsync::ClipSound> read(files.size());
    std::vector<vellsync::ClipClock> clocks(files.size());
    std::vector<editors::MediaFacts> facts(files.size());
    std::vector<std::string> failure(files.size());
    std::vector<char> readable(files.size(), 0);
    std::atomic<std::size_t> next{0};
    // Each clip is bounded by what is left once the engines have their share.
    const uint64_t memory = media::usable_memory() / 4;
    auto work = [&] {
        for (std::size_t k; (k = next++) < files.size();) {
            try {
                readable[k] =
                    vellsync::read_clip_sound(files[k].path, vellsync::sync_rate, memory, read[k], failure[k]);
                if (readable[k]) facts[k] = editors::probe_media_facts(files[k].path);
                // Timecode on a channel is the best clock: sample-exact, and
                // the same for every device that heard the generator.
                if (readable[k] && read[k].ltc_seconds >= 0)
                    clocks[k] = {read[k].ltc_seconds, "ltc", -1, ""};
                else if (readable[k] && facts[k].timecode_seconds >= 0)
                    clocks[k] = {facts[k].timecode_seconds, facts[k].clock, -1, ""};
                // A creation time where there is nothing better.
                else if (readable[k] && facts[k].creation_seconds >= 0)
                    clocks[k] = {facts[k].creation_seconds, "creation_time", -1, ""};
                clocks[k].made = facts[k].creation_epoch;
                clocks[k].made_text = facts[k].creation_text;
            } catch (const std::bad_alloc&) {
                read[k] = vellsync::ClipSound();
                failure[k] = "there is not enough memory to hold its sound";
                readable[k] = 0;
            }
        }
    };
    vell::run_parts(std::min<int>(threads, static_cast<int>(files.size())), [&](int) { work(); });
    Shoot shoot;
    std::vector<std::string> devices;
    for (std::size_t k = 0; k < files.size(); ++k) {
        const vellsync::ShootFile& f = files[k];
        vellsync::ReportedClip c;
        c.file = f;
        vellsync::ClipSound& sound = read[k];
        if (!readable[k]) {
            c.unreadable = failure[k];
            std::cerr << "vell-sync: WARNING: " << vell::printable_name(f.path) << " is left out: " << failure[k]
                      << "\n";
            shoot.clips.push_back(c);
            continue;
        }
        c.seconds = sound.seconds;
        c.video = sound.video;
        c.channels = sound.channels;
        c.facts = facts[k];
        const auto known = std::find(devices.begin(), devices.end(), f.device);
        const int device = static_cast<int>(known - devices.begin());
        if (known == devices.end()) devices.push_back(f.device);
        shoot.read_index.push_back(shoot.clips.size());
        shoot.clips.push_back(c);
        shoot.solver_clips.push_back({device, sound.seconds});
        shoot.clocks.push_back(clocks[k]);
        shoot.sounds.push_back(std::move(sound));
    }
    return shoot;
}

// A take split into files: each file that continues the one before it on
// its device is tied to it, end to start, before anything is matched.
std::vector<vellsync::PairMatch> continuing_takes(const Shoot& shoot) {
    std::vector<vellsync::PairMatch> continuing;
    for (std::size_t k = 0; k + 1 < shoot.read_index.size(); ++k) {
        const vellsync::ReportedClip &x = shoot.clips[shoot.read_index[k]], &y = shoot.clips[shoot.read_index[k + 1]];
        if (x.file.device != y.file.device ||
            !vellsync::sound_continues(x.file.path, x.facts.timecode_seconds, y.file.path, y.facts.timecode_seconds))
            continue;
        vellsync::PairMatch m;
        m.a = k;
        m.b = k + 1;
        m.offset = x.seconds;
        m.significance = vellsync::continuing_significance;
        continuing.push_back(m);
    }
    return continuing;
}

// vell-sync's words for what writing the editors' files says. The names
// XML cannot carry are said once, before any file is written.
class SyncEditorsLog : public editors::EditorsFilesLog {
public:
    void left_out(const char*, const std::string&) override {}
    void cannot_write(const char* what, const std::string& path, const std::string& why) override {
        std::cerr << "vell-sync: cannot write the " << what << " " << vell::printable_name(path) << ": " << why << "\n";
    }
};

// The timeline, the Kdenlive project and the EDLs asked for; false (said on
// standard error) when one cannot be written.
bool write_editors_files(const vellsync::SyncOptions& wanted, const Shoot& shoot, const vellsync::Solution& solution) {
    const std::vector<vellsync::ReportedClip>& clips = shoot.clips;
    const std::vector<std::size_t>& read_index = shoot.read_index;
    editors::TimelineProfile profile;
    for (std::size_t k = 0; k < read_index.size(); ++k) {
        const vellsync::ReportedClip& c = clips[read_index[k]];
        if (!solution.clips[k].placed || !c.video) continue;
        const editors::MediaFacts& facts = c.facts;
        if (!facts.has_picture()) continue;
        profile.width = facts.width;
        profile.height = facts.height;
        profile.sar_num = facts.sar_num;
        profile.sar_den = facts.sar_den;
        if (!wanted.fps_given) editors::frame_rate_of(facts.fps_num, facts.fps_den, profile.rate);
        break;
    }
    if (wanted.fps_given) profile.rate = wanted.fps;
    // The groups of their own after the shoot, each with a gap before it.
    const vellsync::Solution laid_out = vellsync::groups_after_the_shoot(shoot.solver_clips, solution);
    editors::EditorsPlacements placements;
    placements.layout = vellsync::lay_out_shoot(clips, read_index, laid_out, profile.rate, placements.left_out);
    for (const std::string& name : placements.left_out)
        std::cerr << "vell-sync: WARNING: " << vell::printable_name(name)
                  << " is left off the timeline: XML cannot carry its name\n";
    placements.edl = vellsync::shoot_edl_timeline(clips, read_index, laid_out, profile);
    placements.edl_title = "shoot";
    SyncEditorsLog log;
    return editors::write_editors_files(wanted.editors_files, placements, std::cout, log);
}

// A warning for each clip left out, then a line for the whole shoot: how
// many clips were placed by what, and which were left out and why.
void say_left_out(const Shoot& shoot, const vellsync::Solution& solution) {
    std::vector<long> entry_of(shoot.clips.size(), -1);
    for (std::size_t k = 0; k < shoot.read_index.size(); ++k) entry_of[shoot.read_index[k]] = static_cast<long>(k);
    std::size_t by_sound = 0, by_take = 0, by_time_reference = 0, by_timecode = 0, by_creation_time = 0, apart = 0;
    int groups = 1;
    std::string left_out;
    std::size_t left = 0;
    for (std::size_t i = 0; i < shoot.clips.size(); ++i) {
        const vellsync::ReportedClip& c = shoot.clips[i];
        const vellsync::SolvedClip* s =
            entry_of[i] >= 0 ? &solution.clips[static_cast<std::size_t>(entry_of[i])] : nullptr;
        if (s && s->placed) {
            if (s->shoot_group > 1) ++apart;
            groups = std::max(groups, s->shoot_group);
            if (s->placed_by == "take")
                ++by_take;
            else if (s->placed_by == "clock")
                ++(s->clock == "time_reference"  ? by_time_reference
                   : s->clock == "creation_time" ? by_creation_time
                                                 : by_timecode);
            else
                ++by_sound;
            continue;
        }
        const std::string reason = s ? s->reason : c.unreadable;
        // An unreadable file was warned of as it was read.
        if (s)
            std::cerr << "vell-sync: WARNING: " << vell::printable_name(c.file.path) << " is left out: " << reason
                      << "\n";
        left_out += std::string(left++ ? ", " : "") + vell::printable_name(c.file.path) + " (" + reason + ")";
    }
    std::string line = std::to_string(shoot.clips.size()) + " clips: " + std::to_string(by_sound) + " placed by sound";
    if (by_take) line += ", " + std::to_string(by_take) + " as the files their takes continue";
    if (by_time_reference) line += ", " + std::to_string(by_time_reference) + " by their time references";
    if (by_timecode) line += ", " + std::to_string(by_timecode) + " by their timecode";
    if (by_creation_time) line += ", " + std::to_string(by_creation_time) + " by their creation times (to a second)";
    if (apart)
        line += " (" + std::to_string(apart) + " of them in " + std::to_string(groups - 1) +
                (groups == 2 ? " group" : " groups") + " that nothing ties to the shoot, each on its own)";
    line += left ? "; " + std::to_string(left) + " left out: " + left_out : "; none left out";
    std::cerr << "vell-sync: " << line << "\n";
}

// The first output asked for that is one of the shoot's files or another
// output (the sounds of --out counted for every clip, before anything tells
// which device is the recorder), said as an error; "" when there is none.
std::string overwritten_file(const std::vector<vellsync::ShootFile>& files, const std::string& report_path,
                             const editors::EditorsFiles& asked, const std::vector<std::string>& sounds) {
    std::vector<media::RoleAndName> inputs;
    for (const vellsync::ShootFile& f : files) inputs.push_back({"the input", f.path});
    std::vector<std::string> outputs;
    if (report_path != "-") outputs.push_back(report_path);
    for (const std::string* path : asked.documents())
        if (!path->empty()) outputs.push_back(*path);
    if (!asked.edl.empty() && asked.edl != "-") {
        // At most one list a clip.
        outputs.push_back(asked.edl);
        for (std::size_t n = 1; n < files.size(); ++n) outputs.push_back(editors::edl_list_name(asked.edl, n));
    }
    outputs.insert(outputs.end(), sounds.begin(), sounds.end());
    const std::optional<media::Overwrite> found = media::first_overwrite(inputs, outputs);
    if (!found) return "";
    return "the output " + vell::printable_name(found->output) + " is the same file as " + found->role + " " +
           vell::printable_name(found->other) + ": nothing was read or written";
}

}  // namespace

int main(int argc, char** argv) {
    vellsync::SyncOptions options;
    int status = 0;
    if (vellsync::parse_sync_options(std::vector<std::string>(argv + 1, argv + argc),
                                     std::thread::hardware_concurrency(), options, std::cout, std::cerr,
                                     status) != vellsync::SyncStart::run)
        return status;
    const std::string& report_path = options.report_path;
    const std::string& out_folder = options.out_folder;

    std::vector<vellsync::ShootFile> files;
    std::string why;
    if (!vellsync::collect_shoot(options.names, options.rules, files, why))
        return vellsync::refuse_arguments(why, std::cerr);
    if (files.empty()) return vellsync::refuse_arguments("the folders given hold no files", std::cerr);
    const std::vector<std::string> sound_paths =
        out_folder.empty() ? std::vector<std::string>() : vellsync::reference_sound_paths(files, out_folder);
    if (const std::string overwrite = overwritten_file(files, report_path, options.editors_files, sound_paths);
        !overwrite.empty()) {
        std::cerr << "vell-sync: " << overwrite << "\n";
        return 1;
    }

    Shoot shoot = read_shoot(files, options.threads);
    const std::vector<vellsync::PairMatch> continuing = continuing_takes(shoot);
    const std::vector<vellsync::ReportedClip>& clips = shoot.clips;
    const std::vector<std::size_t>& read_index = shoot.read_index;
    const std::vector<vellsync::SolverClip>& solver_clips = shoot.solver_clips;
    // The engines may take a quarter of the memory, as a long base may.
    const double engine_memory = std::max(1024.0 * 1024 * 1024, static_cast<double>(media::usable_memory()) / 4);
    const std::vector<vellsync::PairMatch> matches = vellsync::match_pairs(
        shoot.sounds, solver_clips, continuing, options.working_rate, options.threads, engine_memory);
    shoot.sounds.clear();
    vellsync::Solution solution = vellsync::solve_offsets(solver_clips, matches);
    std::vector<vellsync::DeviceClock> device_clocks = vellsync::place_by_clocks(solver_clips, shoot.clocks, solution);
    vellsync::place_groups_apart(solver_clips, matches, solution);
    for (vellsync::DeviceClock& c : device_clocks)
        for (std::size_t k = 0; k < read_index.size(); ++k)
            if (solver_clips[k].device == c.device) c.name = clips[read_index[k]].file.device;

    if (options.editors_files.any() && !write_editors_files(options, shoot, solution)) return 1;
    std::vector<std::string> outputs;
    if (!out_folder.empty() && !vellsync::write_reference_sounds(clips, read_index, solver_clips, solution,
                                                                 options.correct_drift, sound_paths, outputs, why)) {
        std::cerr << "vell-sync: " << why << "\n";
        return 1;
    }
    say_left_out(shoot, solution);
    const std::string report =
        vellsync::sync_report(clips, read_index, solution, device_clocks, out_folder.empty() ? nullptr : &outputs);
    if (!media::write_text_output(report_path, report, std::cout, why)) {
        std::cerr << "vell-sync: cannot write the report " << vell::printable_name(report_path) << ": " << why << "\n";
        return 1;
    }
    return 0;
}
