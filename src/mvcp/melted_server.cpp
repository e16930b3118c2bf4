/*
 * Runs text commands against numbered playback units, each an MLT playlist feeding a consumer.
 * execute() splits a line, finds its first word in one table and calls the handler with
 * units_mutex held; a unit handler gets its unit already looked up, and that unit's status is
 * published afterwards. A monitor thread publishes all statuses again after status_changed() has
 * been called. Code that changes a playlist also takes that playlist's MLT lock, always inside
 * units_mutex. The server is built on first use and never destroyed, so an exit handler closes the
 * units.
 */
#include "melted_server.h"

#include "consumer_limits.h"
#include "line_channel.h"
#include "mvcp_list.h"
#include "mvcp_script.h"
#include "mvcp_words.h"
#include "mlt_setup.h"
#include "xml_guard.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace {

mvcp_response ok() { return mvcp_response_status("200 OK"); }
mvcp_response unknown_command() { return mvcp_response_status("400 Unknown command"); }
mvcp_response argument_missing() { return mvcp_response_status("402 Argument missing"); }
mvcp_response unit_not_found() { return mvcp_response_status("403 Unit not found"); }
mvcp_response clip_not_found() { return mvcp_response_status("404 Failed to locate or open clip"); }
mvcp_response out_of_range() { return mvcp_response_status("405 Argument value out of range"); }
mvcp_response server_error() { return mvcp_response_status("500 Server Error"); }

// A 201 body may have any number of lines, even none, because an empty line follows it on the
// wire.
mvcp_response with_body(const std::vector<std::string>& body)
{
    auto r = mvcp_response_status("201 OK");
    for (const auto& line : body)
        mvcp_response_write(r, line);
    return r;
}

// 202 stands for exactly one body line, so no closing empty line is needed.
mvcp_response single(const std::string& line)
{
    auto r = mvcp_response_status("202 OK");
    mvcp_response_write(r, line);
    return r;
}

// The digit test after the letter refuses signed forms such as "U+1", which parse_int alone would
// take. "u3" gives 3 and a bare "U" fails. Whether the unit exists is left to the caller.
bool unit_number(const std::string& word, int& index)
{
    return word.size() >= 2 && (word[0] == 'U' || word[0] == 'u') && std::isdigit(static_cast<unsigned char>(word[1])) &&
           parse_int(word.substr(1), index) && index >= 0;
}

// The playlist is shared with the consumer's thread; change it under its lock.
struct playlist_lock {
    mlt_service service;
    // The lock is not recursive, so a scope holding one must not create a second for the same
    // unit.
    explicit playlist_lock(melted_unit unit) : service(MLT_PLAYLIST_SERVICE(unit->playlist())) { mlt_service_lock(service); }
    ~playlist_lock() { mlt_service_unlock(service); }
};

} // namespace

// A row has a global handler or a unit handler; STATUS has neither, so execute() answers 400 for
// it and only HELP shows it. The number is the least count of words including the command itself:
// "LOAD u file" needs 3.
const melted_server::command melted_server::commands[] = {
    {"HELP", &melted_server::help, nullptr, 1, "HELP - list the commands"},
    {"BYE", &melted_server::bye, nullptr, 1, "BYE - close the connection"},
    {"UADD", &melted_server::uadd, nullptr, 2, "UADD consumer[:arg] - add a unit"},
    {"ULS", &melted_server::uls, nullptr, 1, "ULS - list the units"},
    {"SET", &melted_server::set, nullptr, 2, "SET root=path - set the folder of relative clip names"},
    {"GET", &melted_server::get, nullptr, 2, "GET root - the folder of relative clip names"},
    {"CLS", &melted_server::cls, nullptr, 1, "CLS [path] - list a folder"},
    {"RUN", &melted_server::run, nullptr, 2, "RUN file - run the command lines of a file"},
    {"SHUTDOWN", &melted_server::shutdown_server, nullptr, 1, "SHUTDOWN - end the server"},
    {"STATUS", nullptr, nullptr, 1, "STATUS - stream unit status lines (TCP only)"},
    {"LOAD", nullptr, &melted_server::load, 3, "LOAD u file [in out] - replace the playlist by a clip"},
    {"APND", nullptr, &melted_server::apnd, 3, "APND u file [in out] - append a clip"},
    {"INSERT", nullptr, &melted_server::insert, 3, "INSERT u file [index [in out]] - insert a clip"},
    {"REMOVE", nullptr, &melted_server::remove, 2, "REMOVE u [index] - remove a clip"},
    {"CLEAN", nullptr, &melted_server::clean, 2, "CLEAN u - remove all but the playing clip"},
    {"WIPE", nullptr, &melted_server::wipe, 2, "WIPE u - remove the clips before the playing one"},
    {"CLEAR", nullptr, &melted_server::clear, 2, "CLEAR u - remove every clip"},
    {"MOVE", nullptr, &melted_server::move, 4, "MOVE u from to - move a clip"},
    {"PLAY", nullptr, &melted_server::play, 2, "PLAY u [speed] - play (speed in thousandths)"},
    {"PAUSE", nullptr, &melted_server::pause, 2, "PAUSE u - pause"},
    {"STOP", nullptr, &melted_server::stop, 2, "STOP u - stop"},
    {"REW", nullptr, &melted_server::rew, 2, "REW u - rewind"},
    {"FF", nullptr, &melted_server::ff, 2, "FF u - fast forward"},
    {"STEP", nullptr, &melted_server::step, 3, "STEP u frames - move by frames"},
    {"GOTO", nullptr, &melted_server::go_to, 3, "GOTO u frame [clip] - go to a frame"},
    {"SIN", nullptr, &melted_server::set_in, 3, "SIN u frame [clip] - set the in point"},
    {"SOUT", nullptr, &melted_server::set_out, 3, "SOUT u frame [clip] - set the out point"},
    {"USTA", nullptr, &melted_server::usta, 2, "USTA u - unit status"},
    {"LIST", nullptr, &melted_server::list, 2, "LIST u - the playlist"},
    {"USET", nullptr, &melted_server::uset, 3, "USET u key=value - set a unit property"},
    {"UGET", nullptr, &melted_server::uget, 3, "UGET u key - a unit property"},
    {"XFER", nullptr, &melted_server::xfer, 3, "XFER u target - append the playing clip to another unit"},
};

namespace {
// Never destroyed: exit handlers may still delete units after static
// destructors have run.
std::atomic<melted_server*> the_server{nullptr};
// Guards construction only; existing() reads the atomic pointer without it.
std::mutex creation;
} // namespace

// The pointer is stored only after the constructor has returned, so existing() never hands out a
// half-built server. The constructor must not call instance(), as the mutex is already held.
melted_server& melted_server::instance()
{
    std::lock_guard<std::mutex> lock(creation);
    if (!the_server)
        the_server = new melted_server;
    return *the_server;
}

melted_server* melted_server::existing()
{
    return the_server;
}

melted_server::melted_server()
{
    // Comes before any unit or clip can exist, so no XML document is loaded ahead of the guard.
    guard_xml_producers(start_mlt());
    // MLT unloads its modules at exit; running consumers must be gone by
    // then, and handlers run in reverse order, so this one comes after MLT's.
    std::atexit([] { melted_delete_all_units(); });
    profile = open_unit_profile();
    // Started last, once everything it uses is set up. It is never joined, which works only
    // because the server, and with it the thread object, is never destroyed.
    monitor = std::thread([this] { follow_status(); });
}

// Takes only monitor_mutex, so it can be called while a playlist lock or units_mutex is held.
// Several calls before the monitor wakes lead to a single pass.
void melted_server::status_changed()
{
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the monitor's
        // test of the flag and its wait.
        std::lock_guard<std::mutex> lock(monitor_mutex);
        dirty = true;
    }
    monitor_wake.notify_one();
}

// Statuses are computed here rather than in MLT's event callbacks: those may
// run while the playlist's (non-recursive) lock is held by whoever changed it.
void melted_server::follow_status()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(monitor_mutex);
            // The predicate handles spurious wake-ups and also changes signalled during the last
            // pass, when nobody was waiting.
            monitor_wake.wait(lock, [this] { return dirty; });
            // Cleared before the statuses are read: a change arriving during the pass sets it
            // again and causes another pass. Clearing it afterwards would lose that change.
            dirty = false;
        }
        // monitor_mutex is already released here, so status_changed() never waits for a pass to
        // finish.
        std::lock_guard<std::recursive_mutex> lock(units_mutex);
        for (auto& [index, unit] : units)
            publish(unit);
    }
}

// Callers hold units_mutex, so statuses reach the notifier in the order they were taken, and have
// let go of any playlist_lock first.
void melted_server::publish(melted_unit unit)
{
    mvcp_notifier_put(&status_notifier, unit->status());
}

// The lock covers the lookup only, not later use of the unit; delete_all_units() closes it. find()
// is used because [] would add a null unit for an unknown number.
melted_unit melted_server::get_unit(int index)
{
    std::lock_guard<std::recursive_mutex> lock(units_mutex);
    auto it = units.find(index);
    return it == units.end() ? nullptr : it->second;
}

void melted_server::delete_all_units()
{
    std::lock_guard<std::recursive_mutex> lock(units_mutex);
    for (auto& [index, unit] : units) {
        melted_unit_close(unit);
        // The unit is closed by now, so its last status is built by hand from the map's key.
        mvcp_status_t gone;
        gone.unit = index;
        gone.status = unit_not_loaded;
        mvcp_notifier_put(&status_notifier, gone);
    }
    units.clear();
}

// The order of the checks decides the answer: with no unit 7, "PLAY" gives 402, "PLAY U7" gives
// 403 and "PLOY U7" gives 400. A handler runs only when all of them pass.
mvcp_response melted_server::execute(const std::string& line)
{
    // Lines from scripts and in-process callers do not pass through a line_channel, so the limit
    // is applied here too.
    if (line.size() > max_line_length)
        return out_of_range();
    // One command per line: a line end inside would hide a second one.
    if (line.find_first_of("\r\n") != std::string::npos)
        return unknown_command();
    words w;
    if (!split_words(line, w))
        return out_of_range();
    if (w.empty())
        return unknown_command();
    // Only the command word is folded to upper case; file names and values keep their case.
    std::string name = upper_word(w[0]);
    auto it = std::find_if(std::begin(commands), std::end(commands),
                           [&](const command& c) { return name == c.name; });
    if (it == std::end(commands) || (!it->global && !it->on_unit))
        return unknown_command();
    // Lets handlers read w up to min_words - 1 without a test. Extra words are not refused here.
    if (w.size() < it->min_words)
        return argument_missing();
    // Held until the handler has returned, so commands from different threads run one at a time
    // and handlers may use units and root freely.
    std::lock_guard<std::recursive_mutex> lock(units_mutex);
    if (it->global)
        return (this->*(it->global))(w);
    int index;
    // count() comes first because units[index] would insert a null unit for an unknown number.
    if (!unit_number(w[1], index) || !units.count(index))
        return unit_not_found();
    melted_unit unit = units[index];
    mvcp_response response = (this->*(it->on_unit))(unit, w);
    // Done after failed and read-only commands as well, so handlers need not report changes to
    // their own unit.
    publish(unit);
    return response;
}

// Returns a producer the caller must close, or null. With root "/media", "a/b.mov" becomes
// "/media/a/b.mov", while "/tmp/b.mov" and names with a colon, such as "color:red", pass unchanged
// because MLT reads the latter as service and argument.
mlt_producer melted_server::open_clip(const std::string& resource)
{
    std::string path = resource;
    if (!root.empty() && !path.empty() && path[0] != '/' && path.find(':') == std::string::npos)
        path = root + "/" + path;
    // MLT's loader does not take MLT XML documents here; name their service.
    auto ends_with = [&](const char* suffix) {
        std::string s = suffix;
        // Case matters here, and a name that is nothing but the suffix does not count.
        return path.size() > s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
    };
    const char* service = ends_with(".mlt") || ends_with(".xml") ? "xml" : nullptr;
    return mlt_factory_producer(profile, service, path.c_str());
}

// A signed word counts from the current clip. With 5 clips and clip 2 current, "4" gives 4, "-1"
// gives 1, and "+3" gives 5, which is refused. On failure index keeps its value; an empty playlist
// refuses every word.
bool melted_server::clip_index(melted_unit unit, const std::string& word, int& index)
{
    int count = mlt_playlist_count(unit->playlist());
    int value;
    if (!parse_int(word, value))
        return false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-'))
        value += mlt_playlist_current_clip(unit->playlist());
    if (value < 0 || value >= count)
        return false;
    index = value;
    return true;
}

mvcp_response melted_server::help(const words&)
{
    std::vector<std::string> body;
    for (const auto& c : commands)
        body.push_back(c.help);
    return with_body(body);
}

// Only acknowledges; closing the connection is up to whoever owns it.
mvcp_response melted_server::bye(const words&)
{
    return ok();
}

// Takes the lowest free number: with U0 and U1 present, the new unit is U2.
mvcp_response melted_server::uadd(const words& w)
{
    int index = 0;
    while (units.count(index))
        ++index;
    melted_unit unit = melted_unit_create(this, index, w[1], profile);
    // On refusal the map is unchanged and the number stays free.
    if (!unit)
        return out_of_range();
    units[index] = unit;
    // execute() publishes only for unit commands, so the new unit is announced here.
    publish(unit);
    return with_body({"U" + std::to_string(index)});
}

mvcp_response melted_server::uls(const words&)
{
    std::vector<std::string> body;
    for (const auto& [index, unit] : units)
        body.push_back("U" + std::to_string(index) + " 00 " + unit->consumer_id + " 1");
    return with_body(body);
}

// The folder is not checked for existence. "root=" with nothing after it turns the prefixing of
// relative names off.
mvcp_response melted_server::set(const words& w)
{
    auto eq = w[1].find('=');
    if (eq == std::string::npos || upper_word(w[1].substr(0, eq)) != "ROOT")
        return out_of_range();
    // Only the first '=' divides, so the path may contain more of them.
    root = w[1].substr(eq + 1);
    // "/media//" becomes "/media"; the size test keeps "/" from becoming empty.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return ok();
}

mvcp_response melted_server::get(const words& w)
{
    if (upper_word(w[1]) != "ROOT")
        return out_of_range();
    return single(root);
}

// Relative paths start at root, or at the working directory when none is set. With root "/media",
// "CLS clips" lists "/media/clips" and a plain "CLS" lists "/media".
mvcp_response melted_server::cls(const words& w)
{
    std::string path = w.size() > 1 ? w[1] : "";
    if (path.empty() || path[0] != '/')
        path = (root.empty() ? "." : root) + (path.empty() ? "" : "/" + path);
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return clip_not_found();
    std::vector<std::string> folders, files;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        struct stat info;
        // stat() follows links, so a link to a folder is listed as a folder. An entry that cannot
        // be examined, such as a dangling link, is left out without failing the listing.
        if (name == "." || name == ".." || ::stat((path + "/" + name).c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            folders.push_back(quote_word(name + "/"));
        else
            files.push_back(quote_word(name) + " " + std::to_string(static_cast<long long>(info.st_size)));
    }
    ::closedir(dir);
    // readdir() promises no order. Sorting the two groups apart puts all folders ahead of the
    // files.
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    folders.insert(folders.end(), files.begin(), files.end());
    return with_body(folders);
}

// Each script line goes back through execute() on this thread while units_mutex is held, so other
// threads' commands wait until the script ends.
mvcp_response melted_server::run(const words& w)
{
    std::string path = w[1];
    if (!root.empty() && path[0] != '/')
        path = root + "/" + path;
    return run_script(path, [this](const std::string& line) { return execute(line); });
}

// Only raises the flag that shutdown_requested() returns; units keep running.
mvcp_response melted_server::shutdown_server(const words&)
{
    shutdown = true;
    return ok();
}

// Shared by LOAD, APND and INSERT. A negative where appends. INSERT has its index in w[3], so its
// points start at w[4]; the other two have them at w[3].
mvcp_response melted_server::add_clip(melted_unit unit, const words& w, int where, bool replace)
{
    // The file is followed by [in out], both or neither.
    std::size_t points_at = replace || where < 0 ? 3 : 4;
    int in = -1, out = -1;
    // Without points both stay -1, a value clients may send too. "LOAD U0 a.mov 10" has 4 words,
    // neither 3 nor 5, and is refused.
    if (w.size() > points_at && (w.size() != points_at + 2 || !parse_int(w[points_at], in) ||
                                 !parse_int(w[points_at + 1], out) || in < -1 || out < -1))
        return out_of_range();
    // Opened before the playlist is touched, so a LOAD that fails here leaves the old clips in
    // place, and outside the lock, so the consumer does not wait for the file.
    mlt_producer clip = open_clip(w[2]);
    if (!clip)
        return clip_not_found();
    mlt_playlist pl = unit->playlist();
    int result;
    {
        // Clearing and adding share one lock, so the consumer's thread never meets the empty
        // playlist in between.
        playlist_lock lock(unit);
        if (replace)
            mlt_playlist_clear(pl);
        result = where < 0 ? mlt_playlist_append_io(pl, clip, in, out)
                           : mlt_playlist_insert(pl, clip, where, in, out);
        // The old position belonged to the clips just removed.
        if (replace)
            mlt_producer_seek(unit->producer(), 0);
    }
    // The playlist holds its own reference, so ours is dropped whether or not adding worked.
    mlt_producer_close(clip);
    return result == 0 ? ok() : server_error();
}

mvcp_response melted_server::load(melted_unit unit, const words& w)
{
    return add_clip(unit, w, -1, true);
}

mvcp_response melted_server::apnd(melted_unit unit, const words& w)
{
    return add_clip(unit, w, -1, false);
}

// Without an index the clip goes right after the current one. Unlike clip_index(), the end itself
// is allowed: with 3 clips and clip 1 current, "+1" gives 2, "3" adds at the end and "4" is
// refused.
mvcp_response melted_server::insert(melted_unit unit, const words& w)
{
    int where = mlt_playlist_current_clip(unit->playlist()) + 1;
    if (w.size() > 3) {
        int count = mlt_playlist_count(unit->playlist());
        if (!parse_int(w[3], where))
            return out_of_range();
        if (w[3][0] == '+' || w[3][0] == '-')
            where += mlt_playlist_current_clip(unit->playlist());
        if (where < 0 || where > count)
            return out_of_range();
    }
    return add_clip(unit, w, where, false);
}

mvcp_response melted_server::remove(melted_unit unit, const words& w)
{
    int index = mlt_playlist_current_clip(unit->playlist());
    // A given word must name an existing clip. Without one the current index is used, which may
    // equal the count, as it does for an empty playlist (0 >= 0).
    if (w.size() > 2 ? !clip_index(unit, w[2], index) : index >= mlt_playlist_count(unit->playlist()))
        return out_of_range();
    playlist_lock lock(unit);
    return mlt_playlist_remove(unit->playlist(), index) == 0 ? ok() : server_error();
}

mvcp_response melted_server::clean(melted_unit unit, const words&)
{
    mlt_playlist pl = unit->playlist();
    playlist_lock lock(unit);
    int current = mlt_playlist_current_clip(pl);
    // Going down keeps the indexes still to visit, and current itself, valid: with 4 clips and
    // clip 1 current, 3, 2 and 0 are removed.
    for (int i = mlt_playlist_count(pl) - 1; i >= 0; --i)
        if (i != current)
            mlt_playlist_remove(pl, i);
    return ok();
}

mvcp_response melted_server::wipe(melted_unit unit, const words&)
{
    mlt_playlist pl = unit->playlist();
    playlist_lock lock(unit);
    // Also downwards, so a removal does not shift the clips still to go.
    for (int i = mlt_playlist_current_clip(pl) - 1; i >= 0; --i)
        mlt_playlist_remove(pl, i);
    return ok();
}

mvcp_response melted_server::clear(melted_unit unit, const words&)
{
    playlist_lock lock(unit);
    mlt_playlist_clear(unit->playlist());
    return ok();
}

// Both places must be existing clips, and either may be relative: with 4 clips and clip 2 current,
// "MOVE U0 0 +1" moves clip 0 to 3.
mvcp_response melted_server::move(melted_unit unit, const words& w)
{
    int from, to;
    if (!clip_index(unit, w[2], from) || !clip_index(unit, w[3], to))
        return out_of_range();
    playlist_lock lock(unit);
    return mlt_playlist_move(unit->playlist(), from, to) == 0 ? ok() : server_error();
}

mvcp_response melted_server::play(melted_unit unit, const words& w)
{
    int speed = 1000;
    if (w.size() > 2 && !parse_int(w[2], speed))
        return out_of_range();
    // 1000 is normal speed, 500 gives 0.5 and -2000 gives -2.0. For a running consumer this is all
    // PLAY does.
    mlt_producer_set_speed(unit->producer(), speed / 1000.0);
    mlt_consumer consumer = unit->consumer();
    if (mlt_consumer_is_stopped(consumer)) {
        // MLT's read-ahead waits for "prefill" frames (else "buffer") before the
        // first frame is shown, but keeps only one frame queued once the speed
        // is 0. A pause or the end of the playlist during that first wait left
        // both threads waiting for each other, and the next STOP hung. One
        // frame is always reached.
        mlt_properties_set_int(MLT_CONSUMER_PROPERTIES(consumer), "prefill", 1);
        // Noted before the start, since the value may be 0 without any USET; uset() passes the
        // flag to its value check.
        if (mlt_properties_get_int(MLT_CONSUMER_PROPERTIES(consumer), "real_time") == 0)
            unit->real_time_was_zero = true;
        if (mlt_consumer_start(consumer) != 0)
            return server_error();
    }
    return ok();
}

// The consumer keeps running, unlike after STOP, so a later PLAY only has to change the speed.
mvcp_response melted_server::pause(melted_unit unit, const words&)
{
    mlt_producer pr = unit->producer();
    mlt_producer_set_speed(pr, 0);
    mlt_producer_seek(pr, mlt_producer_position(pr));
    return ok();
}

mvcp_response melted_server::stop(melted_unit unit, const words&)
{
    mlt_producer_set_speed(unit->producer(), 0);
    mlt_consumer_stop(unit->consumer());
    return ok();
}

// A unit at rest jumps to its first frame; a moving one plays backwards at double speed.
mvcp_response melted_server::rew(melted_unit unit, const words&)
{
    mlt_producer pr = unit->producer();
    if (mlt_producer_get_speed(pr) == 0)
        mlt_producer_seek(pr, 0);
    else
        mlt_producer_set_speed(pr, -2.0);
    return ok();
}

// Sets a paused unit moving too, but does not start a stopped consumer.
mvcp_response melted_server::ff(melted_unit unit, const words&)
{
    mlt_producer_set_speed(unit->producer(), 2.0);
    return ok();
}

mvcp_response melted_server::step(melted_unit unit, const words& w)
{
    int frames;
    if (!parse_int(w[2], frames))
        return out_of_range();
    mlt_producer pr = unit->producer();
    mlt_producer_set_speed(pr, 0);
    // Stops at the first frame: from position 5, a step of -10 gives 0. The speed is already 0, so
    // playback does not carry the unit on.
    mlt_producer_seek(pr, std::max<mlt_position>(0, mlt_producer_position(pr) + frames));
    return ok();
}

// The frame counts in the clip's own material, not in the playlist. For a clip starting at
// playlist position 100 with in 20 and 50 frames, frame 30 seeks to 110, 5 to 100 and 500 to 149.
mvcp_response melted_server::go_to(melted_unit unit, const words& w)
{
    int frame, index = mlt_playlist_current_clip(unit->playlist());
    if (!parse_int(w[2], frame) || frame < 0 || (w.size() > 3 && !clip_index(unit, w[3], index)))
        return out_of_range();
    mlt_playlist_clip_info info;
    // Without a clip word, the current clip may not exist, as in an empty playlist; that also ends
    // in 405.
    if (mlt_playlist_get_clip_info(unit->playlist(), &info, index) != 0)
        return out_of_range();
    mlt_producer_seek(unit->producer(), info.start + std::min(std::max(frame - info.frame_in, 0), info.frame_count - 1));
    return ok();
}

// Moves one end and keeps the other as it is: for a clip running from 20 to 69, "SIN U0 30" gives
// 30 to 69 and "SOUT U0 50" gives 20 to 50.
mvcp_response melted_server::set_point(melted_unit unit, const words& w, bool in_point)
{
    int frame, index = mlt_playlist_current_clip(unit->playlist());
    if (!parse_int(w[2], frame) || frame < -1 || (w.size() > 3 && !clip_index(unit, w[3], index)))
        return out_of_range();
    mlt_playlist_clip_info info;
    if (mlt_playlist_get_clip_info(unit->playlist(), &info, index) != 0)
        return out_of_range();
    int in = in_point ? frame : info.frame_in;
    int out = in_point ? info.frame_out : frame;
    playlist_lock lock(unit);
    return mlt_playlist_resize_clip(unit->playlist(), index, in, out) == 0 ? ok() : out_of_range();
}

mvcp_response melted_server::set_in(melted_unit unit, const words& w)
{
    return set_point(unit, w, true);
}

mvcp_response melted_server::set_out(melted_unit unit, const words& w)
{
    return set_point(unit, w, false);
}

mvcp_response melted_server::usta(melted_unit unit, const words&)
{
    return single(mvcp_status_format(unit->status()));
}

mvcp_response melted_server::list(melted_unit unit, const words&)
{
    std::vector<std::string> body;
    mlt_playlist pl = unit->playlist();
    // Held over the whole loop, so the generation and the entries describe the same playlist.
    playlist_lock lock(unit);
    body.push_back(std::to_string(unit->generation.load()));
    for (int i = 0; i < mlt_playlist_count(pl); ++i) {
        mlt_playlist_clip_info info;
        // A skipped clip leaves a gap in the numbering, so e.clip stays the index other commands
        // take.
        if (mlt_playlist_get_clip_info(pl, &info, i) != 0)
            continue;
        mvcp_list_entry_t e;
        e.clip = i;
        e.full = clip_name(info.producer, info.resource);
        e.in = info.frame_in;
        e.out = info.frame_out;
        // length is that of the whole material and frame_count the part in use: in 20 and out 69
        // make 50.
        e.max = info.length;
        e.size = info.frame_count;
        e.fps = info.fps;
        body.push_back(mvcp_list_entry_format(e));
    }
    return with_body(body);
}

// Splits at the first '=', so a value may contain more of them or be empty, but a key may not.
// Nothing is set unless both key and value pass the checks.
mvcp_response melted_server::uset(melted_unit unit, const words& w)
{
    auto eq = w[2].find('=');
    if (eq == std::string::npos || eq == 0)
        return out_of_range();
    std::string key = w[2].substr(0, eq), value = w[2].substr(eq + 1);
    mlt_properties consumer = MLT_CONSUMER_PROPERTIES(unit->consumer());
    if (!consumer_key_settable(consumer, key) || !consumer_value_allowed(key, value, unit->real_time_was_zero))
        return out_of_range();
    mlt_properties_set(consumer, key.c_str(), value.c_str());
    // Read back as a number, so any text MLT reads as 0 counts, not just "0".
    if (key == "real_time" && mlt_properties_get_int(consumer, "real_time") == 0)
        unit->real_time_was_zero = true;
    return ok();
}

// An unset property gives an empty value, not an error.
mvcp_response melted_server::uget(melted_unit unit, const words& w)
{
    const char* value = mlt_properties_get(MLT_CONSUMER_PROPERTIES(unit->consumer()), w[2].c_str());
    return single(value ? value : "");
}

// Copies: the source playlist keeps its clip. A unit cannot be its own target.
mvcp_response melted_server::xfer(melted_unit unit, const words& w)
{
    int target_index;
    if (!unit_number(w[2], target_index) || !units.count(target_index))
        return unit_not_found();
    melted_unit target = units[target_index];
    mlt_playlist pl = unit->playlist();
    int index = mlt_playlist_current_clip(pl);
    mlt_playlist_clip_info info;
    if (target == unit || mlt_playlist_get_clip_info(pl, &info, index) != 0)
        return out_of_range();
    int result;
    {
        // Only the target's playlist changes, so only that one is locked.
        playlist_lock lock(target);
        // info.producer is borrowed from the source playlist, so unlike in add_clip() it is not
        // closed here.
        result = mlt_playlist_append_io(target->playlist(), info.producer, info.frame_in, info.frame_out);
    }
    // execute() publishes only the source unit.
    publish(target);
    return result == 0 ? ok() : server_error();
}

namespace {
// Bound to the one in-process server.
struct local_parser : mvcp_parser_t {
    // There is nothing to connect to, so this just greets; the server starts with the first
    // execute() or notifier() call.
    mvcp_response connect() override { return mvcp_response_status("100 VTR Ready"); }
    mvcp_response execute(const std::string& line) override { return melted_server::instance().execute(line); }
    mvcp_notifier notifier() override { return melted_server::instance().notifier(); }
};
} // namespace

// The caller owns the new parser; creating it starts no server.
mvcp_parser melted_parser_init_local()
{
    return new local_parser;
}

// Neither starts a server (and MLT) in a process that never asked for one.
melted_unit melted_get_unit(int index)
{
    melted_server* server = melted_server::existing();
    return server ? server->get_unit(index) : nullptr;
}

// Also runs from the exit handler. After an earlier call the map is empty, so a repeat does
// nothing.
void melted_delete_all_units()
{
    if (melted_server* server = melted_server::existing())
        server->delete_all_units();
}
