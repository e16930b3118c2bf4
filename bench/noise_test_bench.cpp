// Times varnow's test mode on a long base and reports how much of it is
// spent outside libsamplerate (whose resampling the test cannot avoid).
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/resampler.h"
#include "noise_test.h"
#include "options.h"

namespace {

std::size_t count_of(const std::string& text, const std::string& word)
{
    std::size_t count = 0;
    // The search resumes one character after each hit, so overlapping occurrences count too.
    for (std::size_t at = 0; (at = text.find(word, at)) != std::string::npos; ++at)
        ++count;
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: noise_test_bench BASE.wav\n");
        return 2;
    }
    varnow::Options options;
    options.base_filename = argv[1];
    options.base_set = true;
    options.test = true;
    options.verbose = true;
    // hardware_concurrency() may return 0 when the number is unknown; one thread is used then.
    options.num_threads =
        static_cast<int32_t>(std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 1);
    // The report is kept in a string because the figures below are counted from its text; errors
    // still go straight to stderr.
    std::ostringstream out;
    auto begin = std::chrono::steady_clock::now();
    int status = varnow::do_test(options, out, std::cerr);
    double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::string text = out.str();
    // Both counts rest on the wording of do_test's report: if these phrases change there, the
    // figures here change with them.
    const std::size_t trials = count_of(text, "Match "), levels = count_of(text, "Testing with");
    double resampling = varnow::resampling_seconds();
    std::printf("status %d; %s", status, text.substr(text.rfind("Critical")).c_str());
    std::printf("total wall time      %8.2f s\n", total);
    std::printf("levels, trials       %8zu, %zu\n", levels, trials);
    std::printf("per trial            %8.3f s\n", trials ? total / static_cast<double>(trials) : 0.0);
    std::printf("inside libsamplerate %8.2f s\n", resampling);
    // With 10 s in all and 8 s of resampling, the share is 100 * (10 - 8) / 10 = 20 %, within the
    // goal.
    std::printf("share outside it     %8.1f %%   (goal <= 25 %%)\n", 100.0 * (total - resampling) / total);
    return status;
}
