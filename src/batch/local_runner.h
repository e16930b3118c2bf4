#pragma once

#include "batch_plan.h"

#include <vector>

namespace batch {

// Runs the given units here, at most plan.jobs at a time.
void run_locally(const batch_plan& plan, const std::vector<int>& units);

} // namespace batch
