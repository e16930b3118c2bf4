#pragma once

#include "protocol/mvcp_list.h"
#include "protocol/mvcp_status.h"

#include <framework/mlt.h>

#include <atomic>
#include <string>
#include <vector>

class melted_server;

// A playback unit: an MLT playlist and the consumer that shows it. The first
// member is the unit's MLT properties, which hold the data properties
// "consumer" and "playlist".
// Clips a unit's playlist may hold: each costs memory and LIST lines.
constexpr int default_max_clips_per_playlist = 10000;
int max_clips_per_playlist();
void set_max_clips_per_playlist(int limit);

struct melted_unit_t {
    mlt_properties properties = nullptr;
    int index = 0;
    std::string consumer_id; // as given to UADD: consumer[:arg]
    std::atomic<int> generation{0};
    mlt_profile profile = nullptr;
    melted_server* server = nullptr;
    // Set once the consumer's real_time has been 0, by USET or when PLAY
    // started it (changed by commands only).
    bool real_time_was_zero = false;
    // The consumer's real_time when it last started: MLT reads it only then.
    int started_real_time = 1;

    mlt_playlist playlist() const;
    mlt_consumer consumer() const;
    mlt_producer producer() const { return mlt_playlist_producer(playlist()); }
    // The unit's status as a USTA line gives it. Takes the playlist's lock.
    mvcp_status_t status() const;

    // Transport. `play` starts the consumer if it is stopped; false when it
    // cannot start. Speeds are multiples of normal speed.
    bool play(double speed);
    void pause();
    void stop();
    void rewind();
    void fast_forward();
    void step(int frames);
    // Seeks to `frame` of clip `clip`, kept within the clip; false when
    // there is no such clip.
    bool go_to(int frame, int clip);

    // Playlist edits, each under the playlist's lock; false when MLT refuses.
    int clip_count() const;
    int current_clip() const;
    // With the profile "auto": the first clip given to any unit sets the
    // units' profile (this unit's window reopens at the clip's shape).
    // True when it did: the clip, opened under the old profile, counts its
    // frames at the old rate and shapes its picture for it, and is to be
    // opened again.
    bool adopt_profile_of(mlt_producer clip);
    // Appends (where < 0) or inserts at `where`; `replace` clears the
    // playlist first and goes back to its start. in/out -1: the clip's own.
    // False also when the playlist holds max_clips_per_playlist() clips.
    bool add_clip(mlt_producer clip, int where, bool replace, int in, int out);
    bool remove_clip(int index);
    void remove_all_but_current();
    void remove_before_current();
    void clear();
    bool move_clip(int from, int to);
    // Sets the in (or out) point of clip `clip`; false when there is no such
    // clip or MLT refuses the point.
    bool set_point(int frame, int clip, bool in_point);
    // Appends this unit's current clip, with its in and out points, to
    // `target`, unless `target` is full.
    bool append_current_clip_to(melted_unit_t& target) const;
    // The playlist as LIST shows it, and its generation at that moment.
    std::vector<mvcp_list_entry> entries(int& playlist_generation) const;
    // Replaces the playlist with an MLT XML document, made in the unit's
    // profile, and plays it from its start; false (nothing changed) when MLT
    // cannot load it.
    bool play_document(const std::string& document);

    // Consumer properties as USET and UGET see them; set is false for a key
    // or value that would crash or freeze the consumer.
    bool set_consumer_property(const std::string& key, const std::string& value);
    std::string consumer_property(const std::string& key) const;

private:
    int start_consumer();
    void settle_after_backwards();
    void drop_frames_read_ahead();
};
using melted_unit = melted_unit_t*;

// Makes a unit whose consumer comes from MLT's factory; NULL when MLT cannot make it.
melted_unit melted_unit_create(melted_server* server, int index, const std::string& consumer_id, mlt_profile profile);
// Stops the consumer and frees everything of the unit.
void melted_unit_close(melted_unit unit);
// A clip's name as LIST and USTA show it: its title, else its resource, on one line.
std::string clip_name(mlt_producer clip, const char* resource);
