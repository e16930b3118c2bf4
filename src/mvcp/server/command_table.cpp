// The command table: each command's name, its minimum number of words, its
// help line, and the body that reads its arguments and calls the server or
// the unit.
#include "server/command_table.h"

#include "protocol/line_channel.h"
#include "protocol/mvcp_replies.h"
#include "protocol/mvcp_words.h"
#include "guards/sandbox.h"
#include "server/server_commands.h"

#include <algorithm>
#include <cctype>

namespace {

using words = command_words;
using global_body = mvcp_response (*)(melted_server&, const words&);
using unit_body = mvcp_response (*)(melted_server&, melted_unit, const words&);

// Accepts a unit name such as "U3" or "u12" and gives 3 or 12. Callers read the index only after a
// true result.
bool unit_number(const std::string& word, int& index)
{
    // The length test comes first so that word[1] exists. The digit test keeps a sign from
    // following the U, so "U-1" and "U+1" are refused before any parsing.
    return word.size() >= 2 && (word[0] == 'U' || word[0] == 'u') &&
           std::isdigit(static_cast<unsigned char>(word[1])) && parse_int(word.substr(1), index) && index >= 0;
}

// A clip number: absolute, or relative to the current clip with a sign.
bool relative_index(melted_unit unit, const std::string& word, int& index)
{
    if (!parse_int(word, index))
        return false;
    // With clip 3 current, "+2" gives 5, "-1" gives 2 and a bare "2" stays 2. The sum may fall
    // outside the playlist, so each caller checks the range itself.
    if (!word.empty() && (word[0] == '+' || word[0] == '-'))
        index += unit->current_clip();
    return true;
}

// An existing clip's index.
bool clip_index(melted_unit unit, const std::string& word, int& index)
{
    // Parsed into a local so that a refused word leaves the caller's index as it was. With three
    // clips 0 to 2 pass; an empty playlist refuses every number.
    int value;
    if (!relative_index(unit, word, value) || value < 0 || value >= unit->clip_count())
        return false;
    index = value;
    return true;
}

// The frame and the optional clip (else the current one) of GOTO, SIN, SOUT.
bool frame_and_clip(melted_unit unit, const words& w, int lowest_frame, int& frame, int& clip)
{
    // Reading w[2] relies on the three-word minimum these commands have in the table. The current
    // clip, when taken by default, is not checked against the playlist here.
    clip = unit->current_clip();
    return parse_int(w[2], frame) && frame >= lowest_frame && (w.size() <= 3 || clip_index(unit, w[3], clip));
}

// Declared ahead because the table points at it while its body walks the table.
mvcp_response help(melted_server&, const words&);

// The body only gives the answer; it does not close anything itself.
mvcp_response bye(melted_server&, const words&)
{
    return ok();
}

mvcp_response uadd(melted_server& server, const words& w)
{
    // The sandbox judges the consumer's name without its argument: "name:arg" is checked as
    // "name". Without a colon, find gives npos and substr takes the whole word.
    if (!sandbox_allows_consumer(w[1].substr(0, w[1].find(':'))))
        return out_of_range();
    // Null covers both a full server and a unit that could not be created, so the client gets the
    // same answer for either.
    melted_unit unit = server.add_unit(w[1]);
    if (!unit)
        return out_of_range();
    return with_body({"U" + std::to_string(unit->index)});
}

mvcp_response uls(melted_server& server, const words&)
{
    std::vector<std::string> body;
    // A line reads like "U0 00 name 1". The consumer came from a client's words, so wire_name
    // keeps it from breaking the line.
    for (melted_unit unit : server.all_units())
        body.push_back("U" + std::to_string(unit->index) + " 00 " + wire_name(unit->consumer_id) + " 1");
    return with_body(body);
}

// LOAD, APND, INSERT: the file is followed by [in out], both or neither.
// These run outside the command lock until the clip is open: opening a file
// may take long, and no other client waits for it. `insert_at` (an
// unchecked clip index) is checked again once the lock is held.
mvcp_response add_clip(melted_server& server, melted_unit unit, const words& w, int where, bool replace,
                       const std::string* insert_at = nullptr)
{
    // LOAD and APND pass a negative place, so their points start at word 3. INSERT has its index
    // there, so its points start at word 4: "INSERT U0 a 2 10 50" has 4 + 2 words.
    std::size_t points_at = replace || where < 0 ? 3 : 4;
    int in = -1, out = -1;
    // Points left out stay -1, and -1 may also be given outright. A single point fails the word
    // count: "LOAD U0 a 10" has four words where five are needed.
    if (w.size() > points_at && (w.size() != points_at + 2 || !parse_int(w[points_at], in) ||
                                 !parse_int(w[points_at + 1], out) || in < -1 || out < -1))
        return out_of_range();
    // LOAD is exempt because it replaces the playlist instead of growing it. Asking before the
    // clip is opened spares a full playlist the cost of opening.
    if (!replace && unit->clip_count() >= max_clips_per_playlist())
        return out_of_range();
    mlt_producer clip = server.open_clip(w[2]);
    if (!clip)
        return clip_not_found();
    std::lock_guard<std::recursive_mutex> lock(server.command_lock());
    // A producer is made for the profile it is opened with, so when the unit takes on the clip's
    // profile the clip is closed and opened again. This second opening happens with the lock held.
    if (unit->adopt_profile_of(clip)) {
        mlt_producer_close(clip);
        if (!(clip = server.open_clip(w[2])))
            return clip_not_found();
    }
    bool still_in_range = true;
    if (insert_at) {
        where = unit->current_clip() + 1;
        // The word is resolved afresh, because "+1" means another place if the current clip
        // changed while the file was opening. A place equal to the clip count is allowed and means
        // the end.
        still_in_range = relative_index(unit, *insert_at, where) && where >= 0 && where <= unit->clip_count();
    }
    bool added = still_in_range && unit->add_clip(clip, where, replace, in, out);
    // The reference from open_clip is released here whether or not the unit took the clip.
    mlt_producer_close(clip);
    // A place that went out of range during the opening is told apart from a unit that refused the
    // clip.
    return added ? ok() : still_in_range ? server_error() : out_of_range();
}

mvcp_response load(melted_server& server, melted_unit unit, const words& w)
{
    return add_clip(server, unit, w, -1, true);
}

mvcp_response apnd(melted_server& server, melted_unit unit, const words& w)
{
    return add_clip(server, unit, w, -1, false);
}

mvcp_response insert(melted_server& server, melted_unit unit, const words& w)
{
    // Without an index the clip goes right after the current one.
    int where = unit->current_clip() + 1;
    // A bad index is refused here before the file is opened. With three clips, 0 to 3 are
    // accepted, one more than for an existing clip.
    if (w.size() > 3 && (!relative_index(unit, w[3], where) || where < 0 || where > unit->clip_count()))
        return out_of_range();
    return add_clip(server, unit, w, where, false, w.size() > 3 ? &w[3] : nullptr);
}

mvcp_response remove(melted_server&, melted_unit unit, const words& w)
{
    int index = unit->current_clip();
    // A given index must name an existing clip. The default needs its own check, since an empty
    // playlist still has a current index but nothing to remove.
    if (w.size() > 2 ? !clip_index(unit, w[2], index) : index >= unit->clip_count())
        return out_of_range();
    return unit->remove_clip(index) ? ok() : server_error();
}

mvcp_response clean(melted_server&, melted_unit unit, const words&)
{
    unit->remove_all_but_current();
    return ok();
}

mvcp_response wipe(melted_server&, melted_unit unit, const words&)
{
    unit->remove_before_current();
    return ok();
}

mvcp_response clear(melted_server&, melted_unit unit, const words&)
{
    unit->clear();
    return ok();
}

mvcp_response move(melted_server&, melted_unit unit, const words& w)
{
    int from, to;
    // Both words must name existing clips, so with three clips a move to 3 is refused. Signed
    // numbers in both words count from the same current clip.
    if (!clip_index(unit, w[2], from) || !clip_index(unit, w[3], to))
        return out_of_range();
    return unit->move_clip(from, to) ? ok() : server_error();
}

mvcp_response play(melted_server&, melted_unit unit, const words& w)
{
    // Speeds travel as thousandths: 1000 is normal, 500 becomes 0.5 and -2000 becomes -2.0,
    // backwards.
    int speed = 1000;
    if (w.size() > 2 && !parse_int(w[2], speed))
        return out_of_range();
    return unit->play(speed / 1000.0) ? ok() : server_error();
}

mvcp_response pause(melted_server&, melted_unit unit, const words&)
{
    unit->pause();
    return ok();
}

mvcp_response stop(melted_server&, melted_unit unit, const words&)
{
    unit->stop();
    return ok();
}

mvcp_response rew(melted_server&, melted_unit unit, const words&)
{
    unit->rewind();
    return ok();
}

mvcp_response ff(melted_server&, melted_unit unit, const words&)
{
    unit->fast_forward();
    return ok();
}

mvcp_response step(melted_server&, melted_unit unit, const words& w)
{
    int frames;
    if (!parse_int(w[2], frames))
        return out_of_range();
    unit->step(frames);
    return ok();
}

mvcp_response go_to(melted_server&, melted_unit unit, const words& w)
{
    int frame, clip;
    // An unreadable word, a negative frame, a missing clip and a refusal by the unit all give the
    // same answer.
    if (!frame_and_clip(unit, w, 0, frame, clip) || !unit->go_to(frame, clip))
        return out_of_range();
    return ok();
}

mvcp_response set_point(melted_unit unit, const words& w, bool in_point)
{
    int frame, clip;
    // Unlike GOTO this lets -1 through as a frame and leaves its meaning to the unit.
    if (!frame_and_clip(unit, w, -1, frame, clip) || !unit->set_point(frame, clip, in_point))
        return out_of_range();
    return ok();
}

mvcp_response set_in(melted_server&, melted_unit unit, const words& w)
{
    return set_point(unit, w, true);
}

mvcp_response set_out(melted_server&, melted_unit unit, const words& w)
{
    return set_point(unit, w, false);
}

mvcp_response usta(melted_server&, melted_unit unit, const words&)
{
    return single(mvcp_status_format(unit->status()));
}

mvcp_response list(melted_server&, melted_unit unit, const words&)
{
    int generation = 0;
    std::vector<mvcp_list_entry> entries = unit->entries(generation);
    // The generation is the first body line, so an empty playlist still answers with one line. It
    // is filled in by the call that returns the entries.
    std::vector<std::string> body{std::to_string(generation)};
    for (const mvcp_list_entry& e : entries)
        body.push_back(mvcp_list_entry_format(e));
    return with_body(body);
}

mvcp_response uset(melted_server&, melted_unit unit, const words& w)
{
    auto eq = w[2].find('=');
    // The first "=" splits the word, so "a=b=c" sets a to "b=c" and "a=" passes an empty value,
    // while "=b" is refused. The key is held against the sandbox's list only when sandboxed.
    if (eq == std::string::npos || eq == 0 || (sandboxed() && !sandbox_allows_consumer_key(w[2].substr(0, eq))))
        return out_of_range();
    return unit->set_consumer_property(w[2].substr(0, eq), w[2].substr(eq + 1)) ? ok() : out_of_range();
}

mvcp_response uget(melted_server&, melted_unit unit, const words& w)
{
    return single(unit->consumer_property(w[2]));
}

mvcp_response xfer(melted_server& server, melted_unit unit, const words& w)
{
    int target_index;
    // The target is written like the unit itself, as in "XFER U0 U1"; a bare "1" finds no unit.
    melted_unit target = unit_number(w[2], target_index) ? server.get_unit(target_index) : nullptr;
    if (!target)
        return unit_not_found();
    const int current = unit->current_clip();
    if (target == unit || current < 0 || current >= unit->clip_count() ||
        target->clip_count() >= max_clips_per_playlist())
        return out_of_range();
    bool appended = unit->append_current_clip_to(*target);
    // The dispatcher publishes only the unit named first, so the target's new status has to be
    // sent from here.
    server.publish(target);
    return appended ? ok() : server_error();
}

// An entry has a global body or a unit body. With neither, as for STATUS, the dispatcher answers
// that the command is unknown, though HELP still lists it.
struct command {
    const char* name;
    global_body global;
    unit_body on_unit;
    std::size_t min_words;
    const char* help;
    // Takes the command lock itself, for the part that needs it (or, for
    // RUN, once per line of its script).
    bool locks_itself = false;
};

// The minimum counts the command word itself and is what lets bodies read w[1] to w[3] unchecked:
// lowering one needs a new check in its body. Words beyond those a body reads are ignored.
const command commands[] = {
    {"HELP", help, nullptr, 1, "HELP - list the commands"},
    {"BYE", bye, nullptr, 1, "BYE - close the connection"},
    {"UADD", uadd, nullptr, 2, "UADD consumer[:arg] - add a unit"},
    {"ULS", uls, nullptr, 1, "ULS - list the units"},
    {"SET", set_command, nullptr, 2, "SET root=path - set the folder of relative clip names"},
    {"GET", get_command, nullptr, 2, "GET root - the folder of relative clip names"},
    {"CLS", cls_command, nullptr, 1, "CLS [path] - list a folder"},
    {"RUN", run_command, nullptr, 2, "RUN file - run the command lines of a file", true},
    {"SHUTDOWN", shutdown_command, nullptr, 1, "SHUTDOWN - end the server"},
    {"STATUS", nullptr, nullptr, 1, "STATUS - stream unit status lines (TCP only)"},
    {"LOAD", nullptr, load, 3, "LOAD u file [in out] - replace the playlist by a clip", true},
    {"APND", nullptr, apnd, 3, "APND u file [in out] - append a clip", true},
    {"INSERT", nullptr, insert, 3, "INSERT u file [index [in out]] - insert a clip", true},
    {"REMOVE", nullptr, remove, 2, "REMOVE u [index] - remove a clip"},
    {"CLEAN", nullptr, clean, 2, "CLEAN u - remove all but the playing clip"},
    {"WIPE", nullptr, wipe, 2, "WIPE u - remove the clips before the playing one"},
    {"CLEAR", nullptr, clear, 2, "CLEAR u - remove every clip"},
    {"MOVE", nullptr, move, 4, "MOVE u from to - move a clip"},
    {"PLAY", nullptr, play, 2, "PLAY u [speed] - play (speed in thousandths)"},
    {"PAUSE", nullptr, pause, 2, "PAUSE u - pause"},
    {"STOP", nullptr, stop, 2, "STOP u - stop"},
    {"REW", nullptr, rew, 2, "REW u - rewind"},
    {"FF", nullptr, ff, 2, "FF u - fast forward"},
    {"STEP", nullptr, step, 3, "STEP u frames - move by frames"},
    {"GOTO", nullptr, go_to, 3, "GOTO u frame [clip] - go to a frame"},
    {"SIN", nullptr, set_in, 3, "SIN u frame [clip] - set the in point"},
    {"SOUT", nullptr, set_out, 3, "SOUT u frame [clip] - set the out point"},
    {"USTA", nullptr, usta, 2, "USTA u - unit status"},
    {"LIST", nullptr, list, 2, "LIST u - the playlist"},
    {"USET", nullptr, uset, 3, "USET u key=value - set a unit property"},
    {"UGET", nullptr, uget, 3, "UGET u key - a unit property"},
    {"XFER", nullptr, xfer, 3, "XFER u target - append the playing clip to another unit"},
};

mvcp_response help(melted_server&, const words&)
{
    std::vector<std::string> body;
    for (const auto& c : commands)
        body.push_back(c.help);
    return with_body(body);
}

} // namespace

// Every refusal up to the word count is made without the command lock, so malformed lines never
// wait for a running command.
mvcp_response run_command_line(melted_server& server, const std::string& line)
{
    if (line.size() > max_line_length)
        return out_of_range();
    // One command per line: a line end inside would hide a second one.
    if (line.find_first_of("\r\n") != std::string::npos)
        return unknown_command();
    words w;
    // Fails on a quote left open, which is answered as a bad argument; a blank line splits into no
    // words and is an unknown command.
    if (!split_words(line, w))
        return out_of_range();
    if (w.empty())
        return unknown_command();
    std::string name = upper_word(w[0]);
    auto it = std::find_if(std::begin(commands), std::end(commands), [&](const command& c) { return name == c.name; });
    if (it == std::end(commands) || (!it->global && !it->on_unit))
        return unknown_command();
    if (w.size() < it->min_words)
        return argument_missing();
    // Once taken, the lock lasts through the body and the publishing. Commands that lock
    // themselves must not be locked here: the mutex is recursive, so it would stay held while
    // add_clip opens its file.
    std::unique_lock<std::recursive_mutex> lock(server.command_lock(), std::defer_lock);
    if (!it->locks_itself)
        lock.lock();
    if (it->global)
        return it->global(server, w);
    int index;
    // The index is read only if unit_number has set it.
    melted_unit unit = unit_number(w[1], index) ? server.get_unit(index) : nullptr;
    if (!unit)
        return unit_not_found();
    mvcp_response response = it->on_unit(server, unit, w);
    // The status goes out after a refused command too, not just after a successful one.
    server.publish(unit);
    return response;
}
