/*
 * Finds the playlist entry that covers a position and returns its cut with the offset inside it.
 */
#include "server/playlist_cut.h"

bool playlist_cut_at(mlt_service playlist, mlt_position at, playlist_cut& found)
{
    if (!playlist || mlt_service_identify(playlist) != mlt_service_playlist_type)
        return false;
    auto pl = static_cast<mlt_playlist>(static_cast<mlt_producer>(playlist->child)->child);
    mlt_service_lock(playlist);
    const int index = mlt_playlist_get_clip_index_at(pl, at);
    mlt_playlist_clip_info info;
    // An entry starting at 100 with 50 frames accepts 100 to 149, and 149 gives position 49.
    const bool there = mlt_playlist_get_clip_info(pl, &info, index) == 0 && info.cut &&
                       !mlt_playlist_is_blank(pl, index) && at >= info.start && at < info.start + info.frame_count;
    if (there) {
        // Referenced while the lock is held: once it is released, a command could remove the entry
        // and free its cut.
        mlt_properties_inc_ref(MLT_PRODUCER_PROPERTIES(info.cut));
        found.cut = info.cut;
        found.position = static_cast<int>(at - info.start);
    }
    mlt_service_unlock(playlist);
    return there;
}
