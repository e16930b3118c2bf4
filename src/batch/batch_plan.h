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
// units of work: one varnow run per base, one tamsic run per file.
struct batch_plan {
    std::string folder; // absolute work folder
    manifest rows;
    std::vector<std::vector<int>> items; // row indices of each item
    std::string seconds, percent;        // levels: tamsic's arguments
    std::vector<std::string> varnow_options; // align: passed through
    std::string varnow, tamsic;              // the programs run
    slurm_settings slurm;
    int jobs = 1; // local processes
};

// Writes DIR/job.json; false with `why`.
bool save_plan(const batch_plan& plan, std::string& why);
// Reads DIR/job.json; false with `why`.
bool load_plan(const std::string& folder, batch_plan& plan, std::string& why);

// DIR/items/N (N from 1).
std::string item_folder(const batch_plan& plan, int item);

// What `path` holds; empty when it cannot be read.
std::string read_file_whole(const std::string& path);

// Writes `text` to `path` through a temporary file renamed over it, so that
// a reader (or a kill) never sees half of it.
bool write_file_whole(const std::string& path, const std::string& text, std::string& why);

} // namespace batch
