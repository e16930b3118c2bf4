// Whether a file is a clip, as the console and the video server ask it of
// any file an operator names: FFmpeg's probing, demuxers and stream search.
#include "fuzz_file.h"
#include "media_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_file file(data, size);
    vell::why_not_a_clip(file.path());
    return 0;
}
