/*
 * Builds, reports on and tears down a playback unit, an MLT playlist connected to a consumer. Both
 * are stored as data properties of the unit, so the accessors look them up there and releasing the
 * properties frees them. MLT events for playlist changes and shown frames arrive with the unit as
 * their owner and are passed on to the server. status() and melted_unit_play_document() take the
 * same playlist lock, so a status never describes a half-replaced playlist.
 */
#include "melted_unit.h"

#include "melted_server.h"

#include <cmath>

namespace {

void on_playlist_changed(mlt_properties, void* owner, mlt_event_data)
{
    auto unit = static_cast<melted_unit>(owner);
    // Counted before the server is told, so a status taken in response already carries the new
    // generation.
    ++unit->generation;
    unit->server->status_changed();
}

void on_frame_shown(mlt_properties, void* owner, mlt_event_data)
{
    // A shown frame moves the position but not the playlist's content, so the generation stays as
    // it is.
    static_cast<melted_unit>(owner)->server->status_changed();
}

struct clip_state {
    std::string name;
    int position = 0, in = 0, out = 0, length = 0;
};

// When MLT has no information for the index, the result keeps its defaults: an empty name and
// zeros. The position is set to the in point, which is what a clip that is not playing reports;
// status() overwrites it for the current clip.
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
    c.position = info.frame_in;
    return c;
}

} // namespace

std::string clip_name(mlt_producer clip, const char* resource)
{
    const char* title = clip ? mlt_properties_get(MLT_PRODUCER_PROPERTIES(clip), "title") : nullptr;
    // An empty title counts as none. With neither title nor resource the name is "", because a
    // std::string must not be built from a null pointer.
    std::string name = title && *title ? title : resource ? resource : "";
    // A line end or a quote inside the name would break the line it travels in.
    for (char& c : name)
        if (c == '\n' || c == '\r')
            c = ' ';
        else if (c == '"')
            c = '\'';
    return name;
}

// The pointer is borrowed: the properties own the playlist, so callers must not close it. The same
// holds for consumer().
mlt_playlist melted_unit_t::playlist() const
{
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
    // Held until all fields are read, so that the count, the current index and the clip data
    // belong to one state of the playlist.
    mlt_service_lock(MLT_PLAYLIST_SERVICE(pl));
    int count = mlt_playlist_count(pl);
    double speed = mlt_producer_get_speed(pr);
    // The order decides which state wins: a stopped consumer with an empty playlist reports
    // stopped, and an empty playlist reports not loaded whatever its speed.
    if (mlt_consumer_is_stopped(consumer()))
        s.status = unit_stopped;
    else if (count == 0)
        s.status = unit_not_loaded;
    else if (speed == 0)
        s.status = unit_paused;
    else
        s.status = unit_playing;
    // Speed travels in thousandths: 1.0 becomes 1000 and -0.5 becomes -500. Rounding keeps a value
    // just below a whole thousandth from being cut down to the one before.
    s.speed = static_cast<int>(std::lround(speed * 1000));
    s.fps = mlt_producer_get_fps(pr);
    s.generation = generation;
    if (count > 0) {
        int index = mlt_playlist_current_clip(pl);
        // The current index can lie past the last clip, so it is brought into 0..count-1: with 3
        // clips, 3 becomes 2.
        if (index >= count)
            index = count - 1;
        if (index < 0)
            index = 0;
        clip_state current = clip_at(pl, index);
        int start = mlt_playlist_clip(pl, mlt_whence_relative_start, index);
        // The producer's position counts frames of the whole playlist, the reported one frames of
        // the clip's source. With in = 50, a clip starting at playlist frame 200 and a playlist
        // position of 230, this gives 50 + 230 - 200 = 80.
        current.position = current.in + static_cast<int>(mlt_producer_position(pr)) - start;
        // When the last clip is the current one its data is reused, so the tail position follows
        // playback instead of resting at the in point.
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
    // Splits at the first colon only, so "name:a:b" gives the service "name" and the argument
    // "a:b". Without a colon the whole text is the service and the factory gets a null argument
    // rather than an empty one.
    auto colon = consumer_id.find(':');
    std::string service = consumer_id.substr(0, colon);
    std::string arg = colon == std::string::npos ? "" : consumer_id.substr(colon + 1);
    mlt_consumer consumer =
        mlt_factory_consumer(profile, service.c_str(), colon == std::string::npos ? nullptr : arg.c_str());
    if (!consumer)
        return nullptr;
    mlt_playlist playlist = mlt_playlist_new(profile);
    if (!playlist) {
        // The consumer does not belong to any properties yet, so it has to be closed by hand here.
        mlt_consumer_close(consumer);
        return nullptr;
    }
    auto unit = new melted_unit_t;
    unit->properties = mlt_properties_new();
    unit->index = index;
    unit->consumer_id = consumer_id;
    unit->profile = profile;
    unit->server = server;
    // From here on the properties own the playlist and, after the next call, the consumer; the
    // destructors given release them.
    mlt_properties_set_data(unit->properties, "playlist", playlist, 0, (mlt_destructor)mlt_playlist_close, nullptr);
    mlt_properties_set_data(unit->properties, "consumer", consumer, 0, (mlt_destructor)mlt_consumer_close, nullptr);
    mlt_consumer_connect(consumer, MLT_PLAYLIST_SERVICE(playlist));
    mlt_events_listen(MLT_PLAYLIST_PROPERTIES(playlist), unit, "producer-changed", (mlt_listener)on_playlist_changed);
    mlt_events_listen(MLT_CONSUMER_PROPERTIES(consumer), unit, "consumer-frame-show", (mlt_listener)on_frame_shown);
    return unit;
}

bool melted_unit_play_document(melted_unit unit, const std::string& document)
{
    mlt_playlist playlist = unit ? unit->playlist() : nullptr;
    if (!playlist)
        return false;
    // Loaded before the lock is taken and before the playlist is touched, so a document that fails
    // leaves the current playback alone.
    mlt_producer producer = mlt_factory_producer(unit->profile, "xml-string", document.c_str());
    if (!producer)
        return false;
    mlt_service_lock(MLT_PLAYLIST_SERVICE(playlist));
    mlt_playlist_clear(playlist);
    mlt_playlist_append_io(playlist, producer, -1, -1);
    mlt_producer_seek(MLT_PLAYLIST_PRODUCER(playlist), 0);
    // The speed is set explicitly because a paused playlist would otherwise stay at 0 with the new
    // document.
    mlt_producer_set_speed(MLT_PLAYLIST_PRODUCER(playlist), 1.0);
    mlt_service_unlock(MLT_PLAYLIST_SERVICE(playlist));
    // The playlist holds its own reference now.
    mlt_producer_close(producer);
    return true;
}

void melted_unit_close(melted_unit unit)
{
    if (!unit)
        return;
    mlt_consumer consumer = unit->consumer();
    mlt_playlist playlist = unit->playlist();
    // The consumer is stopped before the listeners and the playlist go, as it pulls frames from
    // that playlist while running.
    mlt_consumer_stop(consumer);
    // Both listeners hold the bare unit pointer, so they must be gone before the unit is deleted.
    mlt_events_disconnect(MLT_CONSUMER_PROPERTIES(consumer), unit);
    mlt_events_disconnect(MLT_PLAYLIST_PROPERTIES(playlist), unit);
    // The consumer goes first: it still refers to the playlist.
    mlt_properties_set_data(unit->properties, "consumer", nullptr, 0, nullptr, nullptr);
    // Releases the playlist; the consumer was released when its property was overwritten.
    mlt_properties_close(unit->properties);
    delete unit;
}
