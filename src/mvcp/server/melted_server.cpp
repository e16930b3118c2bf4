#include "server/melted_server.h"

#include "server/command_table.h"
#include "server/mlt_setup.h"
#include "server/sdl_window_consumer.h"
#include "guards/producer_guard.h"
#include "guards/sandbox.h"
#include "media_check.h"

#include <cstdio>
#include <cstdlib>

namespace {
// Never destroyed: exit handlers may still delete units after static
// destructors have run.
std::atomic<melted_server*> the_server{nullptr};
std::mutex creation;
} // namespace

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

melted_server::melted_server() : monitor([this] { publish_all(); })
{
    mlt_repository repository = start_mlt();
    guard_producers(repository);
    use_sdl_window_consumer(repository);
    // MLT unloads its modules at exit; running consumers must be gone by
    // then, and handlers run in reverse order, so this one comes after MLT's.
    std::atexit([] { melted_delete_all_units(); });
    profile = open_unit_profile();
    // Relative names are read inside the sandbox, not the working folder.
    if (sandboxed())
        root = sandbox_folder();
}

mvcp_response melted_server::execute(const std::string& line)
{
    return run_command_line(*this, line);
}

void melted_server::set_root(const std::string& folder)
{
    root = folder;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
}

std::string melted_server::resolve_path(const std::string& name) const
{
    if (name.empty() || name[0] == '/' || root.empty())
        return name;
    return root + "/" + name;
}

mlt_producer melted_server::open_clip(const std::string& resource)
{
    // "service:argument" resources (color:red, xml:...) are not file names.
    const bool file = resource.find(':') == std::string::npos;
    std::string path = file ? resolve_path(resource) : resource;
    // MLT XML documents are opened by their service, whether or not MLT's
    // loader knows their extension; the document guard stands in front of it.
    auto ends_with = [&](const char* suffix) {
        std::string s = suffix;
        return path.size() > s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
    };
    const char* service = ends_with(".mlt") || ends_with(".xml") ? "xml" : nullptr;
    // MLT would open a damaged or empty file, or a text file, as a
    // ten-minute stand-in card, and a missing one without a word: the reply
    // stays MVCP's, the reason goes to the log.
    if (file && !service) {
        const std::string why = vell::why_not_a_clip(path);
        if (!why.empty()) {
            std::fprintf(stderr, "cannot open the clip %s: %s\n", path.c_str(), why.c_str());
            return nullptr;
        }
    }
    return mlt_factory_producer(profile, service, path.c_str());
}

void melted_server::publish_all()
{
    std::lock_guard<std::recursive_mutex> lock(units_mutex);
    for (auto& [index, unit] : units)
        publish(unit);
}

void melted_server::publish(melted_unit unit)
{
    status_notifier.put(unit->status());
}

melted_unit melted_server::get_unit(int index)
{
    std::lock_guard<std::recursive_mutex> lock(units_mutex);
    auto it = units.find(index);
    return it == units.end() ? nullptr : it->second;
}

std::vector<melted_unit> melted_server::all_units()
{
    std::lock_guard<std::recursive_mutex> lock(units_mutex);
    std::vector<melted_unit> all;
    for (const auto& [index, unit] : units)
        all.push_back(unit);
    return all;
}

melted_unit melted_server::add_unit(const std::string& consumer_id)
{
    std::lock_guard<std::recursive_mutex> lock(units_mutex);
    if (static_cast<int>(units.size()) >= unit_limit.load())
        return nullptr;
    int index = 0;
    while (units.count(index))
        ++index;
    melted_unit unit = melted_unit_create(this, index, consumer_id, profile);
    if (unit) {
        units[index] = unit;
        publish(unit);
    }
    return unit;
}

void melted_server::delete_all_units()
{
    std::lock_guard<std::recursive_mutex> lock(units_mutex);
    for (auto& [index, unit] : units) {
        melted_unit_close(unit);
        mvcp_status_t gone;
        gone.unit = index;
        gone.status = unit_not_loaded;
        status_notifier.put(gone);
    }
    units.clear();
}

// Neither starts a server (and MLT) in a process that never asked for one.
melted_unit melted_get_unit(int index)
{
    melted_server* server = melted_server::existing();
    return server ? server->get_unit(index) : nullptr;
}

void melted_delete_all_units()
{
    if (melted_server* server = melted_server::existing())
        server->delete_all_units();
}
