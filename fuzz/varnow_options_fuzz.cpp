// varnow's option parsing on arbitrary argument lists (arguments separated by NUL bytes).
#include "options.h"

#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    varnow::Options options;
    std::ostringstream err;
    if (!varnow::parse_options(args, 4, options, err) || !varnow::validate_options(options, err))
        varnow::usage(err);
    return 0;
}
