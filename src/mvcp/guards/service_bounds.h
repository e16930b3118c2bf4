#pragma once

#include <framework/mlt.h>

// Allow-listed services that trust their parameters with sizes and
// indexes: MLT 7.12's pango producer draws into a picture of whatever size
// its text, font size and padding make (a NULL one when that is too large,
// and then it crashes), its channelcopy filter writes to whatever channel it
// is told, and its mono filter makes as many channels as it is told. Each such service made is bounded: before every frame
// (pango, mono) or every block of sound (channelcopy) its parameters are brought
// within what it can do, so no document or later change of a property can
// make it crash.
void bound_service(mlt_service_type type, const char* id, void* service);

// The bounds, also for the README's list.
constexpr double pango_largest_size = 1000;     // font size, in pixels
constexpr double pango_largest_pad = 1000;      // padding around the text, in pixels
constexpr double pango_largest_outline = 100;   // outline width, in pixels
constexpr double pango_largest_side = 16000;    // estimated picture width or height, in pixels
constexpr double largest_channels = 64;         // mono's channels, as a consumer's
