// cpack -G DEB makes the Debian packages; lintian accepts them, and
// unpacked, their programs run and their library can be built against.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <vector>
#include <string>

#include "run_process.h"
#include "temp_dir.h"

namespace {

using testsupport::ProcessResult;
using testsupport::run_process;

TEST(Package, DebianPackagesHoldProgramsThatRunAndLintianAccepts) {
    if (access("/usr/bin/cpack", X_OK) != 0 || access("/usr/bin/dpkg-deb", X_OK) != 0)
        GTEST_SKIP() << "cpack or dpkg-deb is missing, so no Debian package can be built here";
    testsupport::TempDir dir;
    const std::string out = dir.file("out");
    ProcessResult pack = run_process(
        {"/usr/bin/cpack", "-G", "DEB", "--config", std::string(VELL_BUILD_DIR) + "/CPackConfig.cmake", "-B", out});
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;

    // The programs, the library, and what building against it needs.
    std::map<std::string, std::string> debs;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        if (entry.path().extension() == ".deb") {
            const std::string name = entry.path().filename().string();
            debs[name.substr(0, name.find('_'))] = entry.path().string();
        }
    ASSERT_EQ(debs.size(), 3u) << pack.out;
    for (const char* package : {"vell", "libvarnow1", "libvarnow-dev"}) {
        ASSERT_EQ(debs.count(package), 1u) << package;
        EXPECT_NE(debs[package].find(std::string(package) + "_" VELL_VERSION_TEXT "_"), std::string::npos);
    }

    // Every error lintian finds fails the test (warnings are listed in the README).
    if (access("/usr/bin/lintian", X_OK) == 0) {
        std::vector<std::string> lint{"/usr/bin/lintian", "--tag-display-limit", "0"};
        for (const auto& [name, path] : debs) lint.push_back(path);
        ProcessResult lintian = run_process(lint);
        std::istringstream lines(lintian.out);
        for (std::string line; std::getline(lines, line);) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
    }

    // The libraries the programs load are declared, and MLT's data; the
    // development files need the library and nothing to build with it.
    auto field = [&](const std::string& package, const char* name) {
        ProcessResult r = run_process({"/usr/bin/dpkg-deb", "-f", debs[package], name});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    for (const char* package : {"libmlt-data", "libmlt7", "libsndfile1", "libsdl2-2.0-0", "libfftw3-single3"})
        EXPECT_NE(field("vell", "Depends").find(package), std::string::npos) << package;
    EXPECT_EQ(field("libvarnow-dev", "Depends"), "libvarnow1 (= " VELL_VERSION_TEXT ")\n");
    EXPECT_EQ(field("vell", "Maintainer").find("localhost"), std::string::npos);

    const std::string root = dir.file("root");
    for (const auto& [name, path] : debs) {
        ProcessResult unpack = run_process({"/usr/bin/dpkg", "-x", path, root});
        ASSERT_EQ(unpack.status, 0) << unpack.err;
    }
    for (const char* program : {"brindel", "brindel-console", "mvcp-server", "tamsic", "varnow", "vell-plot", "vell-batch", "vell-sync"}) {
        ProcessResult version = run_process({root + "/usr/bin/" + program, "--version"});
        EXPECT_EQ(version.status, 0) << program << ": " << version.err;
        EXPECT_FALSE(version.out.empty()) << program;
        EXPECT_TRUE(std::filesystem::exists(root + "/usr/share/man/man1/" + program + ".1.gz")) << program;
    }
    EXPECT_TRUE(std::filesystem::exists(root + "/usr/include/varnow.h"));
    // pkg-config answers from the unpacked files alone.
    const std::string pc_dir = root + "/usr/" VELL_INSTALL_LIBDIR "/pkgconfig";
    ProcessResult flags = run_process({"/usr/bin/pkg-config", "--cflags", "--libs", "varnow"},
                                      {{"PKG_CONFIG_LIBDIR", pc_dir}});
    EXPECT_EQ(flags.status, 0) << flags.err;
    EXPECT_NE(flags.out.find("-lvarnow"), std::string::npos) << flags.out;
    // Stripped: no symbol table left in the programs.
    ProcessResult symbols = run_process({"/bin/sh", "-c", "readelf -S '" + root + "/usr/bin/varnow' | grep -c symtab"});
    EXPECT_EQ(symbols.out, "0\n");
}

}  // namespace
