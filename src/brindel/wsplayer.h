#pragma once

#include "client/mvcp_parser.h"
#include "status_backlog.h"
#include "wsrpc.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The player: answers the controlling application's requests with MVCP
// commands and playlist pushes on unit 0, and reports unit 0's status.
class wsplayer : public wsrpc {
public:
    wsplayer();
    ~wsplayer() override;

    // The parser takes commands once it is connected; the player's requests
    // reach it only from then on. Returns the parser it replaces.
    std::unique_ptr<mvcp_parser> set_parser(std::unique_ptr<mvcp_parser> parser);
    // The notifier of the parser set; there must be one.
    mvcp_notifier& notifier();
    bool is_running() const { return running; }

    // From now on status requests are answered on the network thread when
    // nothing the peer sent before is still waiting (see answer_status_now).
    void answer_status_requests_at_once();
    std::optional<mvcp_response> execute(const std::string& command);
    mvcp_response run(const std::string& path);
    // One pass of the transport, then the status check.
    void handle();
    void check_mlt_notify();
    // Keeps a status the video server published for unit 0; any thread.
    void status_published(const mvcp_status_t& status) { published.add(status); }

protected:
    void handle_request(int conn_id, const wspack_head_struct& head, const boost::json::value& body) override;

private:
    // Answers a status request on the network thread, when the parser is
    // free at once; anything else is left to the main thread.
    std::string answer_status_now(const wspack_t& pack);
    void notify_status(const mvcp_status_t& status);
    void on_exec_mlt(const wspack_head_struct& head, const std::string& text);
    void on_stop_mlt(const wspack_head_struct& head);
    void push(const wspack_head_struct& head, const std::string& text);
    void reply(const wspack_head_struct& head, int code, const boost::json::object& answer);
    void reply_reason(const wspack_head_struct& head, int code, const char* reason);
    void send_playlist();

    bool running = true;
    // Held for every call of the parser, and while it is replaced: a remote
    // server's connection takes one command at a time, and status requests
    // come from the network thread.
    std::mutex parser_mutex;
    std::unique_ptr<mvcp_parser> parser_;
    int last_gen = -1;
    int last_status = 0;
    int last_position = -1;
    status_backlog published;
};
