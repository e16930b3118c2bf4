#pragma once

#include "rpc_protocol.h"

#include <boost/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The fixed header of every RPC packet. It travels as its own memory image,
// so its layout is part of the wire format.
struct wspack_head_struct {
    std::uint8_t src;
    std::uint8_t dst;
    std::uint8_t kind;
    std::uint8_t reserved;
    std::int32_t seq;
};
static_assert(sizeof(wspack_head_struct) == 8, "the header is 8 bytes on the wire");
static_assert(offsetof(wspack_head_struct, src) == 0 && offsetof(wspack_head_struct, dst) == 1 &&
                  offsetof(wspack_head_struct, kind) == 2 && offsetof(wspack_head_struct, reserved) == 3 &&
                  offsetof(wspack_head_struct, seq) == 4,
              "header fields sit at their wire offsets");

// One received packet.
struct wspack_t {
    wspack_head_struct head{};
    boost::json::value body;
    int conn_id = -1;
};

// Header bytes followed by {"<first_key>":number,"a":args}, compact.
std::string encode_packet(const wspack_head_struct& head, const char* first_key, int number,
                          const boost::json::value& args);

// The answer to a request: {"c":code,"a":result}, back to its sender with its sequence number.
std::string encode_done(unsigned char src, const wspack_head_struct& request_head, int code,
                        const boost::json::value& result);

// The header and the body text of a message, before the body is parsed;
// false when the message is too short to hold a body.
bool split_packet(const std::string& payload, wspack_head_struct& head, std::string_view& body);

// Turns one received WebSocket message into a packet, or logs why not and
// returns an empty pointer. `opcode` is the WebSocket opcode (2 = binary).
// A request whose body is not JSON comes with a null body (and the log
// line), so that it can be answered.
std::shared_ptr<wspack_t> decode_packet(int conn_id, int opcode, const std::string& payload);
