// cpack -G DEB makes one package; unpacked, its programs run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "run_process.h"
#include "temp_dir.h"

namespace {

using testsupport::ProcessResult;
using testsupport::run_process;

TEST(Package, DebianPackageHoldsProgramsThatRun) {
    if (access("/usr/bin/cpack", X_OK) != 0 || access("/usr/bin/dpkg-deb", X_OK) != 0)
        GTEST_SKIP() << "cpack or dpkg-deb is missing, so no Debian package can be built here";
    testsupport::TempDir dir;
    const std::string out = dir.file("out");
    ProcessResult pack = run_process(
        {"/usr/bin/cpack", "-G", "DEB", "--config", std::string(VELL_BUILD_DIR) + "/CPackConfig.cmake", "-B", out});
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;

    std::string deb;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    ASSERT_FALSE(deb.empty()) << pack.out;
    EXPECT_NE(deb.find("vell_" VELL_VERSION_TEXT "_"), std::string::npos) << deb;

    // The libraries the programs load are declared, and MLT's data.
    ProcessResult depends = run_process({"/usr/bin/dpkg-deb", "-f", deb, "Depends"});
    ASSERT_EQ(depends.status, 0) << depends.err;
    for (const char* package : {"libmlt-data", "libmlt7", "libsndfile1", "libsdl2-2.0-0", "libfftw3-single3"})
        EXPECT_NE(depends.out.find(package), std::string::npos) << package << " in " << depends.out;

    const std::string root = dir.file("root");
    ProcessResult unpack = run_process({"/usr/bin/dpkg", "-x", deb, root});
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    for (const char* program : {"brindel", "brindel-console", "mvcp-server", "tamsic", "varnow"}) {
        ProcessResult version = run_process({root + "/usr/bin/" + program, "--version"});
        EXPECT_EQ(version.status, 0) << program << ": " << version.err;
        EXPECT_FALSE(version.out.empty()) << program;
        EXPECT_TRUE(std::filesystem::exists(root + "/usr/share/man/man1/" + program + ".1")) << program;
    }
    ProcessResult plot = run_process({root + "/usr/bin/vell-plot", "--version"});
    EXPECT_EQ(plot.status, 0) << plot.err;
    EXPECT_TRUE(std::filesystem::exists(root + "/usr/include/varnow.h"));
    EXPECT_TRUE(std::filesystem::exists(root + "/usr/lib/pkgconfig/varnow.pc"));
}

}  // namespace
