#include "guards/xml_guard.h"

#include "guards/sandbox.h"
#include "guards/xml_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Bytes read by the load in progress on this thread; nested documents are
// loaded from inside the outer one's load, on the same thread.
thread_local std::size_t budget_used = 0;
thread_local int load_depth = 0;
// Files being loaded, outermost first, by device and inode: a document that
// names itself, directly or through others, would be loaded for ever.
thread_local std::vector<std::pair<dev_t, ino_t>> files_loading;

struct document_load {
    document_load()
    {
        if (load_depth++ == 0)
            budget_used = 0;
    }
    ~document_load() { --load_depth; }
    document_load(const document_load&) = delete;
    document_load& operator=(const document_load&) = delete;
};

enum class read_result { read, missing, refused };

// Regular files only, opened without blocking (a FIFO's open would wait for
// a writer, a device could be read for ever), within the budget, and none
// that is being loaded already.
read_result read_document(const char* path, std::string& document, std::pair<dev_t, ino_t>& identity)
{
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return read_result::missing;
    struct stat info;
    read_result result = read_result::read;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result = read_result::refused;
    } else if (std::find(files_loading.begin(), files_loading.end(), std::make_pair(info.st_dev, info.st_ino)) !=
               files_loading.end()) {
        result = read_result::refused;
    } else {
        identity = {info.st_dev, info.st_ino};
        char chunk[65536];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0) {
                result = read_result::refused;
                break;
            }
            if (n == 0)
                break;
            budget_used += static_cast<std::size_t>(n);
            if (budget_used > document_budget) {
                result = read_result::refused;
                break;
            }
            document.append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return result;
}

void take_profile_values(mlt_profile to, const mlt_profile from)
{
    to->width = from->width;
    to->height = from->height;
    to->progressive = from->progressive;
    to->sample_aspect_num = from->sample_aspect_num;
    to->sample_aspect_den = from->sample_aspect_den;
    to->display_aspect_num = from->display_aspect_num;
    to->display_aspect_den = from->display_aspect_den;
    to->frame_rate_num = from->frame_rate_num;
    to->frame_rate_den = from->frame_rate_den;
    to->colorspace = from->colorspace;
}

// MLT's XML loader writes a document's <profile> into the profile it is
// given, which is the unit's and its window's: the frames of every clip would
// change shape under a running consumer.
void* create_in_private_profile(mlt_register_callback original, mlt_profile profile, mlt_service_type type,
                                const char* id, const void* arg)
{
    mlt_profile own = profile ? mlt_profile_clone(profile) : nullptr;
    if (!own)
        return original(profile, type, id, arg);
    void* made = original(own, type, id, arg);
    if (!made) {
        mlt_profile_close(own);
        return nullptr;
    }
    take_profile_values(own, profile);
    mlt_properties_set_data(MLT_PRODUCER_PROPERTIES(static_cast<mlt_producer>(made)), "_vell_profile", own, 0,
                            reinterpret_cast<mlt_destructor>(mlt_profile_close), nullptr);
    return made;
}

// The folder a file lies in, absolute, as MLT's loader would take it.
std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (folder[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd))
            folder = std::string(cwd) + "/" + folder;
    }
    return folder;
}

bool is_container(mlt_service service)
{
    const mlt_service_type type = mlt_service_identify(service);
    return type == mlt_service_tractor_type || type == mlt_service_playlist_type ||
           type == mlt_service_multitrack_type;
}

} // namespace

void* create_guarded_document(mlt_register_callback string_loader, bool text, mlt_profile profile,
                              mlt_service_type type, const char* id, const void* arg)
{
    document_load load;
    const char* input = static_cast<const char*>(arg);
    if (!input || !string_loader || load_depth > document_depth_limit)
        return nullptr;
    std::string document;
    std::string root;
    std::string file;
    std::pair<dev_t, ino_t> identity{};
    if (text) {
        document = input;
        budget_used += document.size();
        if (budget_used > document_budget)
            return nullptr;
    } else {
        file = std::strncmp(input, "file://", 7) == 0 ? input + 7 : input;
        if (read_document(file.c_str(), document, identity) != read_result::read)
            return nullptr;
        root = folder_of(file);
    }
    const std::optional<std::string> checked = checked_document(document, text ? nullptr : &root);
    if (!checked)
        return nullptr;
    std::string().swap(document);
    if (!text)
        files_loading.push_back(identity);
    const int refused_before = sandbox_refusals();
    void* made = create_in_private_profile(string_loader, profile, type, "xml-string", checked->c_str());
    if (!text)
        files_loading.pop_back();
    // In sandbox mode a document with any refused part is refused whole,
    // rather than played with stand-ins for what it may not use.
    if (made && sandbox_refusals() != refused_before) {
        mlt_producer_close(static_cast<mlt_producer>(made));
        return nullptr;
    }
    // As MLT's loader marks a playlist, tractor or multitrack read from a
    // file, so that it is listed by the file's name.
    if (made && !text) {
        mlt_properties properties = MLT_PRODUCER_PROPERTIES(static_cast<mlt_producer>(made));
        if (is_container(MLT_PRODUCER_SERVICE(static_cast<mlt_producer>(made)))) {
            mlt_properties_set_int(properties, "_original_type",
                                   mlt_service_identify(MLT_PRODUCER_SERVICE(static_cast<mlt_producer>(made))));
            mlt_properties_set(properties, "_original_resource", mlt_properties_get(properties, "resource"));
            mlt_properties_set(properties, "resource", file.c_str());
            mlt_properties_set(properties, "mlt_service", id);
        }
    }
    return made;
}
