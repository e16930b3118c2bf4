// A plain websocketpp client that echoes every message of the peer at the
// URI given, in a process of its own: the transport's round trip as a
// separate program meets it, with nothing behind it.
#include "echo_client.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ws_echo URI\n");
        return 2;
    }
    ws_client echo;
    make_echo_client(echo);
    websocketpp::lib::error_code ec;
    ws_client::connection_ptr connection = echo.get_connection(argv[1], ec);
    if (ec) {
        std::fprintf(stderr, "ws_echo: %s\n", ec.message().c_str());
        return 1;
    }
    echo.connect(connection);
    echo.run();
    return 0;
}
