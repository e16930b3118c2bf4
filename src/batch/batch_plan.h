#pragma once

#include "batch_manifest.h"

#include <string>
#include <vector>

namespace batch {

// How a batch's work is sent to Slurm: passed to sbatch as given.
struct slurm_settings {
    bool enabled = false;
    int max_tasks = 1000; // array tasks at most; items are shared among them
    std::string partition, account, time;
};

// Everything a batch needs, kept in its work folder (DIR/job.json) so that
// `gather`, `resume` and every Slurm task read the same plan. Items are the
// units of work: one varnow run per base, one tamsic run per file, one
// vell-sync run per shoot.
struct batch_plan {
    std::string folder; // absolute work folder
    manifest rows;
    std::vector<std::vector<int>> items; // row indices of each item
    // How many parts each item's tracks are shared into, each run on its
    // own (so that one recorder's cameras keep several processes or tasks
    // busy): 1 unless there are fewer items than processes or tasks.
    std::vector<int> parts;
    std::string seconds, percent;        // levels: tamsic's arguments
    std::vector<std::string> varnow_options; // align: passed through
    std::vector<std::string> sync_options;   // sync: passed through
    std::string varnow, tamsic, vell_sync;   // the programs run
    slurm_settings slurm;
    int jobs = 1; // local processes
};

// How many shares each item of `items` is split into when `workers` processes or tasks run
// them: while there are fewer parts than workers, the item with the most
// tracks to a part gets one more part (never more parts than tracks).
std::vector<int> share_items(const std::vector<std::vector<int>>& items, int workers);

// The units of work: every part of every item, in item order, each one run
// of a program. An item of one part is one unit.
int unit_count(const batch_plan& plan);
struct work_unit {
    int item = 0;
    int part = 0;          // from 0
    int parts = 1;         // of its item
    std::vector<int> rows; // row indices: its share of the item's, in order
};
work_unit unit_of(const batch_plan& plan, int unit);
// The units of `item`, in order.
std::vector<int> units_of_item(const batch_plan& plan, int item);

// Writes DIR/job.json; false with `why`.
bool save_plan(const batch_plan& plan, std::string& why);
// Reads DIR/job.json; false with `why`.
bool load_plan(const std::string& folder, batch_plan& plan, std::string& why);

// DIR/items/N (N from 1).
std::string item_folder(const batch_plan& plan, int item);
// Where a unit's program writes: its item's folder, or DIR/items/N/parts/K
// (K from 1) for a part of an item shared into several.
std::string unit_folder(const batch_plan& plan, int unit);

// What `path` holds; empty when it cannot be read.
std::string read_file_whole(const std::string& path);

// Writes `text` to `path` through a temporary file renamed over it, so that
// a reader (or a kill) never sees half of it.
bool write_file_whole(const std::string& path, const std::string& text, std::string& why);

} // namespace batch
