#pragma once

#include "message_writer.h"
#include "run_report.h"
#include "terminal_view.h"

namespace varnow {

// Where a run says what happens, handed to each of its stages: the message
// lines (-m), what a person sees on standard error, and the report (its
// --report document), which follows every file read and placed.
struct RunLog {
    MessageWriter& messages;
    TerminalView& terminal;
    RunReport& report;
};

}  // namespace varnow
