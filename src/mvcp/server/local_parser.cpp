// The parser bound to the one in-process server.
#include "server/melted_server.h"

namespace {
struct local_parser : mvcp_parser_t {
    mvcp_response connect() override { return mvcp_response_status("100 VTR Ready"); }
    mvcp_response execute(const std::string& line) override { return melted_server::instance().execute(line); }
    mvcp_notifier notifier() override { return melted_server::instance().notifier(); }
};
} // namespace

mvcp_parser melted_parser_init_local()
{
    return new local_parser;
}
