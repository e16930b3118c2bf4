/*
 * Answers picture requests from memory while a playlist is paused or played backwards, and
 * lengthens the sound of frames shuttled forwards. Offering a frame attaches a request to it and
 * pushes callbacks on its stacks, which MLT runs when the picture or sound is asked for. A missing
 * picture may have the stretch before it decoded and stored, within a byte limit. The mutex guards
 * the stored pictures, their byte count and the limit, but is not held while decoding. Clips are
 * read only on the thread that last offered a frame.
 */
#include "server/frame_cache.h"

#include "server/playlist_cut.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

namespace {

// The request hangs on its frame under this name, so it lives as long as the frame does.
constexpr const char* request_property = "_frame_cache.request";

// A frame read again for the cache gets what the consumer asked of the
// frame it stands for (scaling, deinterlacing, colour), so that its picture
// is the one the frame would have had.
void pass_consumer_requests(mlt_frame from, mlt_frame to)
{
    mlt_properties source = MLT_FRAME_PROPERTIES(from), target = MLT_FRAME_PROPERTIES(to);
    const int count = mlt_properties_count(source);
    for (int i = 0; i < count; ++i) {
        const char* name = mlt_properties_get_name(source, i);
        if (name && std::strncmp(name, "consumer.", 9) == 0)
            mlt_properties_set(target, name, mlt_properties_get_value(source, i));
    }
}

// The cut is read at other positions and put back where the playlist left it.
struct cut_held_still {
    mlt_producer cut;
    mlt_position position;
    double speed;
    explicit cut_held_still(mlt_producer c)
        : cut(c), position(mlt_producer_position(c)), speed(mlt_producer_get_speed(c))
    {
        // Frames are read at normal speed whatever speed the playlist had given the cut.
        mlt_producer_set_speed(cut, 1.0);
    }
    // Runs on every way out of the scope, so an early return also leaves the cut where the
    // playlist expects it.
    ~cut_held_still()
    {
        mlt_producer_seek(cut, position);
        mlt_producer_set_speed(cut, speed);
    }
    // Seeks before each read, so it does not matter where the last read left the cut. The caller
    // closes the frame; null means that none could be read.
    mlt_frame frame_at(int at) const
    {
        mlt_producer_seek(cut, at);
        mlt_frame frame = nullptr;
        if (mlt_service_get_frame(MLT_PRODUCER_SERVICE(cut), &frame, 0) != 0 && frame) {
            mlt_frame_close(frame);
            frame = nullptr;
        }
        return frame;
    }
};

} // namespace

bool frame_cache::key::operator<(const key& o) const
{
    // Format and size are part of the key, so one frame asked for at two sizes is two pictures.
    // Cuts compare by address, which cannot be reused while a stored picture holds a reference.
    return std::tie(cut, frame, format, width, height) < std::tie(o.cut, o.frame, o.format, o.width, o.height);
}

void frame_cache::set_byte_limit(std::size_t bytes_wanted)
{
    std::lock_guard<std::mutex> held(lock);
    // Nothing is dropped at once; a lower limit takes effect when the next picture is stored.
    limit = bytes_wanted;
}

void frame_cache::clear()
{
    std::map<key, std::vector<std::uint8_t>> gone;
    {
        std::lock_guard<std::mutex> held(lock);
        // The pictures are swapped out under the lock and released after it, so closing a producer
        // never runs with the mutex held.
        gone.swap(pictures);
        bytes = 0;
    }
    // Each picture holds its own reference to its cut, hence one close per picture.
    for (auto& [k, image] : gone)
        mlt_producer_close(k.cut);
}

void frame_cache::offer(mlt_frame frame, mlt_service playlist)
{
    // Noted for every frame, since both callbacks compare their thread with it before touching a
    // clip.
    reader = std::this_thread::get_id();
    if (!frame)
        return;
    const double speed = mlt_properties_get_double(MLT_FRAME_PROPERTIES(frame), "_speed");
    const bool shuttling = speed > 1.0 && speed <= 8.0;
    const mlt_position at = mlt_frame_get_position(frame);
    const mlt_position before = last_read;
    // Updated at every speed, so that a pause after playing can tell a step back from a seek.
    last_read = at;
    if (speed > 0.0) {
        // Forwards, frames are decoded in order: nothing is kept.
        clear();
        if (!shuttling)
            return;
    }
    playlist_cut entry;
    if (!playlist_cut_at(playlist, at, entry))
        return;
    // Paused, a stretch is decoded for a step back (a second at most), not
    // for a seek, which shows its frame sooner by decoding only up to it.
    const bool stepped_back = at < before && before - at <= 25;
    // The step is the rounded speed, at least 1: -2.4 gives 2, and a pause gives 1. Paused at 99
    // after 100 counts as a step back; 60 after 100 is 40 frames away and counts as a seek. The
    // request takes over the reference to the cut.
    auto* r = new request{this, entry.cut, entry.position, std::max(1, static_cast<int>(std::lround(std::abs(speed)))),
                          speed < 0.0 || stepped_back};
    mlt_properties_set_data(
        MLT_FRAME_PROPERTIES(frame), request_property, r, 0,
        [](void* data) {
            auto* gone = static_cast<request*>(data);
            mlt_producer_close(gone->cut);
            delete gone;
        },
        nullptr);
    if (shuttling) {
        // The stack gives back the last item first, so the request goes in before the function
        // that will pop it. The picture is left alone when shuttling.
        mlt_frame_push_audio(frame, r);
        mlt_frame_push_audio(frame, reinterpret_cast<void*>(shuttled_sound_of));
        return;
    }
    mlt_frame_push_service(frame, r);
    mlt_frame_push_get_image(frame, image_of);
    if (speed < 0.0) {
        // Backwards, each frame's sound would play forwards: it is silence,
        // and its decoding (a seek back for every frame) is spared.
        mlt_frame_push_audio(frame, reinterpret_cast<void*>(silence_of));
    }
}

int frame_cache::image_of(mlt_frame frame, std::uint8_t** image, mlt_image_format* format, int* width, int* height,
                          int writable)
{
    // Popped even if it goes unused, because the entries below it belong to the next function on
    // the stack.
    auto* r = static_cast<request*>(mlt_frame_pop_service(frame));
    // Without a definite format and size there is no key to look up, and the frame decodes as
    // usual.
    if (r && *format != mlt_image_none && *width > 0 && *height > 0) {
        const key k{r->cut, r->position, *format, *width, *height};
        if (r->cache->serve(k, frame, image))
            return 0;
        // Only the thread that reads frames may read the playlist's clips.
        if (r->may_fill && std::this_thread::get_id() == r->cache->reader) {
            r->cache->fill(*r, frame, *format, *width, *height);
            // Looked up again because filling can fail or find no room; the ordinary decoding
            // below then supplies the picture.
            if (r->cache->serve(k, frame, image))
                return 0;
        }
    }
    return mlt_frame_get_image(frame, image, format, width, height, writable);
}

int frame_cache::silence_of(mlt_frame frame, void** buffer, mlt_audio_format* format, int* frequency, int* channels,
                            int* samples)
{
    if (*format == mlt_audio_none)
        *format = mlt_audio_s16;
    if (*frequency <= 0)
        *frequency = 48000;
    if (*channels <= 0)
        *channels = 2;
    // Only what the caller left open is filled in. At 48000 Hz and 25 frames a second this gives
    // 1920 samples, or 7680 bytes in 16-bit stereo.
    if (*samples <= 0)
        *samples = mlt_audio_calculate_frame_samples(25, *frequency, mlt_frame_get_position(frame));
    const int size = mlt_audio_format_size(*format, *samples, *channels);
    *buffer = mlt_pool_alloc(size);
    std::memset(*buffer, 0, static_cast<std::size_t>(size));
    // The frame now owns the buffer. The audio functions further down its stack are never called,
    // which is what spares the decoding.
    mlt_frame_set_audio(frame, *buffer, *format, size, mlt_pool_release);
    return 0;
}

// A shown frame stands for `step` frames of sound when shuttling: the
// frames it skips are read for their sound only, which follows its own.
int frame_cache::shuttled_sound_of(mlt_frame frame, void** buffer, mlt_audio_format* format, int* frequency,
                                   int* channels, int* samples)
{
    auto* r = static_cast<request*>(mlt_frame_pop_audio(frame));
    const int error = mlt_frame_get_audio(frame, buffer, format, frequency, channels, samples);
    // In these cases the frame keeps its own sound. The three formats listed are interleaved, so
    // sound can be joined end to end; a planar format would need each channel joined separately.
    if (error || !r || !*buffer || *samples <= 0 || r->step < 2 || std::this_thread::get_id() != r->cache->reader ||
        (*format != mlt_audio_s16 && *format != mlt_audio_s32le && *format != mlt_audio_f32le))
        return error;
    const int sample_bytes = mlt_audio_format_size(*format, 1, *channels);
    // Copied because the frame owns the buffer and lets it go when the joined sound is set.
    std::vector<std::uint8_t> all(static_cast<const std::uint8_t*>(*buffer),
                                  static_cast<const std::uint8_t*>(*buffer) + std::size_t(*samples) * sample_bytes);
    const double fps = mlt_producer_get_fps(r->cut);
    const int length = mlt_producer_get_playtime(r->cut);
    {
        cut_held_still held(r->cut);
        // At step 4 from position 100 this adds 101, 102 and 103. It stops at the end of the cut,
        // so the next clip's sound is not drawn in.
        for (int k = 1; k < r->step && r->position + k < length; ++k) {
            mlt_frame skipped = held.frame_at(r->position + k);
            if (!skipped)
                break;
            mlt_audio_format f = *format;
            int hz = *frequency, n_channels = *channels;
            // Worked out for each position, as at fractional frame rates the number of samples
            // varies from frame to frame.
            int n = mlt_audio_calculate_frame_samples(static_cast<float>(fps), hz, r->position + k);
            void* sound = nullptr;
            // The call may change the format, rate or channels it is given. Sound that differs
            // cannot be appended, so the joining ends there with what it has.
            const bool same = mlt_frame_get_audio(skipped, &sound, &f, &hz, &n_channels, &n) == 0 && sound &&
                              f == *format && hz == *frequency && n_channels == *channels && n > 0;
            if (same)
                all.insert(all.end(), static_cast<const std::uint8_t*>(sound),
                           static_cast<const std::uint8_t*>(sound) + std::size_t(n) * sample_bytes);
            mlt_frame_close(skipped);
            if (!same)
                break;
        }
    }
    const int size = static_cast<int>(all.size());
    auto* joined = static_cast<std::uint8_t*>(mlt_pool_alloc(size));
    std::memcpy(joined, all.data(), all.size());
    mlt_frame_set_audio(frame, joined, *format, size, mlt_pool_release);
    *buffer = joined;
    *samples = size / sample_bytes;
    return 0;
}

bool frame_cache::serve(const key& k, mlt_frame frame, std::uint8_t** image)
{
    std::lock_guard<std::mutex> held(lock);
    auto found = pictures.find(k);
    if (found == pictures.end())
        return false;
    const auto size = static_cast<int>(found->second.size());
    // The caller gets a copy, so it may write to the picture, and the stored one may be dropped
    // meanwhile.
    auto* copy = static_cast<std::uint8_t*>(mlt_pool_alloc(size));
    std::memcpy(copy, found->second.data(), found->second.size());
    mlt_frame_set_image(frame, copy, size, mlt_pool_release);
    *image = copy;
    return true;
}

// Decodes forwards the stretch that ends at the asked-for picture, keeping
// every `step`th picture of it: a stretch of up to two seconds, and up to
// half of what the cache may hold.
void frame_cache::fill(const request& r, mlt_frame frame, mlt_image_format wanted, int width, int height)
{
    const std::size_t size = std::size_t(mlt_image_format_size(wanted, width, height, nullptr));
    std::size_t room;
    {
        std::lock_guard<std::mutex> held(lock);
        // With a limit of 512 MB and pictures of 4 MB there is room for 64. The lower bound of 1
        // avoids dividing by zero.
        room = limit / 2 / std::max<std::size_t>(size, 1);
    }
    if (room == 0)
        return;
    const double fps = mlt_producer_get_fps(r.cut);
    // Two seconds are 50 pictures at 25 frames a second; 240 is the ceiling, and an unknown rate
    // counts as 25.
    const int most = static_cast<int>(std::clamp(2.0 * (fps > 0 ? fps : 25.0), 1.0, 240.0));
    const int count = std::min(most, static_cast<int>(std::min<std::size_t>(room, 240)));
    const int first = std::max(0, r.position - (count - 1) * r.step);
    // Shifts the start so that the steps land exactly on the position: for position 7 and step 3,
    // first is 0 and the loop reads 1, 4 and 7.
    const int from = first + (r.position - first) % r.step;
    cut_held_still held(r.cut);
    for (int at = from; at <= r.position; at += r.step) {
        {
            std::lock_guard<std::mutex> lookup(lock);
            // Skipping stored pictures saves decoding and also keeps one from being stored twice,
            // which would count its bytes and its reference twice.
            if (pictures.count(key{r.cut, at, wanted, width, height}))
                continue;
        }
        mlt_frame read = held.frame_at(at);
        if (!read)
            return;
        pass_consumer_requests(frame, read);
        mlt_image_format format = wanted;
        int w = width, h = height;
        std::uint8_t* image = nullptr;
        // MLT may answer in another format or size. Such a picture would not match its key, so it
        // is not stored.
        if (mlt_frame_get_image(read, &image, &format, &w, &h, 0) == 0 && image && format == wanted && w == width &&
            h == height)
            keep(key{r.cut, at, wanted, width, height}, image, size, r.position);
        mlt_frame_close(read);
    }
}

// Makes room by letting go first of other clips' pictures, then of those
// past the position (already shown, backwards), then of the earliest.
void frame_cache::keep(const key& k, const std::uint8_t* image, std::size_t size, int nearest)
{
    std::vector<mlt_producer> let_go;
    {
        std::lock_guard<std::mutex> held(lock);
        if (size > limit)
            return;
        while (bytes + size > limit && !pictures.empty()) {
            auto victim = pictures.begin();
            // The lowest rank goes first. With the position at 100 and frames 98, 103 and 110 of
            // the same cut, 110 goes first, then 103, then 98.
            auto rank = [&](const key& c) {
                if (c.cut != k.cut)
                    return std::make_tuple(0, 0);
                if (c.frame > nearest)
                    return std::make_tuple(1, -c.frame);
                return std::make_tuple(2, c.frame);
            };
            for (auto it = pictures.begin(); it != pictures.end(); ++it)
                if (rank(it->first) < rank(victim->first))
                    victim = it;
            bytes -= victim->second.size();
            // The reference is only noted here and released after the lock, since closing the last
            // one destroys the producer.
            let_go.push_back(victim->first.cut);
            pictures.erase(victim);
        }
        // Taken once for each stored picture and given back on eviction or when everything is
        // cleared.
        mlt_properties_inc_ref(MLT_PRODUCER_PROPERTIES(k.cut));
        pictures[k].assign(image, image + size);
        bytes += size;
    }
    for (mlt_producer cut : let_go)
        mlt_producer_close(cut);
}
