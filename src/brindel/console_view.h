#pragma once

#include "wspack.h"

#include <boost/json.hpp>

#include <map>
#include <string>
#include <vector>

// A packet from the player as the console prints it off a terminal (and
// relays it to the control page): src, dst, kind, seq and body.
boost::json::object packet_json(const wspack_head_struct& head, const boost::json::value& body);

// What a person at the console reads of the player's packets: one line per
// change of clip or state, answers as text, the playlist when it changes,
// and the position as one line that is rewritten in place. With `raw` set,
// every packet is the JSON line scripts read instead.
class console_view {
public:
    // The lines to print for a packet from the player.
    std::vector<std::string> packet(const wspack_head_struct& head, const boost::json::value& body);
    // A request sent: its answer is printed after `what` (the typed command).
    void sent(std::int32_t seq, const std::string& what);
    // The file a load or push sent: shown as the clip's name where the player
    // can only name a document's playlist or tractor.
    void loaded(const std::string& file);
    std::string connection(bool connected);

    // Clip, state, position as timecode and frame, length.
    std::string status_line() const;
    // The line rewritten in place: state and position only, kept short.
    std::string position_line() const;
    double fps() const { return fps_; }
    // The unit's speed (thousandths: 1000 normal, 0 paused) and its clip's
    // in and out, as the last status said.
    int speed() const { return speed_; }
    int in() const { return in_; }
    int out() const { return out_; }
    bool has_status() const { return has_status_; }

    void set_raw(bool raw) { raw_ = raw; }
    bool raw() const { return raw_; }

private:
    std::vector<std::string> unit_status(const boost::json::object& a);
    std::vector<std::string> playlist(const boost::json::object& a);
    std::string answer(const wspack_head_struct& head, const boost::json::value& body);
    std::string shown_name(const std::string& name) const;

    bool raw_ = false;
    bool connected_ = false;
    bool has_status_ = false;
    int state_ = -1;
    std::string clip_;
    int position_ = 0;
    int length_ = 0;
    int speed_ = 0, in_ = 0, out_ = 0;
    double fps_ = 0;
    int playlist_gen_ = -1;
    std::string loaded_;
    std::map<std::int32_t, std::string> waiting_;
};
