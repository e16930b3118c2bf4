#pragma once

#include <framework/mlt.h>

// Pictures as a clip's decoder gives them (planar 4:2:0), where nothing
// between the decoder and the window would change them. MLT converts every
// picture to 4:2:2 first, a quarter of a core at 1080p; its scaling,
// letterboxing and deinterlacing work in 4:2:2 only (a 4:2:0 picture came
// through unscaled). So a frame is asked for in 4:2:0 only where it comes
// straight from one file (through playlists and cuts with no filter of
// their own, no tractor), progressive, of the picture's size, shape,
// colours and range: the same picture, without the conversion.
// For each frame read from `playlist`, on the thread that reads frames.
void offer_planar_picture(mlt_frame frame, mlt_service playlist, mlt_profile profile);
