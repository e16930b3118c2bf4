#pragma once

#include "mvcp_status.h"

#include <framework/mlt.h>

#include <atomic>
#include <string>

class melted_server;

// A playback unit: an MLT playlist and the consumer that shows it. The first
// member is the unit's MLT properties, which hold the data properties
// "consumer" and "playlist".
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

    mlt_playlist playlist() const;
    mlt_consumer consumer() const;
    mlt_producer producer() const { return mlt_playlist_producer(playlist()); }
    // The unit's status as a USTA line gives it. Takes the playlist's lock.
    mvcp_status_t status() const;
};
using melted_unit = melted_unit_t*;

// Makes a unit whose consumer comes from MLT's factory; NULL when MLT cannot make it.
melted_unit melted_unit_create(melted_server* server, int index, const std::string& consumer_id, mlt_profile profile);
// Replaces the unit's playlist with an MLT XML document, made in the unit's
// profile, and plays it from its start; false (nothing changed) when MLT
// cannot load it.
bool melted_unit_play_document(melted_unit unit, const std::string& document);
// Stops the consumer and frees everything of the unit.
void melted_unit_close(melted_unit unit);
// A clip's name as LIST and USTA show it: its title, else its resource, on one line.
std::string clip_name(mlt_producer clip, const char* resource);
