// brindel: the player. A WebSocket client of the controlling application that
// drives unit 0 of a video server and reports its status.
#include "loop_waker.h"
#include "server/melted_server.h"
#include "server/mlt_setup.h"
#include "guards/kernel_sandbox.h"
#include "guards/sandbox.h"
#include "server/local_parser.h"
#include "client/mvcp_remote_parser.h"
#include "wsplayer.h"

#include <SDL2/SDL.h>
#include <websocketpp/uri.hpp>
#include <framework/mlt.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int quit = 0;
// What the controlling application has always been told for a start that
// failed (-1 as a process status).
constexpr int failed_start_status = 255;

constexpr int default_melted_port = 5250;
// While the unit's consumer runs, its window's events are looked at this
// often when nothing else happens; every packet, connection change and
// published status wakes the loop at once.
constexpr std::chrono::milliseconds window_wait(15);
// A stopped consumer has closed its window, so no window event can come: the
// loop wakes only to notice a quit signal or a due reconnection.
constexpr std::chrono::milliseconds windowless_wait(100);

// Never destroyed: the network thread may still report activity while
// static objects are destroyed at exit.
loop_waker& waker()
{
    static auto* instance = new loop_waker;
    return *instance;
}
// After a bad argument: the documented command line alone, since a
// controlling application may match this text.
const char usage_text[] = "Usage: brindel -uri <websocket-uri> [-proxy <melted-addr> [-port <melted-port>]]\n"
                          "\t[-r <script-file>] [-e <command>]\n";
// --help: every option, the newer ones too.
const char help_text[] = "Usage: brindel -uri <websocket-uri> [-proxy <melted-addr> [-port <melted-port>]]\n"
                         "\t[-r <script-file>] [-e <command>] [-profile <name>] [-sandbox <folder> [-sandbox-degraded]]\n"
                         "       brindel --help | --version\n";

// The refused argument named on a line of its own, then the usage text.
int refuse(const std::string& why)
{
    std::fprintf(stderr, "brindel: %s\n", why.c_str());
    std::fputs(usage_text, stderr);
    return failed_start_status;
}

void report(const std::optional<mvcp_response>& response)
{
    if (!response)
        return;
    for (std::size_t i = 0; i < response->lines().size(); ++i)
        std::printf("%4d: %s\n", static_cast<int>(i), response->lines()[i].c_str());
}

void cleanup()
{
    melted_delete_all_units();
}

int event_handling(const SDL_Event& event, mlt_producer producer, mlt_consumer consumer)
{
    int result = 0;
    if (event.type == SDL_QUIT) {
        mlt_properties_set_int(MLT_PRODUCER_PROPERTIES(producer), "done", 1);
        result = 1;
    } else if (event.type == SDL_WINDOWEVENT) {
        mlt_properties props = MLT_CONSUMER_PROPERTIES(consumer);
        const char* service = mlt_properties_get(props, "mlt_service");
        if (!service || std::strcmp(service, "sdl2") != 0)
            return 0;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            mlt_properties_set_int(props, "window_width", event.window.data1);
            mlt_properties_set_int(props, "window_height", event.window.data2);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // The window is taken from the event itself: a handle read back
            // from a text property could point anywhere.
            if (SDL_Window* window = SDL_GetWindowFromID(event.window.windowID))
                SDL_SetWindowAlwaysOnTop(window, SDL_TRUE);
            break;
        default:
            break;
        }
    }
    return result;
}

// A plugin folder shipped beside the programs' folder, unless the
// environment already says where MLT's modules are.
void use_shipped_plugins(const char* argv0)
{
    if (std::getenv("MLT_REPOSITORY"))
        return;
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : argv0;
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return;
    std::string plugins = path.substr(0, slash) + "/../PlugIns/mlt";
    if (::access(plugins.c_str(), R_OK | X_OK) == 0)
        ::setenv("MLT_REPOSITORY", plugins.c_str(), 0);
}

// The controlling application's TCP port, the one connection a sandboxed
// player may still make (it reconnects when the connection is lost).
uint16_t controller_port(const std::string& uri)
{
    try {
        return websocketpp::uri(uri).get_port();
    } catch (...) {
        return 0;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::atexit(cleanup);
    std::string uri, proxy, profile, sandbox;
    int port = default_melted_port;
    std::vector<std::string> actions;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(help_text, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("brindel %s\n", VELL_VERSION);
        return 0;
    }
    bool sandbox_degraded = false;
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        bool has_value = i + 1 < argc;
        if (std::strcmp(option, "-sandbox-degraded") == 0) {
            sandbox_degraded = true;
        } else if (has_value && std::strcmp(option, "-proxy") == 0) {
            proxy = argv[++i];
        } else if (has_value && std::strcmp(option, "-port") == 0) {
            port = std::atoi(argv[++i]);
        } else if (has_value && std::strcmp(option, "-uri") == 0) {
            uri = argv[++i];
        } else if (has_value && std::strcmp(option, "-profile") == 0) {
            profile = argv[++i];
        } else if (has_value && std::strcmp(option, "-sandbox") == 0) {
            sandbox = argv[++i];
        } else if (has_value && (std::strcmp(option, "-r") == 0 || std::strcmp(option, "-e") == 0)) {
            actions.push_back(option);
            actions.push_back(argv[++i]);
        } else if (!has_value && (std::strcmp(option, "-proxy") == 0 || std::strcmp(option, "-port") == 0 ||
                                  std::strcmp(option, "-uri") == 0 || std::strcmp(option, "-profile") == 0 ||
                                  std::strcmp(option, "-sandbox") == 0 || std::strcmp(option, "-r") == 0 ||
                                  std::strcmp(option, "-e") == 0)) {
            return refuse(std::string(option) + " needs a value");
        } else {
            return refuse(std::string("unknown option \"") + option + "\"");
        }
    }
    if (uri.empty()) {
        std::fputs("Websocket uri not specified.\n", stderr);
        return failed_start_status;
    }
    use_shipped_plugins(argv[0]);
    // The profile and the sandbox are the in-process server's; a remote
    // server has its own.
    std::string setup_error;
    if ((!profile.empty() && proxy.empty() && !melted_set_profile(profile, setup_error)) ||
        (!sandbox.empty() && proxy.empty() && !melted_set_sandbox(sandbox, setup_error))) {
        std::fprintf(stderr, "brindel: %s\n", setup_error.c_str());
        return failed_start_status;
    }

    wsplayer player;
    player.set_activity_hook([] { waker().wake(true); });
    player.open(uri);
    std::unique_ptr<mvcp_parser> parser;
    if (!proxy.empty()) {
        std::printf("Melted Client Instance\n");
        parser = std::make_unique<mvcp_remote_parser>(proxy, port);
    } else {
        std::printf("Melted Standalone Instance\n");
        parser = std::make_unique<local_parser>();
    }
    bool connected = parser->connect().has_value();
    player.set_parser(std::move(parser));
    int status = 0;
    bool hooked = false;
    if (!connected) {
        std::fputs("Unable to connect to a melted instance.\n", stderr);
        status = failed_start_status;
    } else if (!sandbox.empty() && proxy.empty() &&
               !start_kernel_sandbox("brindel", sandbox_folder(), sandbox_degraded, {controller_port(uri)})) {
        // Set up and then confined: from here on no thread reads outside
        // the folder, writes, or connects anywhere but to the controller.
        status = failed_start_status;
    } else {
        hooked = true;
        player.notifier().on_change([&player](const mvcp_status_t& s) {
            if (s.unit == 0)
                player.status_published(s);
            waker().wake();
        });
        report(player.execute("uadd sdl2"));
        for (std::size_t i = 0; i + 1 < actions.size(); i += 2)
            report(actions[i] == "-r" ? player.run(actions[i + 1]) : player.execute(actions[i + 1]));
        std::fflush(stdout);
        // Only an in-process server answers without waiting on anything; a
        // remote one's answers may be slow, and the network thread stays free.
        if (proxy.empty())
            player.answer_status_requests_at_once();
        // The loop rests while there is nothing to do, instead of turning
        // without end: a whole core would be spent on an idle player.
        while (!quit && player.is_running()) {
            player.handle();
            melted_unit unit = melted_get_unit(0);
            if (unit) {
                SDL_Event event;
                while (!quit && SDL_PollEvent(&event))
                    if (event_handling(event, unit->producer(), unit->consumer()))
                        quit = 1;
            }
            if (!quit && player.is_running() && player.idle())
                waker().wait(unit && !mlt_consumer_is_stopped(unit->consumer()) ? window_wait : windowless_wait);
        }
    }
    // Consumers stop now, while every library is still whole: exit handlers
    // of libraries loaded later (a GL driver, say) would otherwise run first.
    cleanup();
    std::printf("\n");
    // The hook refers to the player, which goes before the server does.
    if (hooked)
        player.notifier().on_change(nullptr);
    player.set_parser(nullptr);
    player.close(0, "bye bye");
    return status;
}
