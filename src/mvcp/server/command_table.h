#pragma once

#include "protocol/mvcp_response.h"
#include "server/melted_server.h"

#include <string>

// Runs one MVCP command line on the server: finds the command in the table,
// checks its words, takes the command lock (or lets the command take it)
// and answers.
mvcp_response run_command_line(melted_server& server, const std::string& line);
