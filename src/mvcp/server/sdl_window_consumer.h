#pragma once

#include <framework/mlt.h>

// The units' "sdl2" consumer: pictures in an SDL2 window, sound through an
// SDL2 audio device, each picture shown when the device plays its sound.
// It answers to MLT's name and properties (volume, audio_off, video_off,
// scrub_audio, audio_buffer, terminate_on_pause, fullscreen, window_width,
// window_height, real_time and the rest of MLT's consumer), and a purge
// drops the pictures and the sound it holds, so that a seek is seen and
// heard at once.

// Puts it in place of MLT's own "sdl2" in the repository.
void use_sdl_window_consumer(mlt_repository repository);

// A purge of the window's consumer that closes no frame on the calling
// thread (MLT's own closes the frames it has read ahead there): the frames
// read before it are dropped, and closed, by the thread that reads frames.
// False when `consumer` is not the window's.
bool purge_window_consumer(mlt_consumer consumer);

// Drops the pictures the window's consumer has read ahead, as a purge does,
// and gives the playlist's position of the one on the screen (or being
// drawn) as it did so. False when `consumer` is not the window's, or
// nothing has been shown.
bool settle_window_consumer(mlt_consumer consumer, int& shown);

// Tells a paused window's consumer, which looks only now and then, that its
// speed or its window has changed. Nothing for another consumer.
void wake_window_consumer(mlt_consumer consumer);
