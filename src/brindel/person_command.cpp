/*
 * Turns one typed line into a person_command, which holds either an input line to act on or text
 * to show at once. The word before the first space picks the branch and the rest is its argument.
 * The view supplies the frame rate and the status text, and is changed only by raw. Input that
 * matches no branch passes through exactly as typed.
 */
#include "person_command.h"

#include "console_view.h"
#include "timecode.h"

std::vector<std::string> person_help()
{
    return {"play, pause, stop      transport of the player's unit 0",
            "seek TIME              go to a time: 12.5 (seconds), 1:02, 01:02:03.480, or f250 for a frame",
            "keys                   keys act at once: j k l shuttle back, pause, forward (each j or l again twice",
            "                       as fast, to 4x), , . or the arrows step a frame, i o go to in and out,",
            "                       space plays or pauses; Enter leaves",
            "left, right arrows     on an empty line: step a frame back or forward",
            "load FILE              play a media file or an MLT document",
            "push FILE              push an MLT document (its relative names are its folder's)",
            "status                 the clip, its state, position and length",
            "raw on|off             show every packet as the JSON line scripts read (off: as text)",
            "exec LINE              run an MVCP command line, for example: exec usta u0",
            "bye                    ask the player to end",
            "help                   this list",
            "quit                   leave the console (Ctrl-D does too); the player stays"};
}

person_command person_command_for(const std::string& input, console_view& view)
{
    person_command c;
    const auto space = input.find(' ');
    const std::string word = input.substr(0, space);
    std::string rest = space == std::string::npos ? "" : input.substr(space + 1);
    // Extra spaces go, so "seek   f250" leaves "f250", and "play" followed only by spaces still
    // counts as having no argument.
    while (!rest.empty() && rest.front() == ' ')
        rest.erase(0, 1);
    if (word == "help" || word == "?") {
        c.output = person_help();
    } else if (word == "quit" || word == "exit") {
        c.quit = true;
    } else if ((word == "play" || word == "pause" || word == "stop") && rest.empty()) {
        // "play" becomes "exec play u0"; "play x" has an argument, so it misses this branch and is
        // passed on unchanged.
        c.line = "exec " + word + " u0";
    } else if (word == "keys" && rest.empty()) {
        c.keys_mode = true;
        c.output = {"keys: j k l shuttle, , . step, i o in and out, space play/pause; Enter to type again"};
    } else if (word == "seek") {
        // Filled by frame_of_time when it gives no frame; the line then stays empty and the reason
        // is shown. A result of frame 250 gives "exec goto u0 250".
        std::string why;
        if (rest.empty())
            c.output = {"seek needs a time: 12.5 (seconds), 1:02, 01:02:03.480, or f250 for a frame"};
        else if (auto frame = frame_of_time(rest, view.fps(), why))
            c.line = "exec goto u0 " + std::to_string(*frame);
        else
            c.output = {"seek: " + why};
    } else if (word == "status" && rest.empty()) {
        c.output = {view.status_line()};
    } else if (word == "raw" && (rest == "on" || rest == "off")) {
        view.set_raw(rest == "on");
        c.output = {rest == "on" ? "raw on: packets as JSON lines" : "raw off: packets as text"};
    } else if (word == "raw") {
        // Reached by "raw" alone or with another word, which would otherwise be passed on as a
        // script line.
        c.output = {"raw takes on or off"};
    } else {
        // push, load, exec, bye and anything else: as a script would say it.
        c.line = input;
    }
    return c;
}
