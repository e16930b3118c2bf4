#pragma once

#include "eventually.h"
#include "client/mvcp_parser.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The response lines of one command; {"<none>"} when there is no response.
std::vector<std::string> lines_of(mvcp_parser& parser, const std::string& command);
// An MLT XML clip of a colour that lasts `frames` frames, written to `path`.
void write_colour_clip(const std::string& path, const std::string& title, int frames);
using testsupport::eventually;
// The command table every server must answer alike, run on a server whose
// only unit is U0 (a "null" consumer, empty playlist). `scratch` is an empty folder.
void check_command_table(mvcp_parser& parser, const std::string& scratch);
// LIST and USTA as typed calls give the records their command lines give;
// a unit that does not exist gives none. Loads clips into U0, then clears it.
void check_typed_calls(mvcp_parser& parser, const std::string& scratch);
// A script that stops at its first error, run by RUN on the server and by
// mvcp_parser::run on the client; both must answer alike.
void check_scripts(mvcp_parser& parser, const std::string& scratch);
