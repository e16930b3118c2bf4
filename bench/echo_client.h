#pragma once

#include "connection_metadata.h"

// Makes `echo` a quiet websocketpp client that says "hello" when its
// connection opens and sends every message back as it came.
void make_echo_client(ws_client& echo);
