/*
 * Turns the player's packets into lines for a person, and keeps the last status so that it can be
 * shown again at any time. packet() sorts by kind and method: a status or playlist updates the
 * fields and may print, while an answer is matched by seq with the text sent() stored.
 * status_line() and position_line() only format those fields. Nothing here locks: network and
 * input threads both use the view, so callers hold output_mutex around it.
 */
#include "console_view.h"
#include "transport_keys.h"

#include "rpc_protocol.h"
#include "timecode.h"

namespace {

const char* state_word(int state)
{
    // The player's state number is the index, so the order matters, and the bound 7 must grow with
    // the table. A status without a state reads as 0, "unknown".
    static const char* const words[] = {"unknown", "undefined", "offline", "not loaded",
                                        "stopped", "playing",   "paused",  "disconnected"};
    return state >= 0 && state <= 7 ? words[state] : "unknown";
}

std::string text_of(const boost::json::object& o, const char* key)
{
    const boost::json::value* v = o.if_contains(key);
    // A missing field or one of another type gives an empty string, so an odd packet is shown with
    // gaps instead of throwing.
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

int int_of(const boost::json::object& o, const char* key)
{
    const boost::json::value* v = o.if_contains(key);
    // Only a JSON integer counts: 25 gives 25, but 25.0 gives 0, as does a missing field.
    return v && v->is_int64() ? static_cast<int>(v->get_int64()) : 0;
}

double double_of(const boost::json::object& o, const char* key)
{
    const boost::json::value* v = o.if_contains(key);
    if (v && v->is_double())
        return v->get_double();
    // A rate of 25 parses as an integer and 29.97 as a double; both must be taken.
    return v && v->is_int64() ? static_cast<double>(v->get_int64()) : 0;
}

// A response's lines on one line each, without the last newline.
std::string without_last_newline(std::string text)
{
    // Takes off the whole run of line ends: "OK\r\n\r\n" becomes "OK". Line breaks inside the text
    // stay.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string base_name(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

boost::json::object packet_json(const wspack_head_struct& head, const boost::json::value& body)
{
    return {{"src", head.src}, {"dst", head.dst}, {"kind", head.kind}, {"seq", head.seq}, {"body", body}};
}

void console_view::sent(std::int32_t seq, const std::string& what)
{
    // Call this before the request goes out, since the answer arrives on the network thread and
    // looks the seq up here.
    waiting_[seq] = what;
}

void console_view::loaded(const std::string& file)
{
    loaded_ = base_name(file);
}

std::string console_view::connection(bool connected)
{
    connected_ = connected;
    // Forgetting the status makes both lines report the missing player, and makes the next status
    // count as a change even if clip and state are the same.
    if (!connected)
        has_status_ = false;
    return connected ? "player connected" : "player disconnected";
}

std::vector<std::string> console_view::packet(const wspack_head_struct& head, const boost::json::value& body)
{
    std::vector<std::string> lines;
    // A body that was not JSON arrives as a string, so each step down to the arguments may yield
    // null and is tested before use.
    const boost::json::object* o = body.if_object();
    const boost::json::value* m = o ? o->if_contains("m") : nullptr;
    const boost::json::value* a = o ? o->if_contains("a") : nullptr;
    const boost::json::object* args = a ? a->if_object() : nullptr;
    if (head.kind == kind_notify && m && args && *m == boost::json::value(method_unit_status))
        lines = unit_status(*args);
    else if (head.kind == kind_notify && m && args && *m == boost::json::value(method_playlist))
        lines = playlist(*args);
    else if (head.kind == kind_request && m && *m == boost::json::value(method_handshake))
        lines = {}; // the connection line said it
    else if (head.kind == kind_ackdone && !raw_)
        lines.push_back(answer(head, body));
    else if (!raw_)
        lines.push_back("packet: " + boost::json::serialize(packet_json(head, body)));
    // Done last, so that statuses and playlists still update the fields in raw mode and the view
    // is current when raw is turned off. It also shows the handshake, which is otherwise silent.
    if (raw_)
        lines = {boost::json::serialize(packet_json(head, body))};
    return lines;
}

std::vector<std::string> console_view::unit_status(const boost::json::object& a)
{
    const int state = int_of(a, "status");
    const std::string clip = text_of(a, "name");
    // Compared before the fields are overwritten below. Position is left out: going from frame 100
    // to 101 prints nothing, while playing to paused on the same clip prints one line.
    const bool changed = !has_status_ || state != state_ || clip != clip_;
    has_status_ = true;
    state_ = state;
    clip_ = clip;
    position_ = int_of(a, "position");
    length_ = int_of(a, "len");
    speed_ = int_of(a, "speed");
    in_ = int_of(a, "off");
    out_ = int_of(a, "end");
    fps_ = double_of(a, "fps");
    if (changed)
        return {status_line()};
    return {};
}

std::vector<std::string> console_view::playlist(const boost::json::object& a)
{
    const int gen = int_of(a, "gen");
    // A playlist whose generation was already shown prints nothing. The field starts at -1, so a
    // first generation of 0 is still printed.
    if (gen == playlist_gen_)
        return {};
    playlist_gen_ = gen;
    const boost::json::value* entries = a.if_contains("playlist");
    const boost::json::array* list = entries ? entries->if_array() : nullptr;
    const std::size_t count = list ? list->size() : 0;
    std::vector<std::string> lines{"playlist: " + std::to_string(count) + (count == 1 ? " clip" : " clips")};
    for (std::size_t i = 0; list && i < list->size(); ++i) {
        const boost::json::object* e = (*list)[i].if_object();
        if (!e)
            continue;
        // The number shown is the player's own idx, not the loop's. The frame rate comes from the
        // last unit status, as none is read from the playlist.
        lines.push_back("  " + std::to_string(int_of(*e, "idx")) + "  " + shown_name(text_of(*e, "name")) + "  " +
                        timecode_of(int_of(*e, "len"), fps_) + " (" + std::to_string(int_of(*e, "len")) + " frames)");
    }
    return lines;
}

std::string console_view::answer(const wspack_head_struct& head, const boost::json::value& body)
{
    std::string what;
    auto it = waiting_.find(head.seq);
    // Each stored text is used once, giving for example "pause: done". Requests from a control
    // page are not recorded here, so their answers print without a prefix.
    if (it != waiting_.end()) {
        what = it->second + ": ";
        waiting_.erase(it);
    }
    const boost::json::object* o = body.if_object();
    const boost::json::value* a = o ? o->if_contains("a") : nullptr;
    const boost::json::object* args = a ? a->if_object() : nullptr;
    // A response wins over a reason, and an answer with neither counts as done.
    if (args && args->if_contains("response"))
        return what + without_last_newline(text_of(*args, "response"));
    if (args && args->if_contains("reason"))
        return what + "error: " + text_of(*args, "reason");
    return what + "done";
}

std::string console_view::shown_name(const std::string& name) const
{
    // The player names a pushed document by what it holds ("<playlist>").
    if (!loaded_.empty() && name.size() > 2 && name.front() == '<' && name.back() == '>')
        return loaded_;
    return name.empty() ? "(none)" : name;
}

std::string console_view::status_line() const
{
    // Without a status the fields hold defaults or the values of a player that has left, so they
    // are not formatted.
    if (!has_status_)
        return connected_ ? "no status from the player yet" : "no player connected";
    return shown_name(clip_) + "  " + state_word(state_) + "  " + timecode_of(position_, fps_) + " (f" +
           std::to_string(position_) + ") / " + timecode_of(length_, fps_) + " (" + std::to_string(length_) +
           " frames)";
}

std::string console_view::position_line() const
{
    if (!has_status_)
        return connected_ ? "[connected]" : "[no player]";
    // Playing at another speed than normal (shuttling): the speed too.
    const std::string speed = state_ == 5 && speed_ != 1000 ? " " + speed_word(speed_) : "";
    // State 5 is "playing" in the table above, so a paused clip, whose speed is 0, shows no speed.
    return std::string("[") + state_word(state_) + speed + " " + timecode_of(position_, fps_) + " f" +
           std::to_string(position_) + "/" + std::to_string(length_) + "]";
}
