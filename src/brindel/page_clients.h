#pragma once

#include <websocketpp/common/connection_hdl.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

// The browsers showing the console's control page, each on a WebSocket of
// its own: what the player reports goes to all of them, the answer to a
// request goes to the page that asked, with the line it sent.
class page_clients {
public:
    using send_text = std::function<void(websocketpp::connection_hdl, const std::string&)>;
    explicit page_clients(send_text send) : send(std::move(send)) {}

    void add(websocketpp::connection_hdl page);
    void remove(websocketpp::connection_hdl page);
    bool is_page(websocketpp::connection_hdl hdl) const;
    // A JSON text to every page.
    void to_all(const std::string& text) const;
    void to_one(websocketpp::connection_hdl page, const std::string& text) const;
    // A request a page sent (as its input line), to route its answer back.
    void asked(std::int32_t seq, websocketpp::connection_hdl page, const std::string& line);
    // The page that asked for `seq`, and its line; none for a request of the
    // console's own input (or of a page gone since).
    std::optional<std::pair<websocketpp::connection_hdl, std::string>> answered(std::int32_t seq);

private:
    send_text send;
    mutable std::mutex mutex;
    std::set<websocketpp::connection_hdl, std::owner_less<websocketpp::connection_hdl>> pages;
    std::map<std::int32_t, std::pair<websocketpp::connection_hdl, std::string>> waiting;
};
