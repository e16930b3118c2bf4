#pragma once

#include <string_view>

// MLT's XML loader (7.12) frees a producer twice, or reads freed memory, when
// a producer, playlist, tractor, multitrack or chain is defined inside an
// element that cannot hold one (a filter, a transition, a track, another
// producer, ...). A pushed document comes from outside, so it is checked
// before MLT sees it. False also for entity declarations, which could hide
// such markup from this check. Malformed markup is left to MLT to refuse.
bool producers_nested_safely(std::string_view xml);
