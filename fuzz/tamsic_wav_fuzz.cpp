// tamsic's WAV reading and slicing on arbitrary bytes.
#include "fuzz_file.h"
#include "moment_analyser.h"
#include "result_writer.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_file file(data, size);
    tamsic::Settings settings;
    // One-second slices keep short inputs interesting; the rate comes from the header.
    settings.slice_seconds = 1;
    settings.top_percent = 50;
    settings.paths = {file.path(), file.path()};
    std::ostringstream out, err;
    tamsic::ResultWriter writer(out);
    tamsic::MomentAnalyser analyser(settings, writer, err);
    int status = writer.finish(analyser.run());
    if (status != tamsic::exit_success && status != tamsic::exit_failure && status != tamsic::exit_not_16_bit)
        __builtin_trap();
    return 0;
}
