// brindel-console PORT: the controlling application's side, for people and
// tests. Listens on 127.0.0.1:PORT, answers the player's handshake and sends
// one request per line of standard input. Off a terminal every packet
// received is printed as a JSON line; at a terminal (standard input and
// output both) a person reads text and short commands (see person_command).
//
//   push FILE   push the MLT XML document in FILE into unit 0 (its relative
//               names taken from its folder)
//   load FILE   play a media file or an MLT document in unit 0
//   exec LINE   run an MVCP command line
//   bye         ask the player to end (no answer comes)
//   stop        stop request
#include "console_view.h"
#include "person_command.h"
#include "pushed_document.h"
#include "terminal_screen.h"
#include "wsclient_logging.h"
#include "wspack.h"

#include <boost/json.hpp>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using server = websocketpp::server<websocketpp::config::asio>;
// The player sends its handshake to the controlling application's id.
constexpr std::uint8_t console_peer_id = handshake_peer_id;

std::mutex output_mutex;
std::mutex connection_mutex;
websocketpp::connection_hdl player_connection;
std::atomic<bool> connected{false};
std::int32_t next_seq = 0;
// At a terminal: what a person reads, and where (under output_mutex).
std::unique_ptr<terminal_screen> screen;
console_view view;

void print_line(const boost::json::value& v)
{
    std::lock_guard<std::mutex> lock(output_mutex);
    std::cout << boost::json::serialize(v) << std::endl;
}

// An error about the console's own input.
void print_error(const std::string& text)
{
    if (!screen) {
        print_line({{"error", text}});
        return;
    }
    std::lock_guard<std::mutex> lock(output_mutex);
    screen->print("error: " + text);
}

void show_packet(const wspack_head_struct& head, const boost::json::value& body)
{
    if (!screen) {
        print_line({{"src", head.src}, {"dst", head.dst}, {"kind", head.kind}, {"seq", head.seq}, {"body", body}});
        return;
    }
    std::lock_guard<std::mutex> lock(output_mutex);
    for (const std::string& line : view.packet(head, body))
        screen->print(line);
    screen->set_status(view.position_line());
}

void show_connection(bool is_connected)
{
    if (!screen)
        return;
    std::lock_guard<std::mutex> lock(output_mutex);
    screen->print(view.connection(is_connected));
    screen->set_status(view.position_line());
}

std::string packet(wspack_kind kind, std::int32_t seq, const char* first_key, int number,
                   const boost::json::value& args)
{
    return encode_packet(wspack_head_struct{console_peer_id, player_peer_id, kind, 0, seq}, first_key, number, args);
}

void send_to_player(server& srv, const std::string& bytes)
{
    websocketpp::connection_hdl hdl;
    {
        std::lock_guard<std::mutex> lock(connection_mutex);
        hdl = player_connection;
    }
    websocketpp::lib::error_code ec;
    srv.send(hdl, bytes, websocketpp::frame::opcode::binary, ec);
    if (ec)
        print_error("not sent: " + ec.message());
}

void on_message(server& srv, websocketpp::connection_hdl hdl, server::message_ptr msg)
{
    wspack_head_struct head;
    std::string_view body_text;
    if (!split_packet(msg->get_payload(), head, body_text)) {
        print_error("short message");
        return;
    }
    // A body that is not JSON is shown as the text it is.
    boost::json::error_code ec;
    boost::json::value body = boost::json::parse(boost::json::string_view(body_text.data(), body_text.size()), ec);
    if (ec)
        body = boost::json::string_view(body_text.data(), body_text.size());
    show_packet(head, body);
    // Every handshake is answered with a done packet carrying its seq.
    if (head.kind == kind_request && body.is_object() && body.as_object().contains("m") &&
        body.as_object().at("m") == boost::json::value(method_handshake)) {
        websocketpp::lib::error_code send_ec;
        srv.send(hdl, encode_done(console_peer_id, head, 0, boost::json::object()), websocketpp::frame::opcode::binary,
                 send_ec);
    }
}

struct request {
    int method = 0;
    boost::json::value args;
    std::string file; // what a push or load sends, to name the clip
};

// The request an input line asks for; false (and a line saying why) for none.
bool request_for(const std::string& line, request& r)
{
    auto space = line.find(' ');
    std::string word = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (word == "push" && !rest.empty()) {
        std::ifstream in(rest, std::ios::binary);
        if (!in) {
            print_error("cannot read " + rest);
            return false;
        }
        std::stringstream document;
        document << in.rdbuf();
        // A push carries MLT XML; a media file's bytes would reach the
        // player as a broken request.
        if (!is_text(document.str())) {
            print_error(rest + " is not a text document: push sends MLT XML; to play a media file, load " + rest);
            return false;
        }
        // Relative names are the document's folder's, not the player's.
        const std::string path = absolute_name(rest);
        r = {method_exec_mlt,
             boost::json::object{
                 {"cmdline", "push u0\n" + rooted_document(document.str(), path.substr(0, path.rfind('/')))}},
             rest};
    } else if (word == "load" && !rest.empty()) {
        std::string why;
        std::optional<std::string> document = document_for_file(rest, why);
        if (!document) {
            print_error(why);
            return false;
        }
        r = {method_exec_mlt, boost::json::object{{"cmdline", "push u0\n" + *document}}, rest};
    } else if (word == "exec" && !rest.empty()) {
        r = {method_exec_mlt, boost::json::object{{"cmdline", rest}}, {}};
    } else if (line == "bye") {
        r = {method_exec_mlt, boost::json::object{{"cmdline", "bye"}}, {}};
    } else if (line == "stop") {
        r = {method_stop_mlt, boost::json::object(), {}};
    } else {
        print_error("unknown input: " + line);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("Usage: brindel-console <port>\n"
                    "       brindel-console --help | --version\n"
                    "Listens on 127.0.0.1:<port> (0 picks one) as the controlling application; input lines:\n"
                    "push FILE, load FILE, exec LINE, bye, stop. Every packet received is printed as a JSON line.\n"
                    "At a terminal (standard input and output both) it talks to a person instead: short commands\n"
                    "(play, pause, stop, seek TIME, load FILE, status, raw on|off; help lists them), one line per\n"
                    "change of clip or state, and the position on a line rewritten in place.\n");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("brindel-console %s\n", VELL_VERSION);
        return 0;
    }
    char* end = nullptr;
    long port = argc == 2 ? std::strtol(argv[1], &end, 10) : -1;
    if (argc != 2 || *argv[1] == '\0' || *end != '\0' || port < 0 || port > 65535) {
        // The refused argument named on a line of its own, then the usage text.
        if (argc != 2)
            std::fprintf(stderr, "brindel-console: expects one argument, the port; %d given\n", argc - 1);
        else
            std::fprintf(stderr, "brindel-console: the port must be a whole number from 0 to 65535, \"%s\" given\n",
                         argv[1]);
        std::fprintf(stderr, "Usage: brindel-console <port>\n");
        return 1;
    }
    server srv;
    srv.clear_access_channels(websocketpp::log::alevel::all);
    srv.clear_error_channels(websocketpp::log::elevel::all);
    srv.init_asio();
    srv.set_reuse_addr(true);
    srv.set_open_handler([](websocketpp::connection_hdl hdl) {
        {
            std::lock_guard<std::mutex> lock(connection_mutex);
            player_connection = hdl;
            connected = true;
        }
        show_connection(true);
    });
    srv.set_close_handler([](websocketpp::connection_hdl) {
        connected = false;
        show_connection(false);
    });
    srv.set_message_handler(
        [&srv](websocketpp::connection_hdl hdl, server::message_ptr msg) { on_message(srv, hdl, msg); });
    websocketpp::lib::error_code ec;
    srv.listen(websocketpp::lib::asio::ip::tcp::endpoint(websocketpp::lib::asio::ip::make_address("127.0.0.1"),
                                                         static_cast<unsigned short>(port)),
               ec);
    if (ec) {
        std::fprintf(stderr, "brindel-console: cannot listen on port %ld: %s\n", port, ec.message().c_str());
        return 1;
    }
    srv.start_accept();
    websocketpp::lib::asio::error_code local_ec;
    const unsigned short listening = srv.get_local_endpoint(local_ec).port();
    const bool person = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    if (person) {
        screen = std::make_unique<terminal_screen>(STDIN_FILENO, STDOUT_FILENO);
        const std::string port_text = std::to_string(listening);
        screen->print("listening on 127.0.0.1:" + port_text + "; start the player with: brindel -uri ws://127.0.0.1:" +
                      port_text);
        screen->print("type help for the commands");
        screen->set_status(view.position_line());
    } else {
        print_line({{"listening", listening}});
    }
    std::thread loop([&srv] { srv.run(); });

    std::string line;
    while (person ? screen->read_line(line) : static_cast<bool>(std::getline(std::cin, line))) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string said = line;
        if (person) {
            person_command c;
            {
                std::lock_guard<std::mutex> lock(output_mutex);
                c = person_command_for(line, view);
                for (const std::string& text : c.output)
                    screen->print(text);
                screen->set_status(view.position_line());
            }
            if (c.quit)
                break;
            line = c.line;
        }
        if (line.empty())
            continue;
        request r;
        if (!request_for(line, r))
            continue;
        const std::int32_t seq = ++next_seq;
        if (person) {
            std::lock_guard<std::mutex> lock(output_mutex);
            view.sent(seq, said);
            if (!r.file.empty())
                view.loaded(r.file);
        }
        send_to_player(srv, packet(kind_request, seq, "m", r.method, r.args));
    }
    // Give the player a moment to answer the last request and to leave (a
    // person leaving the console leaves the player running).
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(person ? 0 : 2);
    while (connected && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    srv.get_io_service().post([&srv] {
        websocketpp::lib::error_code stop_ec;
        srv.stop_listening(stop_ec);
    });
    srv.stop();
    loop.join();
    screen.reset();
    return 0;
}
