#include "wsplayer.h"

#include "protocol/mvcp_words.h"
#include "trim.h"

#include <cstdlib>
#include <strings.h>

namespace {
const char push_prefix[] = "push u";
constexpr std::size_t push_prefix_length = sizeof push_prefix - 1;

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

// The answer to an executed command line: its lines, whatever the
// server's status; -1 when the server did not answer.
std::pair<int, boost::json::object> answer_of(const std::optional<mvcp_response>& response)
{
    if (!response)
        return {-1, {{"reason", "Null response"}}};
    return {0, {{"response", response->text()}}};
}
} // namespace

wsplayer::wsplayer() : wsrpc(player_peer_id) {}

void wsplayer::answer_status_requests_at_once()
{
    endpoint.set_instant_answer([this](const wspack_t& pack) { return answer_status_now(pack); });
}

// Before any member goes: waits for an answer in progress on the network thread.
wsplayer::~wsplayer()
{
    endpoint.set_instant_answer(nullptr);
}

std::unique_ptr<mvcp_parser> wsplayer::set_parser(std::unique_ptr<mvcp_parser> parser)
{
    std::lock_guard<std::mutex> lock(parser_mutex);
    std::swap(parser_, parser);
    return parser;
}

mvcp_notifier& wsplayer::notifier()
{
    std::lock_guard<std::mutex> lock(parser_mutex);
    return parser_->notifier();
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
    auto [code, answer] = answer_of(parser_->execute(line));
    return encode_done(self_id, pack.head, code, answer);
}

std::optional<mvcp_response> wsplayer::execute(const std::string& command)
{
    std::lock_guard<std::mutex> lock(parser_mutex);
    return parser_->execute(command);
}

mvcp_response wsplayer::run(const std::string& path)
{
    std::lock_guard<std::mutex> lock(parser_mutex);
    return parser_->run(path);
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
        on_stop_mlt(head);
    else if (r.method == method_exec_mlt)
        on_exec_mlt(head, std::string(r.args->at("cmdline").get_string()));
}

void wsplayer::on_stop_mlt(const wspack_head_struct& head)
{
    running = false;
    reply(head, 0, {});
}

void wsplayer::on_exec_mlt(const wspack_head_struct& head, const std::string& text)
{
    if (strcasecmp(text.c_str(), "bye") == 0 && text.size() == 3) {
        running = false;
        return;
    }
    if (text.size() >= push_prefix_length && strncasecmp(text.c_str(), push_prefix, push_prefix_length) == 0) {
        push(head, text);
        return;
    }
    auto [code, answer] = answer_of(execute(text));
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
    push_result result;
    {
        std::lock_guard<std::mutex> lock(parser_mutex);
        result = parser_->push(0, document);
    }
    if (result == push_result::no_such_unit)
        reply_reason(head, -1, "Illegal unit");
    else if (result == push_result::refused)
        reply_reason(head, -1, "Illegal xml");
    else
        reply(head, 0, {{"response", "Push accepted"}});
}

void wsplayer::check_mlt_notify()
{
    // Statuses published while nobody listens are not reported later.
    std::vector<mvcp_status_t> statuses = published.take();
    if (!ready())
        return;
    // Every status published since the last check, in order, then the
    // current one (the only one when nothing was published, or when the
    // server went away).
    statuses.push_back(notifier().get(0));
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
    std::optional<mvcp_list> list;
    {
        std::lock_guard<std::mutex> lock(parser_mutex);
        list = parser_->list(0);
    }
    // No unit 0 (or no answer) reads as an empty playlist of generation 0.
    if (!list)
        list.emplace();
    boost::json::array entries;
    for (const mvcp_list_entry& entry : list->entries) {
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
}
