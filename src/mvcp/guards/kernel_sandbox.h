#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Sandbox mode enforced by the kernel (Landlock), after the program has set
// itself up: the name checks predict what MLT, FFmpeg, SDL and libxml2 will
// open, and each of them decodes a name one step further; the kernel sees
// what they really open.
//
// Once confined, every thread of the process (those already running too,
// each confined by a signal) may read files only beneath the sandbox folder
// and the system paths the libraries need (see system_read_paths), write
// only beneath a private scratch folder and to the few devices that play
// sound and picture, make no TCP connection but to the ports allowed, and
// bind no TCP port (sockets already listening keep listening).
struct kernel_sandbox_request {
    std::string folder;                // read-only
    std::string scratch;               // read-write
    std::vector<uint16_t> connect_ports; // TCP ports that may still be connected to
};

struct kernel_sandbox_result {
    bool files = false;   // reads and writes confined
    bool network = false; // TCP connect and bind confined
    std::string problem;  // what is missing, and why
};

kernel_sandbox_result confine_process(const kernel_sandbox_request& request);

// Paths read-only to a confined process, each with the reason it is needed.
struct system_path {
    const char* path;
    const char* why;
};
const std::vector<system_path>& system_read_paths();

// A private scratch folder for a confined process (TMPDIR points there),
// removed with everything in it when the process ends, however it ends.
// Empty when it cannot be made.
std::string make_scratch_folder();

// Sandbox mode's start: a scratch folder, then the confinement of the
// process to `folder`. When the kernel cannot give every guarantee, the
// program may go on only if `degraded_allowed`; either way a line on
// standard error, starting with `program`, names what is missing. False:
// the program must stop (status 1).
bool start_kernel_sandbox(const char* program, const std::string& folder, bool degraded_allowed,
                          const std::vector<uint16_t>& connect_ports);
