/*
 * Keeps one resolved folder for the whole process and answers which paths, services, consumers and
 * property keys are allowed under it. melted_set_sandbox has to succeed first: while the folder is
 * empty, the path, service and consumer checks let everything through. The key list and the
 * plain-name test do not look at the folder, so their callers decide when they apply.
 */
#include "guards/sandbox.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// Empty means no sandbox; otherwise an absolute path with its links resolved. No lock guards it,
// so set it before other threads run the checks.
std::string folder;
// Counted per thread and not reset here, so a caller compares the count before and after its own
// work on the same thread.
thread_local int refusals = 0;

// Fails when any part of the path is missing, and then leaves `resolved` as it was.
bool real_path(const std::string& path, std::string& resolved)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return false;
    resolved = buffer;
    return true;
}

// Neither writes files nor reaches the network; MLT's loader attaches the
// normalising filters among them to every clip.
const std::set<std::string> producers{"loader", "loader-nogl", "avformat", "avformat-novalidate",
                                      "xml",    "xml-string",  "xml-nogl", "color",
                                      "colour", "noise",       "tone",     "count",
                                      "hold",   "pixbuf",      "qimage",   "pango",
                                      "qtext"};
const std::set<std::string> filters{"deinterlace", "avdeinterlace", "fieldorder",     "crop",         "swscale",
                                    "gtkrescale",  "rescale",       "resize",         "swresample",   "audiochannels",
                                    "resample",    "avcolor_space", "avcolour_space", "imageconvert", "audioconvert",
                                    "brightness",  "gamma",         "greyscale",      "mirror",       "volume",
                                    "mono",        "panner",        "channelcopy",    "audiomap"};
const std::set<std::string> transitions{"mix"};
const std::set<std::string> links{"timeremap"};
// The producers above whose argument names a file. xml-string is left out because its argument is
// the document itself.
const std::set<std::string> path_producers{"loader", "loader-nogl", "avformat", "avformat-novalidate",
                                           "xml",    "xml-nogl",    "pixbuf",   "qimage",
                                           "pango",  "qtext"};

} // namespace

bool melted_set_sandbox(const std::string& wanted, std::string& error)
{
    struct stat info;
    std::string resolved;
    if (!real_path(wanted, resolved) || ::stat(resolved.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "sandbox folder " + wanted + " is not a folder";
        return false;
    }
    // Reached only after every check, so a failed call keeps the previous setting.
    folder = resolved;
    return true;
}

bool sandboxed()
{
    return !folder.empty();
}

const std::string& sandbox_folder()
{
    return folder;
}

bool inside_sandbox(const std::string& path)
{
    if (!sandboxed())
        return true;
    std::string resolved;
    // A name that does not resolve is judged by its parent folder: "new.wav" by ".", "/new.wav" by
    // "/", "/box/new.wav" by "/box". If the parent does not resolve either, the answer is no.
    if (!real_path(path, resolved)) {
        auto slash = path.rfind('/');
        std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        if (!real_path(parent, resolved))
            return false;
    }
    // The added slash stops a shared prefix from matching: with the folder "/box", "/box/a" passes
    // but "/boxes/a" does not.
    return resolved == folder || resolved.compare(0, folder.size() + 1, folder + "/") == 0;
}

bool sandbox_allows_service(mlt_service_type type, const char* id)
{
    if (!sandboxed())
        return true;
    switch (type) {
    case mlt_service_producer_type:
        return producers.count(id) > 0;
    case mlt_service_filter_type:
        return filters.count(id) > 0;
    case mlt_service_transition_type:
        return transitions.count(id) > 0;
    case mlt_service_link_type:
        return links.count(id) > 0;
    // A service type without a list of its own is refused.
    default:
        return false;
    }
}

bool producer_takes_path(const char* id)
{
    return path_producers.count(id) > 0;
}

bool sandbox_allows_consumer(const std::string& service)
{
    return !sandboxed() || service == "sdl2" || service == "sdl2_audio" || service == "null";
}

bool sandbox_allows_consumer_key(const std::string& key)
{
    static const std::set<std::string> keys{
        "volume",      "real_time",    "buffer",         "prefill",           "rescale",
        "progressive", "deinterlacer", "deinterlace_method", "top_field_first", "width",
        "height",      "channels",     "frequency",      "audio_off",         "video_off",
        "audio_buffer", "scrub_audio", "terminate_on_pause", "window_background", "fullscreen", "frame_cache"};
    return keys.count(key) > 0;
}

bool plain_existing_name(const char* name)
{
    struct stat info;
    // These characters can make a name mean more than one file, so they rule it out even when such
    // a file exists: "clip%03d.png" fails. Unlike inside_sandbox, a missing file is not excused by
    // its parent folder.
    return !std::strpbrk(name, "%?|:") && ::stat(name, &info) == 0;
}

void note_sandbox_refusal()
{
    ++refusals;
}

int sandbox_refusals()
{
    return refusals;
}
