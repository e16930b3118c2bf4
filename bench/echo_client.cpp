/*
 * Installs handlers that capture the client by reference, so it must stay in place while its loop
 * runs; connecting and running are left to the caller.
 */
#include "echo_client.h"

void make_echo_client(ws_client& echo)
{
    echo.clear_access_channels(websocketpp::log::alevel::all);
    echo.clear_error_channels(websocketpp::log::elevel::all);
    echo.init_asio();
    echo.set_message_handler([&echo](websocketpp::connection_hdl hdl, ws_client::message_ptr msg) {
        echo.send(hdl, msg->get_payload(), msg->get_opcode());
    });
    echo.set_open_handler(
        [&echo](websocketpp::connection_hdl hdl) { echo.send(hdl, "hello", websocketpp::frame::opcode::binary); });
}
