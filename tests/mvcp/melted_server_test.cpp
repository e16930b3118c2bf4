/*
 * Drives the in-process server by text commands and typed calls, and compares the replies with
 * what its units then hold. Units and limits belong to the process, not to a test, so the fixture
 * deletes all units before and after each of its tests, and a test that changes a limit sets it
 * back. Command replies are compared at once; playback and the notifier move on other threads, so
 * their effects are polled with eventually. The last test does without the fixture and makes its
 * own unit with an SDL consumer.
 */
#include "eventually.h"
#include "server/local_parser.h"
#include "server/melted_server.h"
#include "mvcp_test_support.h"
#include "temp_dir.h"

#include <framework/mlt.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Counts the frames a consumer shows while it lives.
class frames_shown {
public:
    // The address of this object is both the argument of the callback and the key by which the
    // destructor disconnects it, so the object must stay where it is, and the consumer must
    // outlive it.
    explicit frames_shown(mlt_consumer consumer) : properties(MLT_CONSUMER_PROPERTIES(consumer))
    {
        mlt_events_listen(properties, this, "consumer-frame-show", (mlt_listener)on_frame);
    }
    ~frames_shown() { mlt_events_disconnect(properties, this); }
    int count() const { return shown; }

private:
    static void on_frame(mlt_properties, void* self, mlt_event_data) { ++static_cast<frames_shown*>(self)->shown; }
    mlt_properties properties;
    // Atomic because the event is raised on the consumer's thread while the test reads the count.
    std::atomic<int> shown{0};
};

// Every test starts from an in-process server whose only unit is U0 with a
// "null" consumer.
class MeltedServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Units left by an earlier test would give the new one another number than the U0 expected
        // below.
        melted_delete_all_units();
        std::optional<mvcp_response> greeting = parser.connect();
        ASSERT_TRUE(greeting);
        EXPECT_EQ(greeting->lines(), std::vector<std::string>{"100 VTR Ready"});
        ASSERT_EQ(lines_of(parser, "uadd null"), (std::vector<std::string>{"201 OK", "U0"}));
        ASSERT_EQ(lines_of(parser, "set root="), std::vector<std::string>{"200 OK"});
    }
    // GoogleTest calls this before the fixture's members are destroyed, so the units go while the
    // parser and the scratch folder with its clips still exist.
    void TearDown() override { melted_delete_all_units(); }
    // Reads the notifier's status without sending a command, so it can lag behind a reply; callers
    // that expect a change poll it.
    mvcp_status_t notified(int unit = 0) { return parser.notifier().get(unit); }
    // A good reply has two lines, the result code and then the status record, and only the second
    // is parsed. The checks are EXPECTs because an ASSERT cannot be used in a function that
    // returns a value.
    mvcp_status_t usta()
    {
        auto lines = lines_of(parser, "usta u0");
        mvcp_status_t s;
        EXPECT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines.size() == 2 && mvcp_status_parse(s, lines[1]));
        return s;
    }

    local_parser parser;
    testsupport::TempDir scratch;
};

TEST_F(MeltedServer, CommandTable)
{
    check_command_table(parser, scratch.path().string());
    EXPECT_EQ(lines_of(parser, "status"), std::vector<std::string>{"400 Unknown command"});
}

TEST_F(MeltedServer, ScriptsStopAtTheirFirstError)
{
    check_scripts(parser, scratch.path().string());
}

TEST_F(MeltedServer, TypedCallsReadTheUnitsDirectly)
{
    check_typed_calls(parser, scratch.path().string());

    // A push replaces the playlist and plays it from its start; a refused
    // document changes nothing.
    const std::string document = "<mlt><producer id='c'><property name='mlt_service'>color</property>"
                                 "<property name='resource'>blue</property><property name='title'>pushed</property>"
                                 "</producer></mlt>";
    // Kept from before the push and compared only as "greater", since one replacement may move the
    // generation by more than one step.
    int generation = parser.list(0)->generation;
    EXPECT_EQ(parser.push(0, document), push_result::accepted);
    std::optional<mvcp_list> list = parser.list(0);
    ASSERT_TRUE(list);
    EXPECT_GT(list->generation, generation);
    ASSERT_EQ(list->entries.size(), 1u);
    EXPECT_EQ(parser.status(0)->speed, 1000);
    // In turn: nothing at all, text that is not XML, a producer inside a producer, and a document
    // type that declares an entity.
    for (const char* refused : {"", "not a document", "<mlt><producer id='a'><producer id='b'/></producer></mlt>",
                                "<!DOCTYPE mlt [<!ENTITY e 'x'>]><mlt/>"})
        EXPECT_EQ(parser.push(0, refused), push_result::refused) << refused;
    // Formatting the entry compares its fields in one go: after four refusals the first entry is
    // still the one that was pushed.
    EXPECT_EQ(mvcp_list_entry_format(parser.list(0)->entries.at(0)), mvcp_list_entry_format(list->entries[0]));
}

// MLT's XML loader crashes on a producer defined inside another producer;
// such documents are refused whichever way they reach it, and a document
// naming one loads without it. An endless "document" is refused too.
TEST_F(MeltedServer, DocumentsWithNestedProducersAreRefused)
{
    const std::string dir = scratch.path().string();
    const std::string nested = "<mlt><producer id='a'><producer id='b'/></producer></mlt>";
    std::ofstream(dir + "/nested.mlt") << nested;
    std::ofstream(dir + "/nested.xml") << nested;
    // This document has no nesting of its own. It reaches the nested one only through a property
    // of an xml producer, so a check of its text alone would not find it.
    std::ofstream(dir + "/outer.mlt") << "<mlt><producer id='x'><property name='mlt_service'>xml</property>"
                                      << "<property name='resource'>" << dir << "/nested.mlt</property></producer>"
                                      << "<playlist id='p'><entry producer='x'/></playlist></mlt>";
    write_colour_clip(dir + "/fine.mlt", "fine", 10);
    const std::vector<std::string> no_clip{"404 Failed to locate or open clip"};
    // The same document is reached by its file extension, by service prefixes and as inline text.
    // The inline form is quoted because the document contains spaces. /dev/zero never ends, so
    // this case also shows that reading stops.
    for (const std::string& clip :
         {dir + "/nested.mlt", dir + "/nested.xml", "xml:" + dir + "/nested.mlt", "xml-nogl:" + dir + "/nested.mlt",
          "consumer:" + dir + "/nested.mlt", "\"xml-string:" + nested + "\"", std::string("xml:/dev/zero")})
        EXPECT_EQ(lines_of(parser, "load u0 " + clip), no_clip) << clip;
    EXPECT_EQ(lines_of(parser, "load u0 " + dir + "/outer.mlt"), std::vector<std::string>{"200 OK"});
    EXPECT_EQ(lines_of(parser, "apnd u0 " + dir + "/fine.mlt"), std::vector<std::string>{"200 OK"});
    EXPECT_EQ(lines_of(parser, "list u0").at(3), R"(1 "fine" 0 9 10 10 25.00)");
}

TEST_F(MeltedServer, GenerationFollowsCommandsAndDirectPlaylistChanges)
{
    // What a caller sees: LIST's generation and the notifier's move on with
    // every change of the playlist, and stay with every command that changes
    // nothing; how many events MLT raises per change is its own affair.
    auto listed = [&] { return std::stoi(lines_of(parser, "list u0").at(1)); };
    // A fresh unit starts at generation 0, which is the second line of the LIST reply.
    int before = listed();
    EXPECT_EQ(before, 0);
    // The order matters: the append makes clip 1, which the remove then takes away, so each
    // command really changes the playlist.
    for (const char* change : {"load u0 color:red", "apnd u0 color:blue", "remove u0 1"}) {
        EXPECT_EQ(lines_of(parser, change), std::vector<std::string>{"200 OK"});
        int after = listed();
        EXPECT_GT(after, before) << change;
        // The notifier catches up a little later, but must arrive at exactly the generation that
        // LIST gave.
        EXPECT_TRUE(eventually([&] { return notified().generation == after; })) << change;
        before = after;
    }
    // Moving the position with goto is no change of the playlist, so it belongs here with the
    // plain queries.
    for (const char* unchanged : {"usta u0", "list u0", "goto u0 0", "uget u0 volume"}) {
        lines_of(parser, unchanged);
        EXPECT_EQ(listed(), before) << unchanged;
    }

    // A clear and an append made directly on the unit's playlist count too.
    melted_unit unit = melted_get_unit(0);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(melted_get_unit(1), nullptr);
    mlt_playlist playlist = unit->playlist();
    ASSERT_NE(playlist, nullptr);
    ASSERT_NE(unit->consumer(), nullptr);
    mlt_producer clip = mlt_factory_producer(unit->profile, nullptr, "color:green");
    // The lock covers both calls, so that no thread which also takes it finds the playlist empty
    // between the clear and the append.
    mlt_service_lock(MLT_PLAYLIST_SERVICE(playlist));
    mlt_playlist_clear(playlist);
    mlt_playlist_append(playlist, clip);
    mlt_service_unlock(MLT_PLAYLIST_SERVICE(playlist));
    // The playlist holds its own reference to the clip after the append; this gives up the one
    // that the factory returned.
    mlt_producer_close(clip);

    // The clear alone may already raise the generation. Waiting for the clip's name as well makes
    // sure that the append has been seen before the generation is kept for the comparison with
    // LIST.
    EXPECT_TRUE(eventually([&] { return notified().generation > before && notified().clip == "green"; }));
    const int direct = notified().generation;
    // A colour clip has no natural end and gets MLT's default length of 15000 frames, here 0 to
    // 14999, or ten minutes at 25 frames a second.
    EXPECT_EQ(lines_of(parser, "list u0"),
              (std::vector<std::string>{"201 OK", std::to_string(direct), R"(0 "green" 0 14999 15000 15000 25.00)"}));
}

TEST_F(MeltedServer, PlayPauseStopThroughUstaAndTheNotifier)
{
    const std::string clip = scratch.file("long.mlt");
    // Ten million frames last more than four days at 25 frames a second, so the clip cannot end
    // while the test runs.
    write_colour_clip(clip, "long", 10000000);
    EXPECT_EQ(lines_of(parser, "load u0 " + clip), std::vector<std::string>{"200 OK"});
    // Loading alone does not start this unit; it stays stopped until the play command.
    EXPECT_EQ(usta().status, unit_stopped);
    EXPECT_EQ(usta().clip, "long");

    EXPECT_EQ(lines_of(parser, "play u0"), std::vector<std::string>{"200 OK"});
    auto first = usta();
    EXPECT_EQ(first.status, unit_playing);
    EXPECT_EQ(first.speed, 1000);
    EXPECT_TRUE(eventually([&] { return usta().position > first.position; }));
    // The notifier follows the frames the consumer takes, without commands.
    int seen = notified().position;
    // No command is sent while this polls, so the movement can only come from playback itself.
    EXPECT_TRUE(eventually([&] { return notified().position > seen; }));
    std::optional<mvcp_status_t> next = parser.notifier().wait(0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, unit_playing);

    EXPECT_EQ(lines_of(parser, "pause u0"), std::vector<std::string>{"200 OK"});
    auto paused = usta();
    // Paused and stopped are separate states, so a speed of 0 alone does not tell which one a unit
    // is in.
    EXPECT_EQ(paused.status, unit_paused);
    EXPECT_EQ(paused.speed, 0);
    // The consumer goes on showing frames while paused; the position stays.
    frames_shown shown(melted_get_unit(0)->consumer());
    // Ten more shown frames give the position time to drift, so the comparison below would notice
    // a pause that did not hold.
    EXPECT_TRUE(eventually([&] { return shown.count() >= 10; }));
    EXPECT_EQ(usta().position, paused.position);
    EXPECT_TRUE(eventually([&] { return notified().status == unit_paused; }));

    // A negative speed plays backwards at the same rate, and USTA keeps the sign.
    EXPECT_EQ(lines_of(parser, "play u0 -1000"), std::vector<std::string>{"200 OK"});
    EXPECT_EQ(usta().speed, -1000);
    EXPECT_EQ(lines_of(parser, "stop u0"), std::vector<std::string>{"200 OK"});
    EXPECT_EQ(usta().status, unit_stopped);
    EXPECT_TRUE(eventually([&] { return notified().status == unit_stopped; }));

    EXPECT_EQ(lines_of(parser, "goto u0 1234"), std::vector<std::string>{"200 OK"});
    EXPECT_EQ(usta().position, 1234);
    // A step is relative and may go backwards: 1234 - 34 = 1200. The unit is stopped here, so
    // playback adds nothing to the position.
    EXPECT_EQ(lines_of(parser, "step u0 -34"), std::vector<std::string>{"200 OK"});
    EXPECT_EQ(usta().position, 1200);
}

// A client cannot make units or clips without end.
TEST_F(MeltedServer, UnitsAndClipsAreCapped)
{
    melted_server& server = melted_server::instance();
    // U0 from the fixture counts towards the limit, so 3 leaves room for two more.
    server.set_max_units(3);
    EXPECT_EQ(lines_of(parser, "uadd null"), (std::vector<std::string>{"201 OK", "U1"}));
    EXPECT_EQ(lines_of(parser, "uadd null"), (std::vector<std::string>{"201 OK", "U2"}));
    EXPECT_EQ(lines_of(parser, "uadd null"), std::vector<std::string>{"405 Argument value out of range"});
    // Sets the limit back for later tests. The next unit is U3, so the refused command used up no
    // number.
    server.set_max_units(melted_server::default_max_units);
    EXPECT_EQ(lines_of(parser, "uadd null"), (std::vector<std::string>{"201 OK", "U3"}));

    EXPECT_EQ(max_clips_per_playlist(), 10000);
    set_max_clips_per_playlist(5);
    const std::vector<std::string> ok{"200 OK"}, full{"405 Argument value out of range"};
    // U0 starts empty, so these five appends fill it exactly; the sixth clip is refused, whether
    // appended or inserted at the front.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(lines_of(parser, "apnd u0 color:red"), ok) << i;
    EXPECT_EQ(lines_of(parser, "apnd u0 color:red"), full);
    EXPECT_EQ(lines_of(parser, "insert u0 color:red 0"), full);
    // One clip in U1 is enough for all the transfers below, since a transfer leaves it there. The
    // limit that stops the sixth is that of the receiving unit, U2.
    EXPECT_EQ(lines_of(parser, "load u1 color:blue"), ok);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(lines_of(parser, "xfer u1 u2"), ok) << i;
    EXPECT_EQ(lines_of(parser, "xfer u1 u2"), full);
    // Loading replaces the playlist, so a full one can start again.
    EXPECT_EQ(lines_of(parser, "load u0 color:green"), ok);
    // Three lines are the result code, the generation and a single clip: the five old ones are
    // gone.
    EXPECT_EQ(lines_of(parser, "list u0").size(), 3u);
    // This limit outlives the test, so it has to be set back for those that follow.
    set_max_clips_per_playlist(default_max_clips_per_playlist);
}

// Parameters that sized a picture or named a channel beyond what MLT's
// services can do: each plays (bounded) instead of crashing the server.
TEST_F(MeltedServer, ServiceParametersAreBounded)
{
    // Attributes use single quotes because the whole document is later put inside a double-quoted
    // command argument.
    auto pango = [](const std::string& properties) {
        return "<mlt><producer id='p'><property name='mlt_service'>pango</property>" + properties +
               "</producer></mlt>";
    };
    // The copy filter sits on a tone producer, so that there is sound for it to work on; a colour
    // clip would bring none of its own.
    auto channelcopy = [](const std::string& properties) {
        return "<mlt><producer id='c'><property name='mlt_service'>tone</property></producer>"
               "<filter><property name='mlt_service'>channelcopy</property><property name='track'>0</property>" +
               properties + "</filter></mlt>";
    };
    // The size "0=10;5=300000" is animated: harmless at frame 0 and huge at frame 5, so bounding
    // only the first value would not be enough. Playing to position 10 goes past that frame.
    const std::string documents[] = {
        pango("<property name='text'>hi</property><property name='pad'>60000</property>"),
        pango("<property name='text'>hi</property><property name='size'>300000</property>"),
        pango("<property name='text'>hi</property><property name='size'>0=10;5=300000</property>"),
        pango("<property name='text'>" + std::string(5000, 'W') + "</property><property name='size'>900</property>"),
        pango("<property name='markup'>hi</property><property name='outline'>1e9</property>"),
        channelcopy("<property name='to'>50000000</property>"),
        channelcopy("<property name='from'>-7</property><property name='to'>1</property>"),
        "<mlt><producer id='c'><property name='mlt_service'>tone</property></producer><filter><property "
        "name='mlt_service'>mono</property><property name='channels'>100000</property><property "
        "name='track'>0</property></filter></mlt>",
    };
    for (const std::string& document : documents) {
        ASSERT_EQ(lines_of(parser, "load u0 \"xml-string:" + document + "\""), std::vector<std::string>{"200 OK"})
            << document;
        ASSERT_EQ(lines_of(parser, "play u0"), std::vector<std::string>{"200 OK"});
        // Loading alone would prove little, since MLT draws pictures and runs filters only when
        // frames are asked for. The generous time allows for slow drawing of large text.
        EXPECT_TRUE(testsupport::eventually([&] { return usta().position >= 10; }, 30s)) << document;
        ASSERT_EQ(lines_of(parser, "stop u0"), std::vector<std::string>{"200 OK"});
    }
}

// There is no OpenGL context here: a document asking for MLT's GPU services
// (the GLSL manager makes the loader attach GPU filters to every later clip)
// plays with the CPU ones instead of reading past its pictures.
TEST_F(MeltedServer, DocumentsAskingForOpenGLPlayWithoutIt)
{
    // Builds a filter element for the named service, to be placed inside a producer.
    auto filter = [](const char* service) {
        return std::string("<filter><property name='mlt_service'>") + service + "</property></filter>";
    };
    // The first document plays red for frames 0 to 4 and text from frame 5 on, so the text clip is
    // the one made after the GLSL manager was asked for. The second asks for two GPU filters by
    // name.
    const std::string documents[] = {
        "<mlt><producer id='a'><property name='mlt_service'>color</property><property name='resource'>red</property>" +
            filter("glsl.manager") +
            "</producer><producer id='t'><property name='mlt_service'>pango</property><property "
            "name='text'>hi</property></producer><playlist id='p'><entry producer='a' in='0' out='4'/><entry "
            "producer='t' in='0' out='50'/></playlist></mlt>",
        "<mlt><producer id='t'><property name='mlt_service'>pango</property><property name='text'>hi</property>" +
            filter("movit.blur") + filter("movit.resize") + "</producer></mlt>",
    };
    for (const std::string& document : documents) {
        ASSERT_EQ(lines_of(parser, "load u0 \"xml-string:" + document + "\""), std::vector<std::string>{"200 OK"})
            << document;
        ASSERT_EQ(lines_of(parser, "play u0"), std::vector<std::string>{"200 OK"});
        // Position 20 lies well inside the text clip of the first document, so the clip after the
        // manager has really been drawn.
        EXPECT_TRUE(testsupport::eventually([&] { return usta().position >= 20; }, 30s)) << document;
        ASSERT_EQ(lines_of(parser, "stop u0"), std::vector<std::string>{"200 OK"});
    }
    // Asked directly, the factory gives no manager either, so the documents above cannot have
    // obtained one from it.
    EXPECT_EQ(mlt_factory_filter(nullptr, "glsl.manager", nullptr), nullptr);
}

TEST_F(MeltedServer, DeletingAllUnitsLeavesNone)
{
    // A second unit shows that the deletion does not stop after the first.
    lines_of(parser, "uadd null");
    ASSERT_NE(melted_get_unit(1), nullptr);
    melted_delete_all_units();
    EXPECT_EQ(melted_get_unit(0), nullptr);
    EXPECT_EQ(melted_get_unit(1), nullptr);
    EXPECT_EQ(lines_of(parser, "usta u0"), std::vector<std::string>{"403 Unit not found"});
    // With no units the listing is its result code alone, which is still a success, while a
    // command that names a unit fails.
    EXPECT_EQ(lines_of(parser, "uls"), std::vector<std::string>{"201 OK"});
}

TEST(MeltedServerWindow, Sdl2UnitPlaysWithTheDummyDrivers)
{
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // SDL reads the driver variables when it starts up, so they are set before the unit makes its
    // consumer. There is no fixture here, so units of earlier tests are deleted by hand to get U0
    // again.
    melted_delete_all_units();
    local_parser parser;
    ASSERT_EQ(lines_of(parser, "uadd sdl2"), (std::vector<std::string>{"201 OK", "U0"}));
    EXPECT_EQ(lines_of(parser, "load u0 color:red"), std::vector<std::string>{"200 OK"});
    EXPECT_EQ(lines_of(parser, "play u0"), std::vector<std::string>{"200 OK"});
    // Gives -1 unless the unit is playing, so a position reported in another state cannot satisfy
    // the wait below.
    auto position = [&] {
        mvcp_status_t s = parser.notifier().get(0);
        return s.status == unit_playing ? s.position : -1;
    };
    EXPECT_TRUE(eventually([&] { return position() > 5; }));
    // No TearDown follows this test, so it removes its unit itself, while the parser still exists.
    melted_delete_all_units();
}

} // namespace
