/*
 * Keeps all playback units of a process behind one text entry point. Callers get the server from
 * instance(), pass lines to execute() and follow the results through notifier(). units_mutex
 * covers the units, root and running handlers, while monitor_mutex covers only the dirty flag
 * between status_changed() and the monitor thread.
 */
#pragma once

#include "melted_unit.h"
#include "mvcp_notifier.h"
#include "mvcp_parser.h"
#include "mvcp_response.h"

#include <framework/mlt.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The in-process video server: units on MLT, the command table and the
// notifier that follows every unit's status. One per process.
class melted_server {
public:
    // The first call starts MLT and the monitor thread.
    static melted_server& instance();
    // The server if one has been started, else NULL.
    static melted_server* existing();

    // Runs one command line; never NULL.
    mvcp_response execute(const std::string& line);
    // Points into the server, so the caller must not free it.
    mvcp_notifier notifier() { return &status_notifier; }
    // NULL when no unit has that number.
    melted_unit get_unit(int index);
    void delete_all_units();
    // A unit's playlist or consumer moved on: refresh the notifier soon.
    void status_changed();
    // Needs no lock; once true it stays true.
    bool shutdown_requested() const { return shutdown; }

private:
    melted_server();
    using words = std::vector<std::string>;
    using global_command = mvcp_response (melted_server::*)(const words&);
    using unit_command = mvcp_response (melted_server::*)(melted_unit, const words&);
    // One row of the command table; execute() tries global before on_unit.
    struct command {
        const char* name;
        global_command global;
        unit_command on_unit;
        std::size_t min_words;
        const char* help;
    };
    static const command commands[];

    void follow_status();
    void publish(melted_unit unit);
    mlt_producer open_clip(const std::string& resource);
    // Writes index only on success, so callers can preset a default.
    bool clip_index(melted_unit unit, const std::string& word, int& index);

    mvcp_response help(const words&);
    mvcp_response bye(const words&);
    mvcp_response uadd(const words&);
    mvcp_response uls(const words&);
    mvcp_response set(const words&);
    mvcp_response get(const words&);
    mvcp_response cls(const words&);
    mvcp_response run(const words&);
    mvcp_response shutdown_server(const words&);
    mvcp_response load(melted_unit, const words&);
    mvcp_response apnd(melted_unit, const words&);
    mvcp_response insert(melted_unit, const words&);
    mvcp_response remove(melted_unit, const words&);
    mvcp_response clean(melted_unit, const words&);
    mvcp_response wipe(melted_unit, const words&);
    mvcp_response clear(melted_unit, const words&);
    mvcp_response move(melted_unit, const words&);
    mvcp_response play(melted_unit, const words&);
    mvcp_response pause(melted_unit, const words&);
    mvcp_response stop(melted_unit, const words&);
    mvcp_response rew(melted_unit, const words&);
    mvcp_response ff(melted_unit, const words&);
    mvcp_response step(melted_unit, const words&);
    mvcp_response go_to(melted_unit, const words&);
    mvcp_response set_in(melted_unit, const words&);
    mvcp_response set_out(melted_unit, const words&);
    mvcp_response usta(melted_unit, const words&);
    mvcp_response list(melted_unit, const words&);
    mvcp_response uset(melted_unit, const words&);
    mvcp_response uget(melted_unit, const words&);
    mvcp_response xfer(melted_unit, const words&);
    // w is the whole command, with the file in w[2].
    mvcp_response add_clip(melted_unit unit, const words& w, int where, bool replace);
    mvcp_response set_point(melted_unit unit, const words& w, bool in_point);

    mlt_profile profile;
    std::recursive_mutex units_mutex; // RUN executes commands from inside a command
    // Ordered by number, which is also the order ULS lists; only units that were really created
    // are stored.
    std::map<int, melted_unit> units;
    // Empty means no prefix. Kept without a trailing slash, except for "/" itself.
    std::string root;
    mvcp_notifier_t status_notifier;
    std::atomic<bool> shutdown{false};

    std::mutex monitor_mutex;
    std::condition_variable monitor_wake;
    // Guarded by monitor_mutex; says that something changed, not how often or in which unit.
    bool dirty = false;
    std::thread monitor;
};

mvcp_parser melted_parser_init_local();
melted_unit melted_get_unit(int index);
void melted_delete_all_units();
