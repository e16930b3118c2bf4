#pragma once

#include <string>

// Whether USET may give a consumer property this value. MLT sizes images,
// audio buffers, queues and thread pools from a few consumer properties
// without checking them: negative or huge values crash or freeze the unit.
// Those keys have a range; every other key takes any value.
bool consumer_value_allowed(const std::string& key, const std::string& value);
