#include "wsplayer.h"

#include "server/melted_server.h"
#include "protocol/mvcp_list.h"
#include "protocol/mvcp_words.h"
#include "trim.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {
constexpr std::size_t initial_buffer_size = 2048;
const char push_prefix[] = "push u";
constexpr std::size_t push_prefix_length = sizeof push_prefix - 1;
// The status is not read again within this time of the player's creation.
constexpr std::chrono::milliseconds status_gate(100);

// Malformed requests are answered rather than silently dropped.
struct malformed_request {};

const boost::json::object& object_of(const boost::json::value& v)
{
    if (!v.is_object())
        throw malformed_request{};
    return v.get_object();
}

const boost::json::value& member(const boost::json::object& o, const char* key)
{
    auto it = o.find(key);
    if (it == o.end())
        throw malformed_request{};
    return it->value();
}

int int_of(const boost::json::value& v)
{
    if (!v.is_int64() || v.get_int64() < INT32_MIN || v.get_int64() > INT32_MAX)
        throw malformed_request{};
    return static_cast<int>(v.get_int64());
}

struct request {
    int method;
    const boost::json::object* args;
};

// Throws malformed_request.
request request_of(const boost::json::value& body)
{
    const auto& object = object_of(body);
    request r{int_of(member(object, "m")), &object_of(member(object, "a"))};
    if (r.method == method_exec_mlt) {
        const auto& line = member(*r.args, "cmdline");
        // A NUL would silently cut the command line (or a pushed document)
        // short where it is handed on as C text.
        if (!line.is_string() || line.get_string().find('\0') != boost::json::string_view::npos)
            throw malformed_request{};
    }
    return r;
}

// The answer to an executed command line: its error code and, when it has
// one, its lines.
std::pair<int, boost::json::object> answer_of(mvcp_response response)
{
    int code = mvcp_response_get_error_code(response);
    if (code < 0)
        return {code, {{"reason", code == -1 ? "Null response" : code == -2 ? "No content" : "Error execute"}}};
    std::string text;
    for (int i = 0; i < mvcp_response_count(response); ++i)
        text += std::string(mvcp_response_get_line(response, i)) + "\n";
    return {0, {{"response", text}}};
}
} // namespace

wsplayer::wsplayer() : wsrpc(player_peer_id), last_check(std::chrono::steady_clock::now()) {}

void wsplayer::answer_status_requests_at_once()
{
    endpoint.set_instant_answer([this](const wspack_t& pack) { return answer_status_now(pack); });
}

// Before any member goes: waits for an answer in progress on the network thread.
wsplayer::~wsplayer()
{
    endpoint.set_instant_answer(nullptr);
}

mvcp_parser wsplayer::set_parser(mvcp_parser parser)
{
    std::lock_guard<std::mutex> lock(parser_mutex);
    std::swap(parser_, parser);
    return parser;
}

// A status request changes nothing, so answering it before the main thread
// would have cannot reorder anything, as long as no earlier packet is still
// waiting there (the connection checks that). It spares two thread wake-ups
// per request: the controlling application polls the status often.
std::string wsplayer::answer_status_now(const wspack_t& pack)
{
    if (pack.head.kind != kind_request)
        return {};
    std::string line;
    try {
        request r = request_of(pack.body);
        if (r.method != method_exec_mlt)
            return {};
        line = r.args->at("cmdline").get_string();
    } catch (const malformed_request&) {
        return {};
    }
    if (command_name(line) != "USTA")
        return {};
    std::unique_lock<std::mutex> lock(parser_mutex, std::try_to_lock);
    if (!lock.owns_lock() || !parser_)
        return {};
    mvcp_response response = mvcp_parser_execute(parser_, line.c_str());
    auto [code, answer] = answer_of(response);
    if (response)
        mvcp_response_close(response);
    return encode_done(self_id, pack.head, code, answer);
}

void wsplayer::check_buffer()
{
    if (buffer.empty())
        buffer.resize(initial_buffer_size);
}

void wsplayer::copy_to_buffer(const char* text)
{
    check_buffer();
    std::size_t size = std::strlen(text) + 1;
    if (size > buffer.size())
        buffer.resize(size);
    std::memcpy(buffer.data(), text, size);
}

mvcp_response& wsplayer::pass_to_parser(mvcp_response (*call)(mvcp_parser, const char*), const char* text)
{
    std::lock_guard<std::mutex> lock(parser_mutex);
    if (response_)
        mvcp_response_close(response_);
    copy_to_buffer(text);
    response_ = call(parser_, buffer.data());
    return response_;
}

mvcp_response& wsplayer::execute(const char* command)
{
    return pass_to_parser(mvcp_parser_execute, command);
}

mvcp_response& wsplayer::run(const char* path)
{
    return pass_to_parser(mvcp_parser_run, path);
}

void wsplayer::handle()
{
    wsrpc::handle();
    check_mlt_notify();
}

void wsplayer::reply(const wspack_head_struct& head, int code, const boost::json::object& answer)
{
    endpoint.send_done(conn_id, self_id, head, code, answer);
}

void wsplayer::reply_reason(const wspack_head_struct& head, int code, const char* reason)
{
    reply(head, code, {{"reason", reason}});
}

void wsplayer::handle_request(int, const wspack_head_struct& head, const boost::json::value& body)
{
    request r;
    try {
        r = request_of(body);
    } catch (const malformed_request&) {
        reply_reason(head, -1, "Malformated request");
        return;
    }
    if (r.method == method_stop_mlt)
        on_stop_mlt(head, *r.args);
    else if (r.method == method_exec_mlt)
        on_exec_mlt(head, *r.args);
}

void wsplayer::on_stop_mlt(const wspack_head_struct& head, const boost::json::object&)
{
    running = false;
    reply(head, 0, {});
}

void wsplayer::on_exec_mlt(const wspack_head_struct& head, const boost::json::object& args)
{
    std::string text(args.at("cmdline").get_string());
    if (strcasecmp(text.c_str(), "bye") == 0 && text.size() == 3) {
        running = false;
        return;
    }
    if (text.size() >= push_prefix_length && strncasecmp(text.c_str(), push_prefix, push_prefix_length) == 0) {
        push(head, text);
        return;
    }
    execute(text.c_str());
    auto [code, answer] = answer_of(response_);
    reply(head, code, answer);
}

void wsplayer::push(const wspack_head_struct& head, const std::string& text)
{
    auto line_end = text.find('\n');
    std::string first_line = line_end == std::string::npos ? "" : text.substr(0, line_end);
    std::string document = line_end == std::string::npos ? "" : text.substr(line_end + 1);
    if (document.empty()) {
        reply_reason(head, -1, "Malformated request");
        return;
    }
    trim(first_line);
    // The unit number starts right after the prefix; the prefix alone names no unit.
    if (first_line.size() <= push_prefix_length || std::atoi(first_line.c_str() + push_prefix_length) != 0) {
        reply_reason(head, -1, "Illegal unit");
        return;
    }
    melted_unit unit = melted_get_unit(0);
    if (!unit) {
        reply_reason(head, -1, "Illegal unit");
        return;
    }
    if (!unit->play_document(document)) {
        reply_reason(head, -1, "Illegal xml");
        return;
    }
    copy_to_buffer("Push accepted");
    reply(head, 0, {{"response", buffer.data()}});
}

void wsplayer::check_mlt_notify()
{
    // Statuses published while nobody listens are not reported later.
    std::vector<mvcp_status_t> statuses = published.take();
    if (!ready())
        return;
    if (last_gen >= 0 && std::chrono::steady_clock::now() - last_check < status_gate)
        return;
    // Every status published since the last check, in order, then the
    // current one (the only one when nothing was published, or when the
    // server went away).
    statuses.emplace_back();
    mvcp_notifier_get(mvcp_parser_get_notifier(parser_), &statuses.back(), 0);
    for (const mvcp_status_t& status : statuses)
        notify_status(status);
}

void wsplayer::notify_status(const mvcp_status_t& status)
{
    if (last_gen >= 0 && status.generation == last_gen && status.status == last_status &&
        status.position == last_position)
        return;
    if (status.generation != last_gen)
        send_playlist();
    boost::json::object unit_status;
    unit_status["unit"] = 0;
    unit_status["status"] = static_cast<int>(status.status);
    unit_status["name"] = status.clip;
    unit_status["position"] = status.position;
    unit_status["speed"] = status.speed;
    unit_status["fps"] = status.fps;
    unit_status["off"] = status.in;
    unit_status["end"] = status.out;
    unit_status["len"] = status.length;
    unit_status["tname"] = status.tail_clip;
    unit_status["tposition"] = status.tail_position;
    unit_status["toff"] = status.tail_in;
    unit_status["tlen"] = status.tail_length;
    unit_status["seekable"] = status.seekable;
    unit_status["gen"] = status.generation;
    unit_status["idx"] = status.clip_index;
    endpoint.send_notify(conn_id, self_id, status_peer_id, method_unit_status, unit_status);
    last_gen = status.generation;
    last_status = status.status;
    last_position = status.position;
}

void wsplayer::send_playlist()
{
    auto list = static_cast<mvcp_list>(std::calloc(1, sizeof(mvcp_list_t)));
    if (!list)
        return;
    {
        std::lock_guard<std::mutex> lock(parser_mutex);
        list->response = mvcp_parser_executef(parser_, "list u0");
    }
    if (mvcp_response_count(list->response) >= 2)
        list->generation = std::atoi(mvcp_response_get_line(list->response, 1));
    boost::json::array entries;
    mvcp_list_entry_t entry;
    for (int i = 0; i < mvcp_list_count(list); ++i) {
        if (mvcp_list_get(list, i, &entry) != 0)
            continue;
        boost::json::object e;
        e["idx"] = entry.clip;
        e["name"] = entry.full;
        e["off"] = entry.in;
        e["end"] = entry.out;
        e["rlen"] = entry.max;
        e["len"] = entry.size;
        entries.push_back(std::move(e));
    }
    boost::json::object playlist;
    playlist["gen"] = list->generation;
    playlist["playlist"] = std::move(entries);
    endpoint.send_notify(conn_id, self_id, status_peer_id, method_playlist, playlist);
    mvcp_response_close(list->response);
    std::free(list);
}
