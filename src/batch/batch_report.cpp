/*
 * Gathers the results of a batch's items into one report.json in the work folder and copies the
 * finished timelines to where that report names them. write_batch_report goes through the items in
 * plan order, reads each status, checks and counts the item's own report, and appends one JSON
 * object as text. The helpers return ready JSON fragments, so commas and brackets have to fit
 * together across them. Statuses and totals go back to the caller through the reference arguments.
 */
#include "batch_report.h"
#include "shoot_projects.h"

#include "cmx_edl.h"
#include "json_string.h"

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace batch {

namespace fs = std::filesystem;

namespace {

    // Keeps an embedded report from breaking the line before the comma or brace that follows it.
    // Newlines inside the text stay.
    std::string without_final_newlines(std::string s)
    {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    }

    // tamsic's line NAME [...] as the array's own text.
    std::string levels_array(const std::string& levels, const std::string& name)
    {
        // The space after the name makes the whole word match: for Slices, the line "Slices [1,2]"
        // gives "[1,2]". The rest of the line enters the report unquoted, so it must be valid JSON
        // already. If no line matches, the literal null keeps the report well formed.
        std::istringstream in(levels);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(name + " ", 0) == 0)
                return line.substr(name.size() + 1);
        return "null";
    }

    const char* state_name(item_state s)
    {
        switch (s) {
        case item_state::done:
            return "done";
        case item_state::failed:
            return "failed";
        case item_state::not_run:
            break;
        }
        return "not run";
    }

} // namespace

namespace {

    // The member `key` of `value`, when it is an object that has one.
    const boost::json::value* member(const boost::json::value& value, const char* key)
    {
        // Null stands for both "not an object" and "no such key", so callers can probe a report of
        // any shape without exceptions. The pointer leads into `value` and is valid only as long
        // as that is.
        return value.is_object() ? value.as_object().if_contains(key) : nullptr;
    }

    // Adds the tracks of one of varnow's reports to `counts`.
    void count_tracks(const boost::json::value& report, track_counts& counts)
    {
        const boost::json::value* tracks = member(report, "tracks");
        if (!tracks || !tracks->is_array())
            return;
        for (const boost::json::value& track : tracks->as_array()) {
            // A track without a verdict string counts as not placed. Any string other than yes and
            // ambiguous counts as no, so the four counters add up to the number of tracks.
            const boost::json::value* verdict = member(track, "verdict");
            if (!verdict || !verdict->is_string())
                ++counts.not_placed;
            else if (verdict->as_string() == "yes")
                ++counts.yes;
            else if (verdict->as_string() == "ambiguous")
                ++counts.ambiguous;
            else
                ++counts.no;
        }
    }

    // Adds the clips of one of vell-sync's reports to `counts`.
    void count_clips(const boost::json::value& report, const std::string& shoot, track_counts& counts)
    {
        const boost::json::value* clips = member(report, "clips");
        if (!clips || !clips->is_array())
            return;
        for (const boost::json::value& clip : clips->as_array()) {
            const boost::json::value* placed = member(clip, "placed");
            // Only a literal true counts as placed; a missing member or another type puts the clip
            // among those left out.
            if (placed && placed->is_bool() && placed->as_bool()) {
                ++counts.clips_placed;
                continue;
            }
            ++counts.clips_not_placed;
            auto text = [&](const char* key) {
                const boost::json::value* v = member(clip, key);
                return v && v->is_string() ? std::string(v->as_string()) : std::string();
            };
            // A file or reason the report lacks is listed as empty text, so the clip still shows
            // up.
            counts.clips_left_out.push_back({shoot, text("file"), text("reason")});
        }
    }

    // A shoot's name as part of a file name.
    std::string file_name_part(std::string name)
    {
        // A slash would make the copy's path point into a folder that does not exist: "day/one"
        // becomes "day_one". Two shoots that end up alike stay apart, because the caller puts the
        // item number in front.
        for (char& c : name)
            if (c == '/' || c == '\0')
                c = '_';
        return name;
    }

    // A shoot's other outputs, each named in the report where it was asked
    // for: the editors' projects and the EDLs copied beside its timeline
    // (`stem`.kdenlive, `stem`.xml, `stem`.fcpxml, `stem`.otio, `stem`.edl,
    // `stem`.2.edl, ...), the sounds where they lie.
    std::string shoot_outputs(const batch_plan& plan, const std::string& folder, const std::string& stem)
    {
        // Each field added here starts with a comma, so the result can be appended to an object
        // that already has a member, and may be empty.
        std::string fields;
        std::error_code ec;
        for (const shoot_project& project : shoot_projects()) {
            const std::string done = folder + "/" + project.done;
            if (!fs::exists(done, ec))
                continue;
            const std::string copy = stem + project.extension;
            fs::copy_file(done, plan.folder + "/" + copy, fs::copy_options::overwrite_existing, ec);
            // `ec` now holds the outcome of the copy. A failed copy gives null in the report and
            // does not stop the others.
            fields += std::string(",\"") + project.field + "\":" + (ec ? std::string("null") : vell::json_string(copy));
        }
        if (fs::exists(folder + "/edl/shoot.edl", ec)) {
            std::string lists;
            // Lists are taken by number until the first one that does not exist, so a gap ends the
            // search.
            for (std::size_t n = 0;; ++n) {
                const std::string from = editors::edl_list_name(folder + "/edl/shoot.edl", n);
                if (!fs::exists(from, ec))
                    break;
                const std::string to = editors::edl_list_name(stem + ".edl", n);
                fs::copy_file(from, plan.folder + "/" + to, fs::copy_options::overwrite_existing, ec);
                lists += (n ? "," : "") + (ec ? std::string("null") : vell::json_string(to));
            }
            fields += ",\"edl\":[" + lists + "]";
        }
        if (fs::is_directory(folder + "/sounds", ec)) {
            // The sounds are not copied; the report gives their path from the work folder, such as
            // items/3/sounds for the third item. This is worked out from the text of the two paths
            // alone, which works because item_folder builds on plan.folder.
            const std::string relative = fs::path(folder).lexically_relative(plan.folder).string() + "/sounds";
            fields += ",\"sounds\":" + vell::json_string(relative);
        }
        return fields;
    }

} // namespace

// Both output arguments are cleared first, so what they held before does not count. statuses[i]
// belongs to plan.items[i]. The result is that of writing the file: failed items are recorded in
// the report and do not make it false.
bool write_batch_report(const batch_plan& plan, std::vector<item_status>& statuses, track_counts& tracks,
                        std::string& why)
{
    tracks = track_counts{};
    const bool align = plan.rows.mode == batch_mode::align, sync = plan.rows.mode == batch_mode::sync;
    std::string report = "{\"mode\":" +
                         vell::json_string(align  ? "align"
                                           : sync ? "sync"
                                                  : "levels") +
                         ",\"manifest\":" + vell::json_string(plan.rows.path);
    // Both values are inserted without quotes, so their text must be valid JSON numbers.
    if (!align && !sync)
        report += ",\"seconds\":" + plan.seconds + ",\"percent\":" + plan.percent;
    report += ",\"items\":[";
    statuses.clear();
    if (align || sync)
        fs::create_directories(plan.folder + "/timelines");
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        const int item = static_cast<int>(i);
        item_status s = read_item_status(plan, item);
        const std::string folder = item_folder(plan, item);
        std::string item_report;
        if (s.state == item_state::done && (align || sync)) {
            item_report = without_final_newlines(read_file_whole(folder + "/report.json"));
            // Embedded as it stands, so it must be a document of its own.
            boost::system::error_code ec;
            // Passing `ec` turns a parse error into a failed item where it would otherwise throw.
            // A missing report.json reads as empty text, which does not parse, and so ends up here
            // too.
            const boost::json::value parsed = boost::json::parse(item_report, ec);
            if (ec) {
                s.state = item_state::failed;
                s.reason = "its report " + folder + "/report.json is not JSON (" + ec.message() + ")";
            } else if (align) {
                count_tracks(parsed, tracks);
            } else {
                // The item's first row speaks for the whole item, as an item in this mode is one
                // shoot.
                count_clips(parsed, plan.rows.rows[static_cast<std::size_t>(plan.items[i][0])].shoot, tracks);
            }
        }
        // Stored after the check above, so the caller sees an item with an unreadable report as
        // failed, even if its run was recorded as done.
        statuses.push_back(s);
        const std::vector<int>& rows = plan.items[i];
        // An item needs at least one row, since its first row supplies the base, shoot or file
        // named in the report.
        const manifest_row& first = plan.rows.rows[static_cast<std::size_t>(rows[0])];
        report += i ? ",\n" : "\n";
        report += "{\"item\":" + std::to_string(i + 1);
        if (align || sync) {
            report += (align ? ",\"base\":" + vell::json_string(first.base)
                             : ",\"shoot\":" + vell::json_string(first.shoot)) +
                      ",\"lines\":[";
            // Lists the manifest lines the item came from, not its row indices, so a reader can
            // find them in the manifest.
            for (std::size_t k = 0; k < rows.size(); ++k)
                report += (k ? "," : "") + std::to_string(plan.rows.rows[static_cast<std::size_t>(rows[k])].line);
            report += "]";
        } else {
            report += ",\"file\":" + vell::json_string(first.file) + ",\"line\":" + std::to_string(first.line);
        }
        report += ",\"status\":" + vell::json_string(state_name(s.state));
        if (s.state == item_state::failed)
            report +=
                ",\"exit_status\":" + std::to_string(s.exit_status) + ",\"reason\":" + vell::json_string(s.reason);
        if (s.state == item_state::done && (align || sync)) {
            // For the third item with base /a/main.wav this is timelines/3-main.mlt. The number
            // keeps apart bases that share a file name in different folders.
            const std::string timeline = "timelines/" + std::to_string(i + 1) + "-" +
                                         (align ? fs::path(first.base).stem().string() : file_name_part(first.shoot)) +
                                         ".mlt";
            std::error_code ec;
            fs::copy_file(folder + "/timeline.mlt", plan.folder + "/" + timeline, fs::copy_options::overwrite_existing,
                          ec);
            report += ",\"timeline\":" + (ec ? std::string("null") : vell::json_string(timeline));
            // Cuts the four characters of ".mlt" off again, so the shoot's other files share the
            // timeline's name: timelines/3-day.mlt gives timelines/3-day. Changing that ending
            // means changing the 4.
            if (sync)
                report += shoot_outputs(plan, folder, timeline.substr(0, timeline.size() - 4));
            // The text goes in as the program wrote it, not re-serialized from the parsed value,
            // so its number formatting and member order survive.
            report += ",\"report\":" + item_report;
        }
        if (s.state == item_state::done && !align && !sync) {
            // An unreadable levels.txt gives empty text, and all three fields then become null.
            const std::string levels = read_file_whole(folder + "/levels.txt");
            report += ",\"slices\":" + levels_array(levels, "Slices") +
                      ",\"maxmin\":" + levels_array(levels, "Maxmin") + ",\"vells\":" + levels_array(levels, "Vells");
        }
        report += "}";
    }
    report += "]";
    // The totals cover items still counted as done; failed and unrun items add nothing. Levels
    // batches have no totals.
    if (align)
        report += ",\"tracks\":{\"yes\":" + std::to_string(tracks.yes) +
                  ",\"ambiguous\":" + std::to_string(tracks.ambiguous) + ",\"no\":" + std::to_string(tracks.no) +
                  ",\"not_placed\":" + std::to_string(tracks.not_placed) + "}";
    if (sync)
        report += ",\"clips\":{\"placed\":" + std::to_string(tracks.clips_placed) +
                  ",\"not_placed\":" + std::to_string(tracks.clips_not_placed) + "}";
    report += "}\n";
    // Replaces an earlier report in one step, so gathering again while someone reads the old one
    // is no problem.
    return write_file_whole(plan.folder + "/report.json", report, why);
}

} // namespace batch
