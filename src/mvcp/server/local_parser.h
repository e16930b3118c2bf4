#pragma once

#include "client/mvcp_parser.h"

// The parser bound to the one in-process server: the typed calls read the
// units directly.
class local_parser : public mvcp_parser {
public:
    std::optional<mvcp_response> connect() override;
    std::optional<mvcp_response> execute(const std::string& line) override;
    std::optional<mvcp_status_t> status(int unit) override;
    std::optional<mvcp_list> list(int unit) override;
    push_result push(int unit, const std::string& document) override;
    mvcp_notifier& notifier() override;
};
