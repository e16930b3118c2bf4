#pragma once

#include "server/melted_unit.h"
#include "protocol/mvcp_notifier.h"
#include "protocol/mvcp_response.h"
#include "server/status_monitor.h"

#include <framework/mlt.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The in-process video server: MLT started once, the units by number, the
// folder relative clip names are read from, and the notifier that follows
// every unit's status. One per process. Its commands are in command_table.cpp
// (per unit) and server_commands.cpp (the server as a whole).
class melted_server {
public:
    static melted_server& instance();
    // The server if one has been started, else NULL.
    static melted_server* existing();

    // Runs one command line.
    mvcp_response execute(const std::string& line);
    mvcp_notifier& notifier() { return status_notifier; }
    melted_unit get_unit(int index);
    void delete_all_units();
    // A unit's playlist or consumer moved on: refresh the notifier soon.
    void status_changed() { monitor.changed(); }
    bool shutdown_requested() const { return shutdown; }

    // What the commands use; they run under command_lock(), which RUN takes
    // again for the lines of its script.
    std::recursive_mutex& command_lock() { return units_mutex; }
    // A new unit with the lowest free number; NULL when MLT cannot make its
    // consumer, or when the server has max_units() units already.
    melted_unit add_unit(const std::string& consumer_id);
    // Every unit holds a consumer and its threads: a client must not make
    // them without end.
    static constexpr int default_max_units = 16;
    int max_units() const { return unit_limit.load(); }
    void set_max_units(int limit) { unit_limit = limit; }
    std::vector<melted_unit> all_units();
    // Puts a unit's current status into the notifier.
    void publish(melted_unit unit);
    void request_shutdown() { shutdown = true; }

    // The folder relative names are read from ("" is the working folder).
    void set_root(const std::string& folder);
    const std::string& root_folder() const { return root; }
    // A name as a path: absolute and empty names as they are, others inside
    // the root when one is set.
    std::string resolve_path(const std::string& name) const;
    // A clip from a file name (resolved) or a "service:argument" resource.
    mlt_producer open_clip(const std::string& resource);

private:
    melted_server();
    void publish_all();

    mlt_profile profile;
    std::atomic<int> unit_limit{default_max_units};
    std::recursive_mutex units_mutex;
    std::map<int, melted_unit> units;
    std::string root;
    mvcp_notifier status_notifier;
    std::atomic<bool> shutdown{false};
    status_monitor monitor;
};

melted_unit melted_get_unit(int index);
void melted_delete_all_units();
