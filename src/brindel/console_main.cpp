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
#include "console_options.h"
#include "console_view.h"
#include "control_page.h"
#include "media_check.h"
#include "output_lines.h"
#include "page_clients.h"
#include "person_command.h"
#include "pushed_document.h"
#include "terminal_screen.h"
#include "transport_keys.h"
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
#include <vector>

#include <unistd.h>

namespace {

using server = websocketpp::server<websocketpp::config::asio>;
// The player sends its handshake to the controlling application's id.
constexpr std::uint8_t console_peer_id = handshake_peer_id;

std::mutex output_mutex;
std::mutex connection_mutex;
websocketpp::connection_hdl player_connection;
std::atomic<bool> connected{false};
std::atomic<std::int32_t> next_seq{0};
// With --web: the control page's browsers, and the port they must come from.
bool web = false;
unsigned short listening_port = 0;
std::unique_ptr<page_clients> pages;
// At a terminal: what a person reads, and where (under output_mutex).
std::unique_ptr<terminal_screen> screen;
console_view view;
// The speed the transport keys last asked for, the person's and the pages'.
shuttle_speed shuttle;

// The lines a transport key sends, from the speed the player is at (or was
// last asked for). Called with output_mutex held.
std::vector<std::string> lines_for_key(transport_key key)
{
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const transport_action action = transport_action_for(key, shuttle.now(view.speed(), now), view.in(), view.out());
    shuttle.asked_for(action.speed, now);
    return action.lines;
}

// Standard output, written by a thread of its own: a reader that stops
// reading must not stop the network thread, which then answered neither
// the player nor the pages.
std::unique_ptr<output_lines> output;

void print_line(const boost::json::value& v)
{
    std::lock_guard<std::mutex> lock(output_mutex);
    if (output)
        output->push(boost::json::serialize(v));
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
        print_line(packet_json(head, body));
        // The pages' transport keys start from the player's speed.
        std::lock_guard<std::mutex> lock(output_mutex);
        view.packet(head, body);
        return;
    }
    std::lock_guard<std::mutex> lock(output_mutex);
    for (const std::string& line : view.packet(head, body))
        screen->print(line);
    screen->set_status(view.position_line());
}

void show_connection(bool is_connected)
{
    if (pages)
        pages->to_all(boost::json::serialize(boost::json::object{{"player", is_connected}}));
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

struct request {
    int method = 0;
    boost::json::value args;
    std::string file; // what a push or load sends, to name the clip
};

bool request_for(const std::string& line, request& r, std::string& error);
void on_page_message(server& srv, websocketpp::connection_hdl page, const std::string& text);

// What the player reports goes to every page; an answer only to the page
// whose request it answers, with the line that page sent.
void relay_to_pages(const wspack_head_struct& head, const boost::json::value& body)
{
    boost::json::object relayed = packet_json(head, body);
    if (head.kind != kind_ackdone) {
        pages->to_all(boost::json::serialize(relayed));
    } else if (auto asker = pages->answered(head.seq)) {
        relayed["line"] = asker->second;
        pages->to_one(asker->first, boost::json::serialize(relayed));
    }
}

void on_message(server& srv, websocketpp::connection_hdl hdl, server::message_ptr msg)
{
    if (pages && pages->is_page(hdl)) {
        on_page_message(srv, hdl, msg->get_payload());
        return;
    }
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
    if (pages)
        relay_to_pages(head, body);
    // Every handshake is answered with a done packet carrying its seq.
    if (head.kind == kind_request && body.is_object() && body.as_object().contains("m") &&
        body.as_object().at("m") == boost::json::value(method_handshake)) {
        websocketpp::lib::error_code send_ec;
        srv.send(hdl, encode_done(console_peer_id, head, 0, boost::json::object()), websocketpp::frame::opcode::binary,
                 send_ec);
    }
}

// The request an input line asks for; false (and why) for none.
// The largest document a push sends: the player takes messages of up to
// 32 MB, and rooting a document's names may lengthen it.
constexpr std::size_t largest_push = 16u << 20;

// What a page may leave unread before it is closed, as the player does
// with its peers.
constexpr std::size_t most_unread_page_bytes = 16u << 20;

bool request_for(const std::string& line, request& r, std::string& error)
{
    auto space = line.find(' ');
    std::string word = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (word == "push" && !rest.empty()) {
        std::ifstream in(rest, std::ios::binary);
        std::stringstream document;
        // A device or a pipe may never end (/dev/zero): read no more than
        // a push may carry, and one byte to tell.
        std::string bytes;
        if (in) {
            bytes.resize(largest_push + 1);
            in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
            bytes.resize(static_cast<std::size_t>(in.gcount()));
        }
        if (bytes.size() > largest_push) {
            error = "cannot push " + rest + ": it holds more than " + std::to_string(largest_push >> 20) +
                    " MiB, more than a pushed document may";
            return false;
        }
        document.str(bytes);
        // Nothing read: missing, a folder or empty, said as for a load.
        if (document.str().empty()) {
            error = "cannot push " + rest + ": " + vell::why_not_a_clip(rest);
            return false;
        }
        // A push carries MLT XML; a media file's bytes would reach the
        // player as a broken request.
        if (!is_text(document.str())) {
            error = rest + " is not a text document: push sends MLT XML; to play a media file, load " + rest;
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
            error = why;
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
        error = "unknown input: " + line;
        return false;
    }
    return true;
}

// A page sends {"line": LINE}, LINE as the console's input would give it,
// or {"key": KEY}, a transport key as the console's keys mode takes it
// (its answers come with the line KEY's request sent).
void on_page_message(server& srv, websocketpp::connection_hdl page, const std::string& text)
{
    boost::json::error_code ec;
    boost::json::value message = boost::json::parse(text, ec);
    const boost::json::object* fields = !ec && message.is_object() ? &message.as_object() : nullptr;
    const boost::json::value* line = fields ? fields->if_contains("line") : nullptr;
    const boost::json::value* key = fields ? fields->if_contains("key") : nullptr;
    std::vector<std::string> inputs;
    transport_key pressed;
    if (line && line->is_string()) {
        inputs.emplace_back(line->get_string());
    } else if (key && key->is_string() && transport_key_named(std::string(key->get_string()), pressed)) {
        std::lock_guard<std::mutex> lock(output_mutex);
        inputs = lines_for_key(pressed);
    } else {
        pages->to_one(page, boost::json::serialize(boost::json::object{
                                {"error", "expected {\"line\": TEXT} or {\"key\": j, k, l, \",\", \".\", i or o}"}}));
        return;
    }
    for (const std::string& input : inputs) {
        request r;
        std::string error;
        if (!request_for(input, r, error)) {
            pages->to_one(page, boost::json::serialize(boost::json::object{{"error", error}}));
            return;
        }
        if (!connected) {
            pages->to_one(page, boost::json::serialize(boost::json::object{{"error", "no player connected"}}));
            return;
        }
        const std::int32_t seq = ++next_seq;
        pages->asked(seq, page, input);
        send_to_player(srv, packet(kind_request, seq, "m", r.method, r.args));
    }
}

} // namespace

int main(int argc, char** argv)
{
    console_options options;
    int status = 0;
    if (parse_console_options(std::vector<std::string>(argv + 1, argv + argc), options, std::cout, std::cerr, status) !=
        console_start::run)
        return status;
    web = options.web;
    const long port = options.port;
    server srv;
    srv.clear_access_channels(websocketpp::log::alevel::all);
    srv.clear_error_channels(websocketpp::log::elevel::all);
    srv.init_asio();
    srv.set_reuse_addr(true);
    // Any site open in a browser on this machine could otherwise reach the
    // player through this loopback port, with --web or without: the player
    // sends no Origin, the console's own page its own.
    srv.set_validate_handler([&srv](websocketpp::connection_hdl hdl) {
        server::connection_ptr con = srv.get_con_from_hdl(hdl);
        if (is_own_origin(con->get_request_header("Origin"), listening_port))
            return true;
        con->set_status(websocketpp::http::status_code::forbidden);
        return false;
    });
    if (web) {
        // Pages are written on the network thread only, where websocketpp
        // keeps what waits to be sent.
        pages = std::make_unique<page_clients>([&srv](websocketpp::connection_hdl page, const std::string& text) {
            websocketpp::lib::error_code send_ec;
            server::connection_ptr con = srv.get_con_from_hdl(page, send_ec);
            if (send_ec || !con)
                return;
            con->send(text, websocketpp::frame::opcode::text);
            // A page that does not read would make the console hold all it
            // is sent; the player closes such a peer at the same amount.
            if (con->get_buffered_amount() > most_unread_page_bytes &&
                con->get_state() == websocketpp::session::state::open) {
                std::fprintf(stderr, "brindel-console: a control page left more than %zu MiB unread: closing it\n",
                             most_unread_page_bytes >> 20);
                con->close(websocketpp::close::status::policy_violation, "not reading", send_ec);
            }
        });
        srv.set_http_handler([&srv](websocketpp::connection_hdl hdl) {
            server::connection_ptr con = srv.get_con_from_hdl(hdl);
            if (con->get_request().get_method() == "GET" && con->get_resource() == "/") {
                con->set_status(websocketpp::http::status_code::ok);
                con->replace_header("Content-Type", "text/html; charset=utf-8");
                con->replace_header("Cache-Control", "no-store");
                con->set_body(control_page_html);
            } else {
                con->set_status(websocketpp::http::status_code::not_found);
                con->replace_header("Content-Type", "text/plain; charset=utf-8");
                con->set_body("not found: the control page is at /\n");
            }
        });
    }
    srv.set_open_handler([&srv](websocketpp::connection_hdl hdl) {
        if (pages && srv.get_con_from_hdl(hdl)->get_resource() == "/page") {
            pages->add(hdl);
            pages->to_one(hdl, boost::json::serialize(boost::json::object{{"player", connected.load()}}));
            return;
        }
        {
            std::lock_guard<std::mutex> lock(connection_mutex);
            // One player at a time: a second peer (another brindel, a
            // probe) is refused, and its leaving says nothing of the player.
            if (connected) {
                websocketpp::lib::error_code close_ec;
                srv.close(hdl, websocketpp::close::status::try_again_later, "a player is already connected", close_ec);
                return;
            }
            player_connection = hdl;
            connected = true;
        }
        show_connection(true);
    });
    srv.set_close_handler([](websocketpp::connection_hdl hdl) {
        if (pages && pages->is_page(hdl)) {
            pages->remove(hdl);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(connection_mutex);
            std::owner_less<websocketpp::connection_hdl> less;
            if (!connected || less(hdl, player_connection) || less(player_connection, hdl))
                return;
            connected = false;
        }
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
    listening_port = listening;
    const bool person = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    if (person) {
        screen = std::make_unique<terminal_screen>(STDIN_FILENO, STDOUT_FILENO);
        const std::string port_text = std::to_string(listening);
        screen->print("listening on 127.0.0.1:" + port_text +
                      "; start the player with: brindel -uri ws://127.0.0.1:" + port_text);
        if (web)
            screen->print("control page: http://127.0.0.1:" + port_text + "/");
        screen->print("type help for the commands");
        screen->set_status(view.position_line());
    } else {
        // What the player sends is printed as it comes: 64 MiB may wait for
        // a reader that is slow.
        output = std::make_unique<output_lines>(64u << 20);
        print_line({{"listening", listening}});
    }
    std::thread loop([&srv] { srv.run(); });

    std::string line;
    terminal_screen::input given;
    while (person ? screen->read_input(given) : static_cast<bool>(std::getline(std::cin, line))) {
        if (person)
            line = given.line;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string said = line;
        // What to send: the line as given, or what a person's line or key means.
        std::vector<std::string> lines{line};
        if (person) {
            std::lock_guard<std::mutex> lock(output_mutex);
            transport_key key;
            if (!given.key.empty()) {
                lines.clear();
                if (transport_key_named(given.key, key))
                    lines = lines_for_key(key);
                said = given.key == " " ? "space" : given.key;
            } else {
                person_command c = person_command_for(line, view);
                for (const std::string& text : c.output)
                    screen->print(text);
                screen->set_status(view.position_line());
                if (c.quit)
                    break;
                if (c.keys_mode)
                    screen->set_keys_mode(true);
                lines = {c.line};
            }
        }
        for (const std::string& one : lines) {
            if (one.empty())
                continue;
            request r;
            std::string error;
            if (!request_for(one, r, error)) {
                print_error(error);
                continue;
            }
            const std::int32_t seq = ++next_seq;
            if (person) {
                std::lock_guard<std::mutex> lock(output_mutex);
                view.sent(seq, said);
                if (!r.file.empty())
                    view.loaded(r.file);
            }
            send_to_player(srv, packet(kind_request, seq, "m", r.method, r.args));
        }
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
    output.reset();
    return 0;
}
