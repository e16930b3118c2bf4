#pragma once

#include <chrono>
#include <string>
#include <vector>

// The tests' definition of the RPC layer's logger keeps every line.
std::vector<std::string> log_lines();
void clear_log();
bool wait_log(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(5));
