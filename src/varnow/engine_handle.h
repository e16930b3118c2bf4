#pragma once

#include <memory>

#include "engine/varnow.h"
#include "options.h"

namespace varnow {

struct EngineDeleter {
    void operator()(varnow_t* v) const { varnow_destroy(v); }
};
using Engine = std::unique_ptr<varnow_t, EngineDeleter>;

// An engine with the working rate, threads and converter of the options.
inline Engine make_engine(const Options& options) {
    Engine engine(varnow_create(options.sample_rate, options.num_threads));
    varnow_set_resampling_quality(engine.get(), options.src_converter);
    varnow_set_find_occurrences(engine.get(), options.all_matches ? 1 : 0);
    return engine;
}

}  // namespace varnow
