#include "xml_guard.h"

#include "xml_nesting.h"

#include <cstring>
#include <fstream>
#include <string>

namespace {

struct guarded_service {
    const char* name;
    bool text; // the argument is the document itself, not a file name
    mlt_register_callback original;
};

guarded_service services[] = {{"xml", false, nullptr}, {"xml-string", true, nullptr}, {"xml-nogl", false, nullptr}};

// Far beyond any edit document; also ends reading a device such as /dev/zero.
constexpr std::size_t max_document_size = 64 * 1024 * 1024;

enum class read_result { read, unreadable, too_long };

read_result read_document(const char* path, std::string& document)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return read_result::unreadable;
    char chunk[65536];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        document.append(chunk, static_cast<std::size_t>(file.gcount()));
        if (document.size() > max_document_size)
            return read_result::too_long;
    }
    return file.bad() || (document.empty() && !file.eof()) ? read_result::unreadable : read_result::read;
}

// MLT's XML loader writes a document's <profile> into the profile it is
// given, which is the unit's and its window's: the frames of every clip would
// change shape under a running consumer. The loader gets a private copy,
// which takes the unit's values again once the document is loaded, so the
// document's clips are scaled into the unit's profile like any other clip.
void* create_in_private_profile(const guarded_service& s, mlt_profile profile, mlt_service_type type, const char* id,
                                const void* arg)
{
    mlt_profile own = profile ? mlt_profile_clone(profile) : nullptr;
    if (!own)
        return s.original(profile, type, id, arg);
    void* made = s.original(own, type, id, arg);
    if (!made) {
        mlt_profile_close(own);
        return nullptr;
    }
    own->width = profile->width;
    own->height = profile->height;
    own->progressive = profile->progressive;
    own->sample_aspect_num = profile->sample_aspect_num;
    own->sample_aspect_den = profile->sample_aspect_den;
    own->display_aspect_num = profile->display_aspect_num;
    own->display_aspect_den = profile->display_aspect_den;
    own->frame_rate_num = profile->frame_rate_num;
    own->frame_rate_den = profile->frame_rate_den;
    own->colorspace = profile->colorspace;
    mlt_properties_set_data(MLT_PRODUCER_PROPERTIES(static_cast<mlt_producer>(made)), "_vell_profile", own, 0,
                            reinterpret_cast<mlt_destructor>(mlt_profile_close), nullptr);
    return made;
}

void* guarded_create(mlt_profile profile, mlt_service_type type, const char* id, const void* arg)
{
    for (const guarded_service& s : services) {
        if (std::strcmp(id, s.name) != 0 || !s.original)
            continue;
        const char* input = static_cast<const char*>(arg);
        if (input && s.text && !producers_nested_safely(input))
            return nullptr;
        if (input && !s.text) {
            std::string document;
            switch (read_document(input, document)) {
            case read_result::unreadable: // left to MLT, which reports it
                break;
            case read_result::too_long:
                return nullptr;
            case read_result::read:
                if (!producers_nested_safely(document))
                    return nullptr;
            }
        }
        return create_in_private_profile(s, profile, type, id, arg);
    }
    return nullptr;
}

} // namespace

void guard_xml_producers(mlt_repository repository)
{
    mlt_properties producers = mlt_repository_producers(repository);
    for (guarded_service& s : services) {
        auto entry = static_cast<mlt_properties>(mlt_properties_get_data(producers, s.name, nullptr));
        if (!entry)
            continue;
        auto symbol = reinterpret_cast<mlt_register_callback>(mlt_properties_get_data(entry, "symbol", nullptr));
        if (!symbol || symbol == guarded_create)
            continue;
        s.original = symbol;
        // Replacing only the entry point keeps the service's metadata.
        mlt_properties_set_data(entry, "symbol", reinterpret_cast<void*>(guarded_create), 0, nullptr, nullptr);
    }
}
