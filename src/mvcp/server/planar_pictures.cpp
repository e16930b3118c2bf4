/*
 * Decides frame by frame whether a picture may be delivered in 4:2:0, and hooks the frame's image
 * request where it may. offer_planar_picture has shown_unchanged walk from the playlist through
 * its cuts down to the file; if the walk succeeds, it pushes a profile and a callback on the
 * frame. The callback, planar_image_of, runs when the picture is requested and takes that profile
 * off again. A refusal at any step leaves the frame as it was.
 */
#include "server/planar_pictures.h"

#include "server/playlist_cut.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The filters the loader puts on every clip (scaling, deinterlacing,
// colours, sound); any other may change the picture.
bool only_loader_filters(mlt_service service)
{
    // A filter without "_loader" reads as 0 and disqualifies the service; a service with no
    // filters passes.
    for (int i = 0; mlt_filter filter = mlt_service_filter(service, i); ++i)
        if (!mlt_properties_get_int(MLT_FILTER_PROPERTIES(filter), "_loader"))
            return false;
    return true;
}

bool passes_unchanged(mlt_producer file, mlt_profile profile)
{
    mlt_properties p = MLT_PRODUCER_PROPERTIES(file);
    const char* range = mlt_properties_get(p, "meta.media.color_range");
    const int sar_num = mlt_properties_get_int(p, "meta.media.sample_aspect_num");
    const int sar_den = mlt_properties_get_int(p, "meta.media.sample_aspect_den");
    // A missing or zero aspect counts as square pixels. 16:15 gives 1.067, far enough from 1.0 to
    // fail the 1e-3 tolerance below.
    const double sar = sar_num > 0 && sar_den > 0 ? static_cast<double>(sar_num) / sar_den : 1.0;
    // Progressive is known once a picture has been decoded: the first
    // pictures of a clip go the usual way.
    return mlt_properties_get_int(p, "meta.media.progressive") == 1 &&
           mlt_properties_get_int(p, "meta.media.width") == profile->width &&
           mlt_properties_get_int(p, "meta.media.height") == profile->height &&
           std::abs(sar - mlt_profile_sar(profile)) < 1e-3 &&
           mlt_properties_get_int(p, "meta.media.colorspace") == profile->colorspace && range &&
           std::strcmp(range, "mpeg") == 0;
}

// Whether the frame at `position` of `service` is one file's picture that
// nothing on the way changes, and that file's passes unchanged.
bool shown_unchanged(mlt_service service, mlt_position position, mlt_profile profile, int depth = 0)
{
    // The depth limit ends the walk on deeply nested playlists, whose frames then keep the usual
    // 4:2:2 path.
    if (!service || depth > 16 || !only_loader_filters(service))
        return false;
    switch (mlt_service_identify(service)) {
    case mlt_service_playlist_type: {
        playlist_cut entry;
        if (!playlist_cut_at(service, position, entry))
            return false;
        // The position is rebased at each level: with an entry starting at 100, frame 110 is 10 in
        // the cut, and a cut whose in point is 50 makes that 60 in its parent.
        const bool unchanged = shown_unchanged(MLT_PRODUCER_SERVICE(entry.cut), entry.position, profile, depth + 1);
        // Released only now, because the walk above still reads the cut.
        mlt_producer_close(entry.cut);
        return unchanged;
    }
    case mlt_service_producer_type: {
        auto producer = static_cast<mlt_producer>(service->child);
        if (mlt_producer_is_cut(producer))
            return shown_unchanged(MLT_PRODUCER_SERVICE(mlt_producer_cut_parent(producer)),
                                   position + mlt_producer_get_in(producer), profile, depth + 1);
        const char* kind = mlt_properties_get(MLT_PRODUCER_PROPERTIES(producer), "mlt_service");
        return kind && std::strncmp(kind, "avformat", 8) == 0 && passes_unchanged(producer, profile);
    }
    default:
        return false;
    }
}

int planar_image_of(mlt_frame frame, std::uint8_t** image, mlt_image_format* format, int* width, int* height,
                    int writable)
{
    // Popped before any return, so that the entries beneath it on the frame's stack are found by
    // the handlers they belong to.
    auto profile = static_cast<mlt_profile>(mlt_frame_pop_service(frame));
    if (*format != mlt_image_yuv422 || !profile || *width != profile->width || *height != profile->height)
        return mlt_frame_get_image(frame, image, format, width, height, writable);
    mlt_image_format planar = mlt_image_yuv420p;
    int w = *width, h = *height;
    const int error = mlt_frame_get_image(frame, image, &planar, &w, &h, writable);
    // Something on the way chose another format after all: 4:2:2, as asked.
    if (error == 0 && planar != mlt_image_yuv420p && planar != mlt_image_yuv422 && frame->convert_image &&
        frame->convert_image(frame, image, &planar, mlt_image_yuv422) == 0)
        mlt_properties_set_int(MLT_FRAME_PROPERTIES(frame), "format", planar);
    *format = planar;
    *width = w;
    *height = h;
    return error;
}

} // namespace

void offer_planar_picture(mlt_frame frame, mlt_service playlist, mlt_profile profile)
{
    if (!frame || !profile)
        return;
    if (!shown_unchanged(playlist, mlt_frame_get_position(frame), profile))
        return;
    // Both pushes go on one stack: the callback must be on top, with its profile directly beneath
    // for it to pop.
    mlt_frame_push_service(frame, profile);
    mlt_frame_push_get_image(frame, planar_image_of);
}
