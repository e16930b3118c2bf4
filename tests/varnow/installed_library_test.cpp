// Another program builds against the installed engine (header, shared
// library, pkg-config file) and aligns a clip with it.
#include <gtest/gtest.h>

#include <string>

#include "run_process.h"
#include "temp_dir.h"

namespace {

using testsupport::ProcessResult;
using testsupport::run_process;

// Drops the line end that pkg-config prints after its flags. The empty check comes first because
// back() on an empty string is undefined.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

TEST(InstalledLibrary, ACProgramBuildsAgainstItAndAligns) {
    testsupport::TempDir dir;
    const std::string prefix = dir.file("prefix");
    ProcessResult install = run_process({"/usr/bin/cmake", "--install", VELL_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const std::string libdir = prefix + "/" + VELL_INSTALL_LIBDIR;

    const std::map<std::string, std::string> env{{"PKG_CONFIG_PATH", libdir + "/pkgconfig"}};
    // Overriding `prefix` makes the flags point into the temporary install, whatever prefix the
    // installed file itself names.
    ProcessResult flags = run_process(
        {"/usr/bin/pkg-config", "--define-variable=prefix=" + prefix, "--cflags", "--libs", "varnow"}, env);
    ASSERT_EQ(flags.status, 0) << flags.err;
    EXPECT_NE(flags.out.find("-lvarnow"), std::string::npos) << flags.out;

    const std::string program = dir.file("align_clip");
    // The command goes through a shell so that the flags split into separate arguments, while the
    // single quotes keep paths with spaces whole. -Werror turns any warning the header raises in
    // C99 into a failure.
    std::string command = "/usr/bin/cc -std=c99 -Wall -Werror " VELL_C_FLAGS " '" VELL_TEST_DATA
                          "/align_clip.c' -o '" + program + "' " + trimmed(flags.out);
    ProcessResult build = run_process({"/bin/sh", "-c", command});
    ASSERT_EQ(build.status, 0) << command << "\n" << build.err;

    // The loader needs this path to find the shared library, which sits outside the system's
    // library directories.
    ProcessResult run = run_process({program}, {{"LD_LIBRARY_PATH", libdir}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "start 12345 length 24000 verdict 1\n");
}

}  // namespace
