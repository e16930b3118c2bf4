#include "xml_guard.h"

#include "sandbox.h"
#include "xml_nesting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Bytes read by the load in progress on this thread; nested documents are
// loaded from inside the outer one's load, on the same thread.
thread_local std::size_t budget_used = 0;
thread_local int load_depth = 0;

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
// a writer, a device could be read for ever), within the budget.
read_result read_document(const char* path, std::string& document)
{
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return read_result::missing;
    struct stat info;
    read_result result = read_result::read;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result = read_result::refused;
    } else {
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

} // namespace

void* create_guarded_document(mlt_register_callback original, bool text, mlt_profile profile, mlt_service_type type,
                              const char* id, const void* arg)
{
    document_load load;
    const char* input = static_cast<const char*>(arg);
    if (input && text) {
        budget_used += std::char_traits<char>::length(input);
        if (budget_used > document_budget || !producers_nested_safely(input))
            return nullptr;
    }
    if (input && !text) {
        std::string document;
        switch (read_document(input, document)) {
        case read_result::missing: // left to MLT, which reports it
            break;
        case read_result::refused:
            return nullptr;
        case read_result::read:
            if (!producers_nested_safely(document))
                return nullptr;
        }
    }
    const int refused_before = sandbox_refusals();
    void* made = create_in_private_profile(original, profile, type, id, arg);
    // In sandbox mode a document with any refused part is refused whole,
    // rather than played with stand-ins for what it may not use.
    if (made && sandbox_refusals() != refused_before) {
        mlt_producer_close(static_cast<mlt_producer>(made));
        return nullptr;
    }
    return made;
}
