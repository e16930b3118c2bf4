// brindel: the player. A WebSocket client of the controlling application that
// drives unit 0 of a video server and reports its status.
#include "client/mvcp_remote_parser.h"
#include "guards/kernel_sandbox.h"
#include "guards/sandbox.h"
#include "loop_waker.h"
#include "player_options.h"
#include "server/local_parser.h"
#include "server/melted_server.h"
#include "server/mlt_setup.h"
#include "server/sdl_window_consumer.h"
#include "wsplayer.h"

#include <SDL2/SDL.h>
#include <framework/mlt.h>
#include <websocketpp/uri.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int quit = 0;
// While the unit's consumer runs, its window's events are looked at this
// often when nothing else happens; every packet, connection change and
// published status wakes the loop at once.
constexpr std::chrono::milliseconds window_wait(15);
// Paused, only the window's own events can ask for anything (a redraw, a
// new size), and a person sees no difference at this pace.
constexpr std::chrono::milliseconds paused_window_wait(50);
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
            wake_window_consumer(consumer);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            // The window needs its picture again: a paused player's still
            // picture is drawn only when it or the window changes.
            mlt_properties_set_int(props, "window_events", mlt_properties_get_int(props, "window_events") + 1);
            wake_window_consumer(consumer);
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
    player_options options;
    int status = 0;
    if (parse_player_options(std::vector<std::string>(argv + 1, argv + argc), options, std::cout, std::cerr, status) !=
        player_start::run)
        return status;
    const std::string &uri = options.uri, &proxy = options.proxy, &sandbox = options.sandbox;
    const std::vector<std::string>& actions = options.actions;
    use_shipped_plugins(argv[0]);
    // The profile and the sandbox are the in-process server's; a remote
    // server has its own.
    std::string setup_error;
    if ((!options.profile.empty() && proxy.empty() && !melted_set_profile(options.profile, setup_error)) ||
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
        parser = std::make_unique<mvcp_remote_parser>(proxy, options.port);
    } else {
        std::printf("Melted Standalone Instance\n");
        parser = std::make_unique<local_parser>();
    }
    bool connected = parser->connect().has_value();
    player.set_parser(std::move(parser));
    bool hooked = false;
    if (!connected) {
        std::fputs("Unable to connect to a melted instance.\n", stderr);
        status = failed_start_status;
    } else if (!sandbox.empty() && proxy.empty() &&
               !start_kernel_sandbox("brindel", sandbox_folder(), options.sandbox_degraded, {controller_port(uri)})) {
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
        // Its window's events are watched here.
        if (melted_unit unit = melted_get_unit(0))
            mlt_properties_set_int(MLT_CONSUMER_PROPERTIES(unit->consumer()), "window_events", 0);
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
            if (!quit && player.is_running() && player.idle()) {
                const bool shown = unit && !mlt_consumer_is_stopped(unit->consumer());
                const bool paused = shown && mlt_producer_get_speed(unit->producer()) == 0.0;
                waker().wait(!shown ? windowless_wait : paused ? paused_window_wait : window_wait);
            }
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
