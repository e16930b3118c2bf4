#pragma once

#include "batch_plan.h"

#include <string>

namespace batch {

enum class item_state { done, failed, not_run };

struct item_status {
    item_state state = item_state::not_run;
    int exit_status = 0; // the program's, or 128 + signal
    std::string reason;  // why it failed, on one line
};

// Runs one unit's program (varnow for a base and its tracks, or its part of
// them; tamsic for a file), its output into the unit's folder, and records
// how it ended. What the program writes is moved into place only once it
// has succeeded; the status is written last, so a unit killed on the way
// has none.
item_status run_unit(const batch_plan& plan, int unit);

// What an item's folder says of it (of an item shared into parts: once its
// parts are joined, see join_parts).
item_status read_item_status(const batch_plan& plan, int item);
// What a unit's folder says of it.
item_status read_unit_status(const batch_plan& plan, int unit);

} // namespace batch
