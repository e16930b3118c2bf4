#pragma once

#include "server/melted_server.h"

#include <string>
#include <vector>

// Commands of the server as a whole: the root folder (SET/GET), CLS, RUN
// and SHUTDOWN. `w` is the command line's words, the command first.
using command_words = std::vector<std::string>;

mvcp_response set_command(melted_server& server, const command_words& w);
mvcp_response get_command(melted_server& server, const command_words& w);
mvcp_response cls_command(melted_server& server, const command_words& w);
mvcp_response run_command(melted_server& server, const command_words& w);
mvcp_response shutdown_command(melted_server& server, const command_words& w);
