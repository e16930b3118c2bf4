// Received WebSocket messages through the packet decoding, the dispatcher and
// the player's request handler, without a network. The first byte chooses a
// binary (even) or text (odd) message; the rest is its payload.
#include "server/local_parser.h"
#include "wsplayer.h"

namespace {
class fuzz_player : public wsplayer {
public:
    void receive(const wspack_t& pack) { dispatch(pack); }
};

fuzz_player& player()
{
    static fuzz_player* p = [] {
        auto created = new fuzz_player;
        created->set_parser(std::make_unique<local_parser>());
        created->execute("uadd null");
        return created;
    }();
    return *p;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    int opcode = data[0] % 2 == 0 ? 2 : 1;
    std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);
    if (auto pack = decode_packet(0, opcode, payload))
        player().receive(*pack);
    return 0;
}
