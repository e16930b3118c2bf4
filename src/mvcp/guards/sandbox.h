#pragma once

#include <framework/mlt.h>

#include <string>

// Sandbox mode (off unless set): the in-process server then opens and writes
// only inside one folder, makes only services that can neither write files
// nor reach the network, and plays only through playback consumers.

// Confines the server to `folder` (its real path, which must be a folder);
// false with the reason otherwise. Before the server starts.
bool melted_set_sandbox(const std::string& folder, std::string& error);
bool sandboxed();
// The folder's real path; empty outside sandbox mode.
const std::string& sandbox_folder();

// Whether `path`, after following links (for a missing file: its folder's),
// lies inside the sandbox folder. Always true outside sandbox mode.
bool inside_sandbox(const std::string& path);

// Services a document or command may make in sandbox mode.
bool sandbox_allows_service(mlt_service_type type, const char* id);
// Producers whose argument names a file.
bool producer_takes_path(const char* id);
// Consumers UADD may make in sandbox mode: sdl2, sdl2_audio, null.
bool sandbox_allows_consumer(const std::string& service);
// Consumer property keys that USET may set in sandbox mode: how the
// picture and the sound are played, never a driver, display, window, file
// or place (SDL writes a file for one audio driver and connects anywhere
// for a display).
bool sandbox_allows_consumer_key(const std::string& key);
// Whether a name a producer opens is plain in sandbox mode: no `%`, `?`,
// `|` or `:` (which MLT or FFmpeg would decode into another name or several)
// and naming something that exists.
bool plain_existing_name(const char* name);

// Refusals made while the document load in progress on this thread ran: a
// document whose parts were refused is refused whole.
void note_sandbox_refusal();
int sandbox_refusals();
