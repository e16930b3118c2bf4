#include "fft_threads.h"

#include <fftw3.h>
#include <pthread.h>

#include <cstddef>
#include <mutex>
#include <vector>

namespace varnow {

namespace {

// Enough for FFTW's parts (their buffers on the stack are 64 KiB at most),
// and an eighth of the address space a default thread takes: under an
// address-space limit, eight of those would leave the transforms none.
constexpr std::size_t helper_stack_bytes = 1u << 20;

struct Job {
    void* (*work)(char*);
    char* data;
};

void* run_job(void* job) {
    const Job* j = static_cast<const Job*>(job);
    return j->work(j->data);
}

// FFTW's parallel loop: job i is work(jobdata + i * size); the jobs are
// independent, so any of them may run on the caller.
void run_jobs(void* (*work)(char*), char* jobdata, std::size_t size, int jobs, void*) {
    if (jobs <= 0) return;
    std::vector<Job> all(static_cast<std::size_t>(jobs));
    for (int i = 0; i < jobs; ++i)
        all[static_cast<std::size_t>(i)] = {work, jobdata + static_cast<std::size_t>(i) * size};
    std::vector<pthread_t> helpers;
    helpers.reserve(all.size());
    pthread_attr_t attributes;
    const bool sized = pthread_attr_init(&attributes) == 0;
    if (sized) pthread_attr_setstacksize(&attributes, helper_stack_bytes);
    int next = 1;
    for (; next < jobs; ++next) {
        pthread_t helper;
        if (pthread_create(&helper, sized ? &attributes : nullptr, run_job, &all[static_cast<std::size_t>(next)]) != 0)
            break;
        helpers.push_back(helper);
    }
    if (sized) pthread_attr_destroy(&attributes);
    for (; next < jobs; ++next) run_job(&all[static_cast<std::size_t>(next)]);
    run_job(&all[0]);
    for (pthread_t helper : helpers) pthread_join(helper, nullptr);
}

}  // namespace

void install_fft_threads() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        fftwf_init_threads();
        fftwf_threads_set_callback(run_jobs, nullptr);
        // Engines on several threads plan their transforms at once.
        fftwf_make_planner_thread_safe();
    });
}

}  // namespace varnow
