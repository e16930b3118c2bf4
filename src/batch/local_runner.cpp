/*
 * Runs units on a few threads that draw from one shared atomic counter, so each entry is run once
 * and a thread that finishes early takes the next.
 */
#include "local_runner.h"

#include "item_runner.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace batch {

void run_locally(const batch_plan& plan, const std::vector<int>& units)
{
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i = next++; i < units.size(); i = next++)
            run_unit(plan, units[i]);
    };
    // Includes the calling thread: 4 jobs and 2 units start one extra thread.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(plan.jobs, 1)), units.size());
    std::vector<std::thread> workers;
    for (std::size_t n = 1; n < count; ++n)
        workers.emplace_back(worker);
    worker();
    for (std::thread& t : workers)
        t.join();
}

} // namespace batch
