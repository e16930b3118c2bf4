#pragma once

#include <cstdint>

// The RPC between the controlling application and the player: who talks to
// whom, the kinds of packet, and what each request or notification means.
// Every number here travels on the wire.

enum wspack_kind : std::uint8_t {
    kind_notify = 1,
    kind_request = 2,
    kind_reqcancel = 3,
    kind_ackdone = 4,
    kind_ackprogress = 5,
};

// Peer ids: the controlling application (which answers handshakes), the
// receiver of status notifications, and the player.
constexpr unsigned char handshake_peer_id = 1;
constexpr unsigned char status_peer_id = 3;
constexpr unsigned char player_peer_id = 5;

// Methods ("m" of a request or notification).
constexpr int method_handshake = 1;   // request, player to controller, on every new connection
constexpr int method_playlist = 2;    // notification: unit 0's playlist
constexpr int method_unit_status = 3; // notification: unit 0's transport state
constexpr int method_stop_mlt = 4;    // request: end the player
constexpr int method_exec_mlt = 5;    // request: an MVCP command line or a push
