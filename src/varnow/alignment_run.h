#pragma once

#include <ostream>

#include "message_writer.h"
#include "options.h"

namespace varnow {

// Aligns every input track against the base, reports it and writes the
// output tracks. Returns the exit status.
int process_audio(const Options& options, MessageWriter& messages, std::ostream& err);

// Probes the base file (-c). Returns the exit status.
int file_info(const Options& options, MessageWriter& messages, std::ostream& err);

}  // namespace varnow
