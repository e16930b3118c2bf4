#pragma once

#include "mvcp_response.h"

#include <functional>
#include <string>

// Runs the command lines of a script file in order, skipping empty lines and
// lines starting with '#', and stops after the first response outside 2xx.
// The response is "201 OK", then each command line followed by its response
// lines; "404 Failed to locate or open clip" when the file cannot be read.
mvcp_response run_script(const std::string& path, const std::function<mvcp_response(const std::string&)>& execute);
