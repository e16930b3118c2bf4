#pragma once

#include "batch_plan.h"

namespace batch {

// Settles an item whose tracks were shared into parts, once they have run:
// when every part is done, the item's report is theirs joined, byte for byte
// what one varnow run over all its tracks writes, and its timeline the one
// that report lays out; when a part failed, the item failed as that part
// did; else (a part not run) it has no status. Items of one part are left
// as they are.
void join_parts(const batch_plan& plan, int item);

} // namespace batch
