/*
 * Converts between RPC packets and WebSocket messages. Encoding puts the raw header bytes before
 * the serialized JSON; decoding splits at that same boundary and parses the rest. Answers reuse
 * the ordinary encoder with a header derived from the request's.
 */
#include "wspack.h"

#include "wsclient_logging.h"

#include <cstring>

namespace {
constexpr int binary_opcode = 2;
}

std::string encode_packet(const wspack_head_struct& head, const char* first_key, int number,
                          const boost::json::value& args)
{
    boost::json::object body;
    body[first_key] = number;
    body["a"] = args;
    std::string message(sizeof head, '\0');
    // The bytes are copied as they lie in memory, so seq travels in the host's byte order.
    std::memcpy(message.data(), &head, sizeof head);
    message += boost::json::serialize(body);
    return message;
}

std::string encode_done(unsigned char src, const wspack_head_struct& request_head, int code,
                        const boost::json::value& result)
{
    // A request with src 5 and seq 7 is answered with dst 5 and seq 7.
    wspack_head_struct head{src, request_head.src, kind_ackdone, 0, request_head.seq};
    return encode_packet(head, "c", code, result);
}

bool split_packet(const std::string& payload, wspack_head_struct& head, std::string_view& body)
{
    // Exactly 8 bytes is refused too, so a successful split never yields an empty body.
    if (payload.size() <= sizeof head)
        return false;
    std::memcpy(&head, payload.data(), sizeof head);
    // The view points into payload, so it is valid only while that string lives unchanged.
    body = std::string_view(payload).substr(sizeof head);
    return true;
}

std::shared_ptr<wspack_t> decode_packet(int conn_id, int opcode, const std::string& payload)
{
    if (opcode != binary_opcode) {
        wsclient_on_logging("Invalid websocket opcode %d", opcode);
        return nullptr;
    }
    auto pack = std::make_shared<wspack_t>();
    std::string_view body;
    if (!split_packet(payload, pack->head, body)) {
        wsclient_on_logging("Dawf payload received");
        return nullptr;
    }
    pack->conn_id = conn_id;
    boost::json::error_code ec;
    // With ec passed, malformed JSON is reported there rather than thrown.
    pack->body = boost::json::parse(boost::json::string_view(body.data(), body.size()), ec);
    if (ec) {
        wsclient_on_logging("Payload decode error %d:%s", ec.value(), ec.message().c_str());
        // A request is still answered (as malformed): its sender waits for
        // the answer to its sequence number.
        if (pack->head.kind != kind_request)
            return nullptr;
        pack->body = nullptr;
    }
    return pack;
}
