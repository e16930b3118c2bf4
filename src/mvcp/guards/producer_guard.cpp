#include "guards/producer_guard.h"

#include "guards/image_size.h"
#include "guards/sandbox.h"
#include "guards/service_bounds.h"
#include "guards/xml_guard.h"

#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Original entry points by kind and service name; written while MLT starts.
using service_key = std::pair<mlt_service_type, std::string>;
std::map<service_key, mlt_register_callback>& originals()
{
    static auto* table = new std::map<service_key, mlt_register_callback>;
    return *table;
}
std::mutex originals_mutex;

mlt_register_callback original_of(mlt_service_type type, const char* id)
{
    std::lock_guard<std::mutex> lock(originals_mutex);
    auto it = originals().find({type, id});
    return it == originals().end() ? nullptr : it->second;
}

bool is_identifier_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == '_';
}

// An existing file that is not a regular one or a folder, or a regular image
// that declares too many pixels. Missing files are left to MLT.
bool refused_file(const char* path)
{
    struct stat info;
    if (::stat(path, &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    if (!S_ISREG(info.st_mode))
        return true;
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    uint64_t pixels = 0;
    bool too_large = declared_image_pixels(fd, pixels) && pixels > max_image_pixels;
    ::close(fd);
    return too_large;
}

// The resource, and what follows each of its leading "service:" prefixes:
// MLT's loader hands a "service:file" resource on whole to other services
// when the named one fails, and they strip the prefix themselves.
bool refused_resource(const char* resource)
{
    const std::string text = resource;
    std::size_t start = 0;
    for (;;) {
        if (refused_file(text.c_str() + start))
            return true;
        std::size_t end = start;
        while (end < text.size() && is_identifier_char(text[end]))
            ++end;
        if (end == start || end >= text.size() || text[end] != ':')
            return false;
        start = end + 1;
    }
}

// What follows the leading "service:" prefixes of a resource.
const char* without_prefixes(const char* resource)
{
    const char* at = resource;
    for (;;) {
        const char* end = at;
        while (*end && is_identifier_char(*end))
            ++end;
        if (end == at || *end != ':' || (end[1] == '/' && end[2] == '/'))
            return at;
        at = end + 1;
    }
}

// Whether a producer's argument names a file: pango's may be markup
// ("+text"); the loader hands "service:argument" on to that service, which
// is checked in turn.
bool names_a_file(const char* id, const char* resource)
{
    const std::string service = id;
    if (!producer_takes_path(id) || (service == "pango" && resource[0] == '+'))
        return false;
    if (service == "loader" || service == "loader-nogl")
        return without_prefixes(resource) == resource;
    return true;
}

// Sandbox mode: services off the allow-list, and files outside the folder.
bool refused_by_sandbox(mlt_service_type type, const char* id, const char* resource)
{
    if (!sandboxed())
        return false;
    bool refused = !sandbox_allows_service(type, id);
    // Pango's argument may be markup ("+text") rather than a file.
    if (!refused && type == mlt_service_producer_type && resource && names_a_file(id, resource)) {
        const char* name = without_prefixes(resource);
        refused = !plain_existing_name(name) || !inside_sandbox(name);
    }
    if (refused)
        note_sandbox_refusal();
    return refused;
}

// MLT's GPU services draw through an OpenGL context that only a GL consumer
// makes; ours never do. Once a document creates the GLSL manager, the loader
// attaches GPU filters to every later clip, and their pictures then run
// through the CPU converters with the wrong sizes (reads past the buffers).
bool needs_opengl(const char* id)
{
    return std::strncmp(id, "glsl.", 5) == 0 || std::strncmp(id, "movit.", 6) == 0;
}

void* guarded_create(mlt_profile profile, mlt_service_type type, const char* id, const void* arg)
{
    mlt_register_callback original = original_of(type, id);
    if (!original || needs_opengl(id))
        return nullptr;
    const std::string service = id;
    const char* resource = type == mlt_service_producer_type ? static_cast<const char*>(arg) : nullptr;
    if (refused_by_sandbox(type, id, resource))
        return nullptr;
    if (type == mlt_service_producer_type) {
        // Every document reaches MLT's loader as checked text.
        if (service == "xml-string")
            return create_guarded_document(original, true, profile, type, id, arg);
        if (service == "xml" || service == "xml-nogl")
            return resource && refused_resource(resource)
                       ? nullptr
                       : create_guarded_document(original_of(type, "xml-string"), false, profile, type, id, arg);
        if (resource && (names_network_resource(resource) || refused_resource(resource)))
            return nullptr;
    }
    void* made = original(profile, type, id, arg);
    bound_service(type, id, made);
    return made;
}

} // namespace

bool names_network_resource(const char* resource)
{
    const std::string text = resource;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < text.size() && is_identifier_char(text[end]))
            ++end;
        if (end == start || end >= text.size() || text[end] != ':')
            return false;
        std::string scheme = text.substr(start, end - start);
        for (char& c : scheme)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (scheme == "pipe" || scheme == "fd" || text.compare(end, 3, "://") == 0)
            return scheme != "file";
        start = end + 1;
    }
}

void guard_producers(mlt_repository repository)
{
    const std::pair<mlt_service_type, mlt_properties> kinds[] = {
        {mlt_service_producer_type, mlt_repository_producers(repository)},
        {mlt_service_filter_type, mlt_repository_filters(repository)},
        {mlt_service_transition_type, mlt_repository_transitions(repository)},
        {mlt_service_link_type, mlt_repository_links(repository)},
    };
    std::lock_guard<std::mutex> lock(originals_mutex);
    for (const auto& [type, services] : kinds) {
        for (int i = 0; services && i < mlt_properties_count(services); ++i) {
            const char* name = mlt_properties_get_name(services, i);
            auto entry = static_cast<mlt_properties>(mlt_properties_get_data(services, name, nullptr));
            if (!name || !entry)
                continue;
            auto symbol = reinterpret_cast<mlt_register_callback>(mlt_properties_get_data(entry, "symbol", nullptr));
            if (!symbol || symbol == guarded_create)
                continue;
            originals()[{type, name}] = symbol;
            // Replacing only the entry point keeps the service's metadata.
            mlt_properties_set_data(entry, "symbol", reinterpret_cast<void*>(guarded_create), 0, nullptr, nullptr);
        }
    }
}
