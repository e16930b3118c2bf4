/*
 * Hands run_script a callback into the virtual execute(), so scripts run over whichever connection
 * the object is.
 */
#include "client/mvcp_parser.h"

#include "protocol/mvcp_script.h"

mvcp_response mvcp_parser::run(const std::string& path)
{
    return run_script(
        path, [this](const std::string& line) { return execute(line); }, true);
}
