#pragma once

#include "batch_plan.h"

#include <string>
#include <vector>

namespace batch {

// Submits the given units as one Slurm job array (at most
// plan.slurm.max_tasks tasks, each running its share of the units in turn
// through `vell-batch run-task`), recording the job in DIR/slurm/. False
// with `why` when sbatch refuses or cannot be run.
bool submit_to_slurm(const batch_plan& plan, const std::vector<int>& items, const std::string& self,
                     std::string& job_id, std::string& why);

// Waits until the job has left Slurm's queue; false with `why` when squeue
// cannot tell.
bool wait_for_slurm_job(const std::string& job_id, std::string& why);

// The batch's last job while Slurm still has it queued or running, else "".
std::string slurm_job_still_queued(const batch_plan& plan);

// The units of task `task` of submission `submission`; false when there is
// no such task.
bool slurm_task_items(const batch_plan& plan, int submission, int task, std::vector<int>& items);

} // namespace batch
