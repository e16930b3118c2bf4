#include "guards/service_bounds.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using get_frame_fn = int (*)(mlt_producer, mlt_frame_ptr, int);
using process_fn = mlt_frame (*)(mlt_filter, mlt_frame);

// The largest number written anywhere in a property's value: an animated
// value ("0=10;50=300000") takes each of them in turn.
double largest_number(const char* value)
{
    double largest = 0;
    for (const char* p = value; p && *p;) {
        char* end = nullptr;
        const double number = std::strtod(p, &end);
        if (end != p) {
            largest = std::max(largest, number != number ? 1e300 : number);
            p = end;
        } else {
            ++p;
        }
    }
    return largest;
}

// Keeps a numeric property at or below `largest`, as a plain number.
void at_most(mlt_properties properties, const char* name, double largest)
{
    const char* value = mlt_properties_get(properties, name);
    if (value && largest_number(value) > largest)
        mlt_properties_set_double(properties, name, largest);
}

// Lines of a text and the length of its longest, in characters (UTF-8
// continuation bytes not counted).
void measure(const char* text, long& lines, long& longest)
{
    lines = 1;
    longest = 0;
    long current = 0;
    for (const char* p = text; p && *p; ++p) {
        if (*p == '\n') {
            ++lines;
            current = 0;
        } else if ((static_cast<unsigned char>(*p) & 0xc0) != 0x80) {
            longest = std::max(longest, ++current);
        }
    }
}

int bounded_pango_frame(mlt_producer producer, mlt_frame_ptr frame, int index)
{
    mlt_properties properties = MLT_PRODUCER_PROPERTIES(producer);
    at_most(properties, "size", pango_largest_size);
    at_most(properties, "pad", pango_largest_pad);
    at_most(properties, "outline", pango_largest_outline);
    // A glyph is about as tall as the font size and at most about as wide:
    // the text's picture must stay within the largest side both ways.
    const char* text = mlt_properties_get(properties, "text");
    const char* markup = mlt_properties_get(properties, "markup");
    long lines = 0, longest = 0;
    measure(text && *text ? text : markup, lines, longest);
    const double pad = largest_number(mlt_properties_get(properties, "pad"));
    const double room = std::max(1.0, pango_largest_side - 2 * pad);
    const double size_fits = std::max(1.0, std::min(room / std::max(1L, longest), room / (1.5 * lines)));
    at_most(properties, "size", std::floor(size_fits));
    auto original = reinterpret_cast<get_frame_fn>(mlt_properties_get_data(properties, "_vell_get_frame", nullptr));
    return original ? original(producer, frame, index) : 1;
}

int bounded_channelcopy_audio(mlt_frame frame, void** buffer, mlt_audio_format* format, int* frequency,
                              int* channels, int* samples)
{
    auto filter = static_cast<mlt_filter>(mlt_frame_pop_audio(frame));
    mlt_properties properties = MLT_FILTER_PROPERTIES(filter);
    // The sound reaching the filter has the channels asked for (the
    // loader's normalising filters see to it): copy within them, or not at
    // all.
    const int limit = std::max(1, *channels);
    const int from = mlt_properties_get_int(properties, "from"), to = mlt_properties_get_int(properties, "to");
    if (from < 0 || from >= limit || to < 0 || to >= limit) {
        mlt_properties_set_int(properties, "from", 0);
        mlt_properties_set_int(properties, "to", 0);
    }
    return mlt_frame_get_audio(frame, buffer, format, frequency, channels, samples);
}

mlt_frame bounded_channelcopy_process(mlt_filter filter, mlt_frame frame)
{
    auto original =
        reinterpret_cast<process_fn>(mlt_properties_get_data(MLT_FILTER_PROPERTIES(filter), "_vell_process", nullptr));
    if (original)
        frame = original(filter, frame);
    // Runs before the filter's own sound step, which the original pushed.
    mlt_frame_push_audio(frame, filter);
    mlt_frame_push_audio(frame, reinterpret_cast<void*>(bounded_channelcopy_audio));
    return frame;
}

// The mono filter makes as many channels as told, each as long as the
// frame's sound: a number like 100000 stalls playback and fills memory.
mlt_frame bounded_mono_process(mlt_filter filter, mlt_frame frame)
{
    mlt_properties properties = MLT_FILTER_PROPERTIES(filter);
    const char* channels = mlt_properties_get(properties, "channels");
    if (channels &&
        (largest_number(channels) > largest_channels || mlt_properties_get_int(properties, "channels") < 0))
        mlt_properties_set_int(properties, "channels", 2);
    auto original = reinterpret_cast<process_fn>(mlt_properties_get_data(properties, "_vell_process", nullptr));
    return original ? original(filter, frame) : frame;
}

void wrap_process(mlt_filter filter, process_fn bounded)
{
    if (filter->process == bounded)
        return;
    mlt_properties_set_data(MLT_FILTER_PROPERTIES(filter), "_vell_process", reinterpret_cast<void*>(filter->process), 0,
                            nullptr, nullptr);
    filter->process = bounded;
}

} // namespace

void bound_service(mlt_service_type type, const char* id, void* service)
{
    if (!service || !id)
        return;
    if (type == mlt_service_producer_type && std::strcmp(id, "pango") == 0) {
        auto producer = static_cast<mlt_producer>(service);
        if (producer->get_frame == bounded_pango_frame)
            return;
        mlt_properties_set_data(MLT_PRODUCER_PROPERTIES(producer), "_vell_get_frame",
                                reinterpret_cast<void*>(producer->get_frame), 0, nullptr, nullptr);
        producer->get_frame = bounded_pango_frame;
    } else if (type == mlt_service_filter_type && std::strcmp(id, "channelcopy") == 0) {
        wrap_process(static_cast<mlt_filter>(service), bounded_channelcopy_process);
    } else if (type == mlt_service_filter_type && std::strcmp(id, "mono") == 0) {
        wrap_process(static_cast<mlt_filter>(service), bounded_mono_process);
    }
}
