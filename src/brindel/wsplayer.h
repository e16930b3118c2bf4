#pragma once

#include "client/mvcp_parser.h"
#include "status_backlog.h"
#include "wsrpc.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

constexpr int method_playlist = 2;
constexpr int method_unit_status = 3;
constexpr int method_stop_mlt = 4;
constexpr int method_exec_mlt = 5;

// The player: answers the controlling application's requests with MVCP
// commands and playlist pushes on unit 0, and reports unit 0's status.
class wsplayer : public wsrpc {
public:
    wsplayer();
    ~wsplayer() override;

    mvcp_parser parser() const { return parser_; }
    // The parser takes commands once it is connected; the player's requests
    // reach it only from then on. Returns the parser it replaces.
    mvcp_parser set_parser(mvcp_parser parser);
    mvcp_response& response() { return response_; }
    bool is_running() const { return running; }

    // From now on status requests are answered on the network thread when
    // nothing the peer sent before is still waiting (see answer_status_now).
    void answer_status_requests_at_once();
    mvcp_response& execute(const char* command);
    mvcp_response& run(const char* path);
    void check_buffer();
    // One pass of the transport, then the status check.
    void handle();
    void check_mlt_notify();
    // Keeps a status the video server published for unit 0; any thread.
    void status_published(const mvcp_status_t& status) { published.add(status); }

protected:
    void on_ws_ready() override {}
    void handle_notify(int, const wspack_head_struct&, const boost::json::value&) override {}
    void handle_request(int conn_id, const wspack_head_struct& head, const boost::json::value& body) override;
    void handle_reqcancel(int, const wspack_head_struct&, const boost::json::value&) override {}
    void handle_ackdone(int, const wspack_head_struct&, const boost::json::value&) override {}
    void handle_ackprogress(int, const wspack_head_struct&, const boost::json::value&) override {}

private:
    // Answers a status request on the network thread, when the parser is
    // free at once; anything else is left to the main thread.
    std::string answer_status_now(const wspack_t& pack);
    void notify_status(const mvcp_status_t& status);
    void on_exec_mlt(const wspack_head_struct& head, const boost::json::object& args);
    void on_stop_mlt(const wspack_head_struct& head, const boost::json::object& args);
    void push(const wspack_head_struct& head, const std::string& text);
    void reply(const wspack_head_struct& head, int code, const boost::json::object& answer);
    void reply_reason(const wspack_head_struct& head, int code, const char* reason);
    void send_playlist();
    void copy_to_buffer(const char* text);
    // Closes the previous response, then hands `text` to the parser through the work text.
    mvcp_response& pass_to_parser(mvcp_response (*call)(mvcp_parser, const char*), const char* text);

    bool running = true;
    // Work text: the command or script path for the parser, and the reply
    // text. It grows as needed, so nothing is ever cut.
    std::vector<char> buffer;
    // Held for every command sent through the parser, and while it is
    // replaced: a remote server's connection takes one command at a time,
    // and status requests come from the network thread.
    std::mutex parser_mutex;
    mvcp_parser parser_ = nullptr;
    mvcp_response response_ = nullptr;
    int last_gen = -1;
    int last_status = 0;
    int last_position = -1;
    std::chrono::steady_clock::time_point last_check;
    status_backlog published;
};
