#pragma once

#include "protocol/line_channel.h"
#include "client/mvcp_parser.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

// Speaks MVCP over TCP. A second connection in STATUS mode feeds the notifier
// from a background thread; when the server goes, every unit reads as
// disconnected and commands get no response.
// MVCP carries no documents, so a push reaches no unit.
class mvcp_remote_parser : public mvcp_parser {
public:
    mvcp_remote_parser(std::string host, int port);
    ~mvcp_remote_parser() override;

    std::optional<mvcp_response> connect() override;
    std::optional<mvcp_response> execute(const std::string& line) override;
    std::optional<mvcp_status_t> status(int unit) override;
    std::optional<mvcp_list> list(int unit) override;
    push_result push(int, const std::string&) override { return push_result::no_such_unit; }
    mvcp_notifier& notifier() override { return status_notifier; }

private:
    void follow_status(int fd);
    void drop_command_connection();

    std::string host;
    int port;
    std::unique_ptr<line_channel> commands;
    int status_fd = -1;
    std::thread status_thread;
    mvcp_notifier status_notifier;
};

// A TCP connection to host:port with reads that give up after `timeout_seconds`;
// -1 when it cannot be made.
int connect_tcp(const std::string& host, int port, int timeout_seconds);
