/*
 * Keeps the open pages and, for each request number, the page that asked and its line, all under
 * one mutex. asked() stores an entry, answered() hands it out once, and remove() drops a page
 * together with its unanswered requests.
 */
#include "page_clients.h"

#include <vector>

void page_clients::add(websocketpp::connection_hdl page)
{
    std::lock_guard<std::mutex> lock(mutex);
    pages.insert(page);
}

void page_clients::remove(websocketpp::connection_hdl page)
{
    std::lock_guard<std::mutex> lock(mutex);
    pages.erase(page);
    std::owner_less<websocketpp::connection_hdl> less;
    for (auto it = waiting.begin(); it != waiting.end();) {
        // These handles are weak pointers without an equality operator, so two are the same when
        // neither orders before the other.
        const bool same = !less(it->second.first, page) && !less(page, it->second.first);
        it = same ? waiting.erase(it) : std::next(it);
    }
}

bool page_clients::is_page(websocketpp::connection_hdl hdl) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return pages.count(hdl) != 0;
}

void page_clients::to_all(const std::string& text) const
{
    // Sending works on a copy with the mutex released, so a send that calls back into this class
    // cannot deadlock.
    std::vector<websocketpp::connection_hdl> all;
    {
        std::lock_guard<std::mutex> lock(mutex);
        all.assign(pages.begin(), pages.end());
    }
    for (const auto& page : all)
        send(page, text);
}

void page_clients::to_one(websocketpp::connection_hdl page, const std::string& text) const
{
    send(page, text);
}

void page_clients::asked(std::int32_t seq, websocketpp::connection_hdl page, const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex);
    waiting[seq] = {page, line};
}

std::optional<std::pair<websocketpp::connection_hdl, std::string>> page_clients::answered(std::int32_t seq)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = waiting.find(seq);
    if (it == waiting.end())
        return std::nullopt;
    // Copied first, because erasing invalidates the iterator.
    auto found = it->second;
    waiting.erase(it);
    return found;
}
