#include "server/melted_unit.h"

#include "guards/consumer_limits.h"
#include "protocol/mvcp_words.h"
#include "server/melted_server.h"
#include "server/mlt_setup.h"
#include "server/sdl_window_consumer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

namespace {

// Called by MLT with the unit that was registered as owner. The generation goes up with each
// change, which lets a client tell that a list it holds is out of date.
void on_playlist_changed(mlt_properties, void* owner, mlt_event_data)
{
    auto unit = static_cast<melted_unit>(owner);
    ++unit->generation;
    unit->server->status_changed();
}

// A shown frame moves the position but leaves the clips alone, so the generation stays.
void on_frame_shown(mlt_properties, void* owner, mlt_event_data)
{
    static_cast<melted_unit>(owner)->server->status_changed();
}

// What a status line says of one clip, in frames; the defaults stand for a clip that could not be
// read.
struct clip_state {
    std::string name;
    int position = 0, in = 0, out = 0, length = 0;
};

clip_state clip_at(mlt_playlist playlist, int index)
{
    clip_state c;
    mlt_playlist_clip_info info;
    if (mlt_playlist_get_clip_info(playlist, &info, index) != 0)
        return c;
    c.name = clip_name(info.producer, info.resource);
    c.in = info.frame_in;
    c.out = info.frame_out;
    c.length = info.length;
    // A clip that is not current counts as standing at its in point; status() replaces this for
    // the current one.
    c.position = info.frame_in;
    return c;
}

// The playlist is shared with the consumer's thread; change it under its lock.
struct playlist_lock {
    mlt_service service;
    explicit playlist_lock(const melted_unit_t& unit) : service(MLT_PLAYLIST_SERVICE(unit.playlist()))
    {
        // Unlocked by the destructor, so early returns such as the full-playlist one in add_clip
        // cannot leave it held.
        mlt_service_lock(service);
    }
    ~playlist_lock() { mlt_service_unlock(service); }
};

} // namespace

namespace {
// Atomic, so it can be changed while commands read it. A lower limit removes no clips; it only
// refuses further ones.
std::atomic<int> clip_limit{default_max_clips_per_playlist};
} // namespace

int max_clips_per_playlist()
{
    return clip_limit.load();
}

void set_max_clips_per_playlist(int limit)
{
    clip_limit = limit;
}

std::string clip_name(mlt_producer clip, const char* resource)
{
    const char* title = clip ? mlt_properties_get(MLT_PRODUCER_PROPERTIES(clip), "title") : nullptr;
    // A non-empty title wins over the resource, and with neither the name is empty. Titles come
    // from the media, so wire_name takes out line ends and quotes.
    return wire_name(title && *title ? title : resource ? resource : "");
}

mlt_playlist melted_unit_t::playlist() const
{
    // Borrowed: the unit's properties own the playlist and close it, so callers must not.
    return static_cast<mlt_playlist>(mlt_properties_get_data(properties, "playlist", nullptr));
}

mlt_consumer melted_unit_t::consumer() const
{
    return static_cast<mlt_consumer>(mlt_properties_get_data(properties, "consumer", nullptr));
}

mvcp_status_t melted_unit_t::status() const
{
    mvcp_status_t s;
    s.unit = index;
    mlt_playlist pl = playlist();
    mlt_producer pr = producer();
    // Held to the end, so that the count, the current clip and the position describe the same
    // playlist.
    mlt_service_lock(MLT_PLAYLIST_SERVICE(pl));
    int count = mlt_playlist_count(pl);
    double speed = mlt_producer_get_speed(pr);
    // The order matters: a stopped consumer is reported as stopped whether or not there are clips,
    // and an empty playlist as not loaded whatever its speed.
    if (mlt_consumer_is_stopped(consumer()))
        s.status = unit_stopped;
    else if (count == 0)
        s.status = unit_not_loaded;
    else if (speed == 0)
        s.status = unit_paused;
    else
        s.status = unit_playing;
    // Normal speed 1.0 becomes 1000 and rewinding at -2.0 becomes -2000. Rounding keeps a product
    // just under a whole number from losing a thousandth.
    s.speed = static_cast<int>(std::lround(speed * 1000));
    s.fps = mlt_producer_get_fps(pr);
    s.generation = generation;
    if (count > 0) {
        // The current clip can lie past the last one, so the index is brought into 0..count-1
        // before it is used. This local hides the member index, the unit's number.
        int index = mlt_playlist_current_clip(pl);
        if (index >= count)
            index = count - 1;
        if (index < 0)
            index = 0;
        clip_state current = clip_at(pl, index);
        int start = mlt_playlist_clip(pl, mlt_whence_relative_start, index);
        // Turns the playlist's position into the clip's own frames: at playlist frame 130, in a
        // clip that starts at 100 with in point 25, the position is 25 + 130 - 100 = 55.
        current.position = current.in + static_cast<int>(mlt_producer_position(pr)) - start;
        // When the last clip is the current one, the tail shares its live position instead of
        // showing the in point.
        clip_state tail = index == count - 1 ? current : clip_at(pl, count - 1);
        s.clip = current.name;
        s.position = current.position;
        s.in = current.in;
        s.out = current.out;
        s.length = current.length;
        s.tail_clip = tail.name;
        s.tail_position = tail.position;
        s.tail_in = tail.in;
        s.tail_out = tail.out;
        s.tail_length = tail.length;
        s.seekable = 1;
        s.clip_index = index;
    }
    mlt_service_unlock(MLT_PLAYLIST_SERVICE(pl));
    return s;
}

melted_unit melted_unit_create(melted_server* server, int index, const std::string& consumer_id, mlt_profile profile)
{
    auto colon = consumer_id.find(':');
    std::string service = consumer_id.substr(0, colon);
    // "sdl:640x480" gives the service "sdl" and the argument "640x480". Without a colon MLT gets a
    // null argument, not an empty one.
    std::string arg = colon == std::string::npos ? "" : consumer_id.substr(colon + 1);
    mlt_consumer consumer =
        mlt_factory_consumer(profile, service.c_str(), colon == std::string::npos ? nullptr : arg.c_str());
    if (!consumer)
        return nullptr;
    mlt_playlist playlist = mlt_playlist_new(profile);
    if (!playlist) {
        // No properties own the consumer yet, so it has to be closed by hand.
        mlt_consumer_close(consumer);
        return nullptr;
    }
    auto unit = new melted_unit_t;
    unit->properties = mlt_properties_new();
    unit->index = index;
    unit->consumer_id = consumer_id;
    unit->profile = profile;
    unit->server = server;
    // With these destructors, closing the properties or replacing an entry releases the playlist
    // and the consumer.
    mlt_properties_set_data(unit->properties, "playlist", playlist, 0, (mlt_destructor)mlt_playlist_close, nullptr);
    mlt_properties_set_data(unit->properties, "consumer", consumer, 0, (mlt_destructor)mlt_consumer_close, nullptr);
    mlt_consumer_connect(consumer, MLT_PLAYLIST_SERVICE(playlist));
    // The unit pointer is what the listeners get and also what melted_unit_close disconnects by,
    // so the unit must outlive both registrations.
    mlt_events_listen(MLT_PLAYLIST_PROPERTIES(playlist), unit, "producer-changed", (mlt_listener)on_playlist_changed);
    mlt_events_listen(MLT_CONSUMER_PROPERTIES(consumer), unit, "consumer-frame-show", (mlt_listener)on_frame_shown);
    return unit;
}

void melted_unit_close(melted_unit unit)
{
    if (!unit)
        return;
    mlt_consumer consumer = unit->consumer();
    mlt_playlist playlist = unit->playlist();
    // Stopped first, so that no frames are being shown while the unit is taken apart.
    mlt_consumer_stop(consumer);
    // The listeners hold a bare pointer to the unit and must be gone before it is deleted.
    mlt_events_disconnect(MLT_CONSUMER_PROPERTIES(consumer), unit);
    mlt_events_disconnect(MLT_PLAYLIST_PROPERTIES(playlist), unit);
    // The consumer goes first: it still refers to the playlist.
    mlt_properties_set_data(unit->properties, "consumer", nullptr, 0, nullptr, nullptr);
    mlt_properties_close(unit->properties);
    delete unit;
}

// Backwards, the window's consumer holds up to a second of pictures read
// ahead of the one shown. Pausing, stepping or turning forwards from there
// starts from the picture a person saw, not from where reading had got to.
void melted_unit_t::settle_after_backwards()
{
    mlt_producer pr = producer();
    if (mlt_producer_get_speed(pr) >= 0)
        return;
    mlt_producer_set_speed(pr, 0);
    // The picture on the screen, taken as the pictures after it are
    // dropped: none of them is drawn in between.
    int shown = -1;
    if (!settle_window_consumer(consumer(), shown))
        return;
    mlt_producer_seek(pr, shown);
    // What was read from the old position meanwhile.
    purge_window_consumer(consumer());
}

bool melted_unit_t::play(double speed)
{
    if (speed >= 0)
        settle_after_backwards();
    mlt_producer_set_speed(producer(), speed);
    wake_window_consumer(consumer());
    mlt_consumer c = consumer();
    if (!mlt_consumer_is_stopped(c))
        return true;
    // MLT's read-ahead waits for "prefill" frames (else "buffer") before the
    // first frame is shown, but keeps only one frame queued once the speed is
    // 0. A pause or the end of the playlist during that first wait left both
    // threads waiting for each other, and the next STOP hung. One frame is
    // always reached.
    mlt_properties_set_int(MLT_CONSUMER_PROPERTIES(c), "prefill", 1);
    if (mlt_properties_get_int(MLT_CONSUMER_PROPERTIES(c), "real_time") == 0)
        real_time_was_zero = true;
    return start_consumer() == 0;
}

int melted_unit_t::start_consumer()
{
    mlt_consumer c = consumer();
    // Kept because the property can be set while the consumer runs; drop_frames_read_ahead needs
    // the value the consumer was started with.
    started_real_time = mlt_properties_get_int(MLT_CONSUMER_PROPERTIES(c), "real_time");
    return mlt_consumer_start(c);
}

// Frames read ahead of the old position would be shown first. MLT's worker
// threads (real_time beyond -1..1) read a frame they have just queued after
// letting go of the queue, so a purge from here could free it under them:
// they keep their frames, and the seek shows a few frames later.
// MLT's purge closes the frames it drops on this thread, and closing one
// can close a clip's decoder under the read-ahead that is decoding or
// opening a clip (a load while playing crashed in libavcodec): the window's
// consumer drops them without closing them here. Another consumer's purge
// at least keeps the read-ahead out of the playlist meanwhile.
void melted_unit_t::drop_frames_read_ahead()
{
    if (std::abs(started_real_time) > 1 || purge_window_consumer(consumer()))
        return;
    playlist_lock lock(*this);
    mlt_consumer_purge(consumer());
}

void melted_unit_t::pause()
{
    settle_after_backwards();
    mlt_producer pr = producer();
    mlt_producer_set_speed(pr, 0);
    mlt_producer_seek(pr, mlt_producer_position(pr));
}

void melted_unit_t::stop()
{
    settle_after_backwards();
    mlt_producer_set_speed(producer(), 0);
    mlt_consumer_stop(consumer());
}

void melted_unit_t::rewind()
{
    mlt_producer pr = producer();
    if (mlt_producer_get_speed(pr) == 0)
        mlt_producer_seek(pr, 0);
    else
        mlt_producer_set_speed(pr, -2.0);
    wake_window_consumer(consumer());
}

void melted_unit_t::fast_forward()
{
    settle_after_backwards();
    mlt_producer_set_speed(producer(), 2.0);
    wake_window_consumer(consumer());
}

void melted_unit_t::step(int frames)
{
    settle_after_backwards();
    mlt_producer pr = producer();
    mlt_producer_set_speed(pr, 0);
    mlt_producer_seek(pr, std::max<mlt_position>(0, mlt_producer_position(pr) + frames));
    drop_frames_read_ahead();
}

bool melted_unit_t::go_to(int frame, int clip)
{
    mlt_playlist_clip_info info;
    if (mlt_playlist_get_clip_info(playlist(), &info, clip) != 0)
        return false;
    // The frame counts from the start of the source, not from the in point. For a clip with in
    // point 25 and 50 frames that starts at playlist frame 100, frame 40 seeks to 115, frame 10 to
    // 100 and frame 500 to 149.
    mlt_producer_seek(producer(), info.start + std::min(std::max(frame - info.frame_in, 0), info.frame_count - 1));
    drop_frames_read_ahead();
    return true;
}

int melted_unit_t::clip_count() const
{
    return mlt_playlist_count(playlist());
}

int melted_unit_t::current_clip() const
{
    return mlt_playlist_current_clip(playlist());
}

// With the profile "auto" the first clip shapes the window: a consumer
// already running is restarted so that it opens at the new size.
bool melted_unit_t::adopt_profile_of(mlt_producer clip)
{
    if (!unit_profile_waits_for_a_clip())
        return false;
    mlt_consumer c = consumer();
    const bool running = !mlt_consumer_is_stopped(c);
    if (running)
        mlt_consumer_stop(c);
    const bool settled = settle_unit_profile(profile, clip);
    if (running)
        start_consumer();
    return settled;
}

bool melted_unit_t::add_clip(mlt_producer clip, int where, bool replace, int in, int out)
{
    // Frames read ahead of the old playlist would be shown first. Dropped
    // before the change, so that the new playlist's first frame is kept.
    if (replace)
        drop_frames_read_ahead();
    mlt_playlist pl = playlist();
    playlist_lock lock(*this);
    if (!replace && mlt_playlist_count(pl) >= max_clips_per_playlist())
        return false;
    if (replace)
        mlt_playlist_clear(pl);
    int result = where < 0 ? mlt_playlist_append_io(pl, clip, in, out) : mlt_playlist_insert(pl, clip, where, in, out);
    if (replace)
        mlt_producer_seek(producer(), 0);
    return result == 0;
}

bool melted_unit_t::remove_clip(int index)
{
    playlist_lock lock(*this);
    return mlt_playlist_remove(playlist(), index) == 0;
}

void melted_unit_t::remove_all_but_current()
{
    mlt_playlist pl = playlist();
    playlist_lock lock(*this);
    int current = mlt_playlist_current_clip(pl);
    // From the end down, so that a removal never shifts a clip still to be visited. With five
    // clips and clip 2 current, 4, 3, 1 and 0 go in that order.
    for (int i = mlt_playlist_count(pl) - 1; i >= 0; --i)
        if (i != current)
            mlt_playlist_remove(pl, i);
}

void melted_unit_t::remove_before_current()
{
    mlt_playlist pl = playlist();
    playlist_lock lock(*this);
    // Also downwards: with clip 3 current, 2, 1 and 0 are removed. Nothing happens when the first
    // clip is current.
    for (int i = mlt_playlist_current_clip(pl) - 1; i >= 0; --i)
        mlt_playlist_remove(pl, i);
}

void melted_unit_t::clear()
{
    playlist_lock lock(*this);
    mlt_playlist_clear(playlist());
}

bool melted_unit_t::move_clip(int from, int to)
{
    playlist_lock lock(*this);
    return mlt_playlist_move(playlist(), from, to) == 0;
}

bool melted_unit_t::set_point(int frame, int clip, bool in_point)
{
    mlt_playlist_clip_info info;
    if (mlt_playlist_get_clip_info(playlist(), &info, clip) != 0)
        return false;
    // The other end keeps its value: on a clip from 25 to 99, SIN 40 gives 40 to 99 and SOUT 80
    // gives 25 to 80.
    int in = in_point ? frame : info.frame_in;
    int out = in_point ? info.frame_out : frame;
    playlist_lock lock(*this);
    return mlt_playlist_resize_clip(playlist(), clip, in, out) == 0;
}

bool melted_unit_t::append_current_clip_to(melted_unit_t& target) const
{
    mlt_playlist_clip_info info;
    if (&target == this || mlt_playlist_get_clip_info(playlist(), &info, current_clip()) != 0)
        return false;
    // It is the target that changes, so its lock is taken and its clips are counted under it; this
    // unit keeps its own clip.
    playlist_lock lock(target);
    return mlt_playlist_count(target.playlist()) < max_clips_per_playlist() &&
           mlt_playlist_append_io(target.playlist(), info.producer, info.frame_in, info.frame_out) == 0;
}

std::vector<mvcp_list_entry> melted_unit_t::entries(int& playlist_generation) const
{
    std::vector<mvcp_list_entry> list;
    mlt_playlist pl = playlist();
    playlist_lock lock(*this);
    // Read under the lock, so that it matches the clips listed below.
    playlist_generation = generation.load();
    for (int i = 0; i < mlt_playlist_count(pl); ++i) {
        mlt_playlist_clip_info info;
        if (mlt_playlist_get_clip_info(pl, &info, i) != 0)
            continue;
        mvcp_list_entry e;
        // The playlist's own index, so numbers stay right for later commands even when a clip
        // without info is skipped.
        e.clip = i;
        e.full = clip_name(info.producer, info.resource);
        e.in = info.frame_in;
        e.out = info.frame_out;
        e.max = info.length;
        e.size = info.frame_count;
        e.fps = info.fps;
        list.push_back(e);
    }
    return list;
}

bool melted_unit_t::play_document(const std::string& document)
{
    mlt_playlist pl = playlist();
    if (!pl)
        return false;
    mlt_producer made = mlt_factory_producer(profile, "xml-string", document.c_str());
    if (made && adopt_profile_of(made)) {
        mlt_producer_close(made);
        made = mlt_factory_producer(profile, "xml-string", document.c_str());
    }
    if (!made)
        return false;
    // Frames read ahead of the old playlist would be shown first. Dropped
    // before the change, so that the new playlist's first frame is kept.
    drop_frames_read_ahead();
    {
        playlist_lock lock(*this);
        mlt_playlist_clear(pl);
        mlt_playlist_append_io(pl, made, -1, -1);
        mlt_producer_seek(MLT_PLAYLIST_PRODUCER(pl), 0);
        mlt_producer_set_speed(MLT_PLAYLIST_PRODUCER(pl), 1.0);
    }
    // The playlist holds its own reference now.
    mlt_producer_close(made);
    return true;
}

bool melted_unit_t::set_consumer_property(const std::string& key, const std::string& value)
{
    mlt_properties c = MLT_CONSUMER_PROPERTIES(consumer());
    // The key and the value must both pass before the consumer is touched; the value check also
    // looks at whether real_time was ever 0.
    if (!consumer_key_settable(c, key) || !consumer_value_allowed(key, value, real_time_was_zero))
        return false;
    mlt_properties_set(c, key.c_str(), value.c_str());
    // Read back as a number, so any text MLT converts to 0 counts, not just "0".
    if (key == "real_time" && mlt_properties_get_int(c, "real_time") == 0)
        real_time_was_zero = true;
    return true;
}

std::string melted_unit_t::consumer_property(const std::string& key) const
{
    const char* value = mlt_properties_get(MLT_CONSUMER_PROPERTIES(consumer()), key.c_str());
    // A property that is not set looks the same as an empty one.
    return value ? value : "";
}
