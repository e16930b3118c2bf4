#pragma once

#include <string>

// The control page brindel-console --web serves: one HTML document with its
// style and script, nothing fetched from elsewhere.
extern const char control_page_html[];

// Whether a WebSocket's Origin is the console's own page (or absent, as from
// the player): a page of another site in the same browser must not drive
// the player through the loopback port.
bool is_own_origin(const std::string& origin, unsigned short port);
