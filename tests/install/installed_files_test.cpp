// Another program builds against the installed engine (header, shared
// library, pkg-config file) and aligns a clip with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "run_process.h"
#include "temp_dir.h"

namespace {

using testsupport::ProcessResult;
using testsupport::run_process;

// Only the end is stripped: the blanks between flags must stay, since the shell splits the flags
// there. The empty check comes first because back() needs at least one character.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Each step uses what the one before it left in the temporary folder, so a failed install, flag
// query or build ends the test at once.
TEST(InstalledLibrary, ACProgramBuildsAgainstItAndAligns) {
    testsupport::TempDir dir;
    const std::string prefix = dir.file("prefix");
    ProcessResult install = run_process({"/usr/bin/cmake", "--install", VELL_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const std::string libdir = prefix + "/" + VELL_INSTALL_LIBDIR;

    // Only this .pc file is seen: it must not need others (FFTW's, ...).
    const std::map<std::string, std::string> env{{"PKG_CONFIG_LIBDIR", libdir + "/pkgconfig"}};
    // The defined variable overrides the prefix written in the .pc file, so paths built on it lead
    // into the temporary folder.
    ProcessResult flags = run_process(
        {"/usr/bin/pkg-config", "--define-variable=prefix=" + prefix, "--cflags", "--libs", "varnow"}, env);
    ASSERT_EQ(flags.status, 0) << flags.err;
    EXPECT_NE(flags.out.find("-lvarnow"), std::string::npos) << flags.out;

    const std::string program = dir.file("align_clip");
    // With -Werror, a header that draws a warning when read as C99 fails the build. Paths are
    // quoted against blanks, while the flags are left bare so that the shell splits them; they
    // follow the source because some linkers look up libraries in order.
    std::string command = "/usr/bin/cc -std=c99 -Wall -Werror " VELL_C_FLAGS " '" VELL_TEST_DATA
                          "/align_clip.c' -o '" + program + "' " + trimmed(flags.out);
    ProcessResult build = run_process({"/bin/sh", "-c", command});
    ASSERT_EQ(build.status, 0) << command << "\n" << build.err;

    // The loader does not search the temporary folder by itself, so the program finds the shared
    // library only through this variable.
    ProcessResult run = run_process({program}, {{"LD_LIBRARY_PATH", libdir}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "start 12345 length 24000 verdict 1\n");
}

}  // namespace

namespace {

// Manual pages that render without a warning, and varnow's completion.
TEST(InstalledFiles, ManualPagesAndCompletion) {
    testsupport::TempDir dir;
    const std::string prefix = dir.file("prefix");
    ProcessResult install = run_process({"/usr/bin/cmake", "--install", VELL_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const char* program : {"brindel", "brindel-console", "mvcp-server", "tamsic", "varnow", "vell-plot", "vell-batch", "vell-sync"}) {
        // Compressed, as Debian wants them.
        const std::string page = prefix + "/share/man/man1/" + program + ".1.gz";
        // The pipe's status is groff's alone, so a page that gzip cannot open shows in the error
        // output instead. -ww turns on all of groff's warnings, and the -P options keep the text
        // plain enough to search.
        ProcessResult shown =
            run_process({"/bin/sh", "-c", "gzip -dc '" + page + "' | groff -man -Tascii -P-cbou -ww"});
        EXPECT_EQ(shown.status, 0) << program;
        EXPECT_EQ(shown.err, "") << program;
        // The blank after the name keeps "brindel" from matching a page that is headed
        // "brindel-console".
        EXPECT_NE(shown.out.find(std::string("NAME\n       ") + program + " "), std::string::npos) << shown.out;
    }
    // What a plain bash (no bash-completion, no extglob) offers, in a folder
    // with a name holding a blank, an MP3, a video and a text file.
    const std::string folder = dir.file("takes");
    std::filesystem::create_directories(folder + "/sub dir");
    // The files are created empty, so completion can tell them apart only by name.
    for (const char* name : {"my take.wav", "song.mp3", "cam.MP4", "notes.txt"}) std::ofstream(folder + "/" + name);
    // Plays bash's part in a completion: it fills COMP_WORDS, points COMP_CWORD at the last word,
    // calls the function registered for the program and returns the sorted offers. The words are
    // pasted in as shell source, so '' stands for an empty word being completed.
    auto offered = [&](const std::string& program, const std::string& words) {
        const std::string completion = prefix + "/share/bash-completion/completions/" + program;
        // The steps are chained with &&, so offers are printed only if the completion function
        // itself returns 0.
        const std::string script = "shopt -u extglob; cd '" + folder + "' && source '" + completion +
                                   "' && COMP_WORDS=(" + words + ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && "
                                   "$(complete -p " + program + " | sed 's/.*-F \\([^ ]*\\).*/\\1/') && "
                                   "printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
        return run_process({"/bin/bash", "--norc", "--noprofile", "-c", script}).out;
    };
    EXPECT_EQ(offered("varnow", "varnow --ma"), "--match-info\n");
    EXPECT_EQ(offered("varnow", "varnow -rq ''"), "0\n1\n2\n3\n4\n");
    // The folder is offered beside the media files, the upper-case extension counts, and notes.txt
    // is left out.
    EXPECT_EQ(offered("varnow", "varnow -b ''"), "cam.MP4\nmy take.wav\nsong.mp3\nsub dir\n");
    // The quotes keep the backslash in the word, as when a user types an escaped blank; the offer
    // comes back without it.
    EXPECT_EQ(offered("varnow", "varnow -i 'my\\ t'"), "my take.wav\n");
    EXPECT_EQ(offered("tamsic", "tamsic 2 30 m"), "my take.wav\n");
    EXPECT_EQ(offered("tamsic", "tamsic --an"), "--any-depth\n");
    // An option in front must not shift the count of positional arguments: the file is still
    // completed after the two numbers.
    EXPECT_EQ(offered("tamsic", "tamsic --any-depth 2 30 m"), "my take.wav\n");
    EXPECT_EQ(offered("vell-plot", "vell-plot ''"), "--help\n--version\nlevels\ntimeline\n");
    EXPECT_EQ(offered("brindel", "brindel -sandbox-"), "-sandbox-degraded\n");
    EXPECT_EQ(offered("mvcp-server", "mvcp-server -max-"), "-max-clients\n-max-units\n");
    EXPECT_EQ(offered("brindel-console", "brindel-console --v"), "--version\n");
    EXPECT_EQ(offered("brindel-console", "brindel-console 9001 --w"), "--web\n");
    EXPECT_EQ(offered("brindel", "brindel -profile au"), "auto\n");
    EXPECT_EQ(offered("vell-batch", "vell-batch re"), "resume\n");
    EXPECT_EQ(offered("vell-batch", "vell-batch levels m.csv --s"), "--seconds\n--slurm\n");
}

}  // namespace
