#include "server/mlt_setup.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <mutex>

namespace {

std::string chosen_profile;
// "auto": the units' profile is taken from the first clip they are given.
bool profile_from_first_clip = false;
std::atomic<bool> profile_settled{false};

bool is_regular_file(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string profiles_folder()
{
    if (const char* path = std::getenv("MLT_PROFILES_PATH"))
        return path;
    const char* data = mlt_environment("MLT_DATA");
    return std::string(data ? data : "") + "/profiles";
}

// MLT unloads its modules when the process exits, but a module may have
// started threads that still run its code then (the pango producer's font
// map starts one, and the XML loader makes a pango clip as the stand-in for
// every clip it cannot open): those crash once the code is unmapped. Every
// loaded module is therefore kept until the process itself ends.
void keep_modules_loaded(const char* folder)
{
    DIR* dir = folder ? ::opendir(folder) : nullptr;
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() < 4 || name.compare(name.size() - 3, 3, ".so") != 0)
            continue;
        std::string path = std::string(folder) + "/" + name;
        if (void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
            ::dlclose(handle);
    }
    ::closedir(dir);
}

// Without its data folder MLT has no profiles and no normalising filters:
// frames of another size reach the window unscaled, cropped to its corner.
void warn_if_data_missing()
{
    const char* data = mlt_environment("MLT_DATA");
    std::string loader = std::string(data ? data : "") + "/core/loader.ini";
    if (!data || !is_regular_file(loader))
        std::fprintf(stderr,
                     "warning: MLT's data folder (%s) is missing: clips will not be scaled to the unit's "
                     "profile. Install libmlt-data.\n",
                     data ? data : "not set");
}

} // namespace

mlt_repository start_mlt()
{
    static std::once_flag started;
    mlt_repository repository = mlt_factory_init(nullptr);
    std::call_once(started, [] {
        keep_modules_loaded(mlt_factory_directory());
        warn_if_data_missing();
    });
    return repository;
}

bool melted_set_profile(const std::string& name, std::string& error)
{
    start_mlt();
    if (name == "auto") {
        chosen_profile.clear();
        profile_from_first_clip = true;
        return true;
    }
    profile_from_first_clip = false;
    bool known = name.find('/') != std::string::npos ? is_regular_file(name)
                                                     : !name.empty() && is_regular_file(profiles_folder() + "/" + name);
    if (!known) {
        error = "unknown profile \"" + name + "\" (not in " + profiles_folder() + ", nor a profile file)";
        return false;
    }
    chosen_profile = name;
    return true;
}

mlt_profile open_unit_profile()
{
    mlt_profile profile = mlt_profile_init(chosen_profile.empty() ? nullptr : chosen_profile.c_str());
    // Explicit: MLT's XML loader then leaves it alone instead of adopting a
    // document's <profile>, which would reshape frames under a running window.
    if (profile)
        profile->is_explicit = 1;
    return profile;
}

bool unit_profile_waits_for_a_clip()
{
    return profile_from_first_clip && !profile_settled;
}

bool settle_unit_profile(mlt_profile profile, mlt_producer first_clip)
{
    if (!profile_from_first_clip || !profile || !first_clip || profile_settled.exchange(true))
        return false;
    mlt_profile_from_producer(profile, first_clip);
    return true;
}
