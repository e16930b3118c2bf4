#pragma once

#include <framework/mlt.h>

// The playlist's entry a frame was read from: its cut, and the frame's
// position in it. False for a blank, a position past the end, or a
// service that is not a playlist. The playlist is read under its lock (a
// command may be changing it), and the cut comes with a reference of its
// own, to be let go with mlt_producer_close.
struct playlist_cut {
    mlt_producer cut = nullptr;
    int position = 0;
};
bool playlist_cut_at(mlt_service playlist, mlt_position at, playlist_cut& found);
