#pragma once

#include "run_parts.h"

namespace varnow {

using vell::run_parts;

// Below this many samples (or steps of work) a second thread costs more
// than it saves.
constexpr long long least_shared_work = 1LL << 20;

}  // namespace varnow
