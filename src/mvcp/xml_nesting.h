#pragma once

#include <string_view>

// MLT's XML loader (7.12) frees a producer twice, or reads freed memory, when
// a producer, playlist, tractor, multitrack or chain is defined inside an
// element that cannot hold one (a filter, a transition, a track, another
// producer, ...), or when any of MLT's own elements (mlt, property, filter,
// ...) stands inside a property's value, where it reads freed memory; and
// when an entry or track names a service still being defined around it (the
// service would hold itself, and MLT recurses until the stack overflows).
// False also for entity declarations, which could hide such markup from this
// check. Malformed markup is left to MLT to refuse.
// Documents come from outside (files, pushes), so they are checked before
// MLT's loader sees them.
bool producers_nested_safely(std::string_view xml);
