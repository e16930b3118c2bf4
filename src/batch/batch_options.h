#pragma once

#include "batch_plan.h"

#include <ostream>
#include <string>
#include <vector>

namespace batch {

// What vell-batch's arguments ask for.
enum class batch_command { start, gather, resume, run_task };

struct batch_options {
    batch_command command = batch_command::start;
    batch_mode mode = batch_mode::align;
    // start: the mode, the run's settings and what it passes through, in a
    // plan still without its rows; the manifest and the work folder named.
    batch_plan plan;
    std::string manifest_path, out;
    // gather, resume: the work folder; resume's -j (0: as it was run).
    std::string folder;
    int jobs = 0;
    // start, resume: false for --no-wait.
    bool wait = true;
    // run-task: the work folder is `folder`; the numbers as given, too.
    int submission = 0, task = 0;
    std::string submission_text, task_text;
};

// What the arguments call for: a run, or an answer already given.
enum class batch_start { run, answered };

// Reads the arguments (without the program's name). --help and --version
// are answered on `out` (status 0); a refusal is said on `err` (status 1):
// "vell-batch: WHY" and the usage text. The default -j is the number of
// `hardware_threads`, from 1 to 256.
batch_start parse_batch_options(const std::vector<std::string>& args, unsigned hardware_threads, batch_options& options,
                                std::ostream& out, std::ostream& err, int& status);

// Says `why` as vell-batch refuses its arguments, then the usage text: 1.
int refuse_arguments(const std::string& why, std::ostream& err);

} // namespace batch
