#pragma once

#include <framework/mlt.h>

#include <string>

// Whether USET may give a consumer property this value. MLT sizes images,
// audio buffers, queues and thread pools from a few consumer properties
// without checking them: negative or huge values crash or freeze the unit.
// Those keys have a range; every other key takes any value. A consumer whose
// real_time has been 0 (`real_time_was_zero`) keeps real_time within -1..1:
// more threads would crash it.
bool consumer_value_allowed(const std::string& key, const std::string& value, bool real_time_was_zero);

// Whether USET may set this key at all. Keys starting with "_" are MLT's own
// (its profile, its event table, ...), and a key holding an object rather
// than text would lose that object: the consumer crashes at its next start.
bool consumer_key_settable(mlt_properties consumer, const std::string& key);
