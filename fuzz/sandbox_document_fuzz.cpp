// Documents made only of the services sandbox mode allows, with parameters
// drawn from the input (small, huge, negative, animated), loaded into a unit
// of the in-process server in sandbox mode and played for a few frames
// through its "null" consumer, which renders every frame's picture and
// sound. A crash, or a STOP that never returns (a timeout), is a finding.
#include "server/local_parser.h"
#include "server/melted_server.h"
#include "guards/sandbox.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Sets the sandbox up once, on the first call, before the parser exists, and then hands the same
// parser to every input. The parser is never deleted, so units and their state carry over from one
// input to the next. The "uadd null" here provides the u0 that the later commands name.
mvcp_parser& parser()
{
    static mvcp_parser* p = [] {
        char folder[] = "/tmp/sandbox-document-fuzz-XXXXXX";
        std::string error;
        if (!::mkdtemp(folder) || !melted_set_sandbox(folder, error))
            std::abort();
        auto* created = new local_parser;
        created->execute("uadd null");
        return created;
    }();
    return *p;
}

// Reads the input a byte at a time; zeros once it is used up.
struct bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // Never fails, so the builders below need no length checks. A zero picks the first table entry
    // and ends the counted loops, which keeps the document finite and well formed however short
    // the input is.
    unsigned next() { return at < size ? data[at++] : 0; }
    template <size_t N> const char* pick(const char* const (&from)[N]) { return from[next() % N]; }
};

// Input bytes only choose among these fixed texts and are never copied into the document, so no
// value can break the XML or the quoting of the command line.
std::string value(bytes& in)
{
    static const char* const numbers[] = {"0",    "1",     "2",    "-1",     "5",      "64",        "65",
                                          "1000", "60000", "1e9",  "-1e9",   "1e300",  "2147483647", "0.5",
                                          "nan",  "inf",   "#ff0000", "red", "0=10;20=300000", "0=-5;10=99999"};
    return in.pick(numbers);
}

// The name is drawn before the value, one byte each; count must not be zero, since it is the
// divisor.
std::string property(bytes& in, const char* const* names, size_t count)
{
    const char* name = names[in.next() % count];
    return std::string("<property name='") + name + "'>" + value(in) + "</property>";
}

std::string producer(bytes& in, const std::string& id)
{
    static const char* const services[] = {"color", "tone", "noise", "count", "pango", "hold"};
    static const char* const names[] = {"size",   "pad",    "outline", "level", "frequency", "frame",
                                        "length", "out",    "in",      "text",  "markup",    "resource",
                                        "weight", "family", "fgcolour", "bgcolour"};
    const char* service = in.pick(services);
    std::string xml = "<producer id='" + id + "'><property name='mlt_service'>" + service + "</property>";
    // A run of 1 to 64 letters: byte 63 gives 63 % 64 + 1 = 64, byte 64 gives 1.
    if (std::string(service) == "pango")
        xml += "<property name='text'>" + std::string(in.next() % 64 + 1, 'W') + "</property>";
    if (std::string(service) == "hold")
        xml += "<property name='resource'>color:blue</property>";
    // Adds 0 to 3 properties. They follow the fixed ones and may repeat a name, so "text" or
    // "resource" can be given a second time.
    for (unsigned k = in.next() % 4; k > 0; --k)
        xml += property(in, names, sizeof names / sizeof *names);
    return xml + "</producer>";
}

std::string filter(bytes& in)
{
    static const char* const services[] = {"volume", "brightness", "gamma",  "greyscale",  "mirror",
                                           "mono",   "panner",     "channelcopy", "audiomap"};
    static const char* const names[] = {"level", "gain",  "window", "alpha",  "gamma", "mirror", "channels",
                                        "channel", "start", "split", "from",  "to",    "swap",   "0",
                                        "1",     "max_gain"};
    std::string xml = "<filter><property name='mlt_service'>" + std::string(in.pick(services)) + "</property>";
    for (unsigned k = in.next() % 4; k > 0; --k)
        xml += property(in, names, sizeof names / sizeof *names);
    return xml + "</filter>";
}

// Two producers, then one of three ways to use them: a playlist of both with filters on the whole,
// a tractor that mixes both tracks, or a playlist of the first alone with filters on its entry. An
// empty input gives two plain "color" producers in an unfiltered playlist.
std::string document(bytes& in)
{
    static const char* const mix_names[] = {"start", "end", "reverse"};
    std::string xml = "<mlt>" + producer(in, "a") + producer(in, "b");
    switch (in.next() % 3) {
    case 0:
        xml += "<playlist id='p'><entry producer='a'/><entry producer='b'/>";
        for (unsigned k = in.next() % 3; k > 0; --k)
            xml += filter(in);
        xml += "</playlist>";
        break;
    case 1:
        xml += "<tractor id='t'><multitrack><track producer='a'/><track producer='b'/></multitrack>"
               "<transition><property name='mlt_service'>mix</property><property name='a_track'>0</property>"
               "<property name='b_track'>1</property>" +
               property(in, mix_names, sizeof mix_names / sizeof *mix_names) + "</transition>";
        for (unsigned k = in.next() % 3; k > 0; --k)
            xml += filter(in);
        xml += "</tractor>";
        break;
    default:
        xml += "<playlist id='p'><entry producer='a'>";
        for (unsigned k = in.next() % 3; k > 0; --k)
            xml += filter(in);
        xml += "</entry></playlist>";
    }
    return xml + "</mlt>";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bytes in{data, size};
    // The document contains spaces but no double quotes, as its attributes use single ones, so
    // this pair of quotes keeps it one argument of the load command.
    const std::string line = "load u0 \"xml-string:" + document(in) + "\"";
    parser().execute(line);
    parser().execute("play u0");
    // A few frames: the null consumer renders them as fast as it can.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // The parser is shared, so the unit is stopped here before the next input loads its own
    // document into it.
    parser().execute("stop u0");
    return 0;
}
