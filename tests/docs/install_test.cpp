#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "command.hpp"
#include "support/driver.hpp"

// cmake --install, and the hardening of an optimised build of the program.
namespace nautil_test {
namespace {

const std::string k_source_dir = NAUTIL_SOURCE_DIR;
const std::string k_build_dir = NAUTIL_BINARY_DIR;

// The program, its manual page compressed and the copyright, under the
// prefix; the object modules stay in the build.
TEST(Installation, PutsProgramPageAndCopyrightUnderThePrefix) {
    TempDir prefix;
    CommandResult result =
        run_command({NAUTIL_CMAKE_COMMAND, "--install", k_build_dir, "--prefix", prefix.path()});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::string program = prefix.file("bin/nautil");
    EXPECT_TRUE(is_file(program) && access(program.c_str(), X_OK) == 0);
    CommandResult page = run_command({"gzip", "-dc", prefix.file("share/man/man1/nautil.1.gz")});
    EXPECT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(page.out, read_file(k_source_dir + "/nautil.1"));
    EXPECT_EQ(prefix.read("share/doc/nautil/copyright"),
              read_file(k_source_dir + "/debian/copyright"));
    EXPECT_FALSE(prefix.exists("lib"));
    for (const char *module : {"tov_ultoa.o", "tov_printn.o", "tov_getstr.o"})
        EXPECT_TRUE(is_file(k_build_dir + "/" + module)) << module;

    CommandResult ran = run_installed(program);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.out.find("\ninstalled\n"), std::string::npos) << ran.out;
}

// True in an optimised build, which is hardened as Debian builds its
// packages, and in a build whose flags harden it (the package's); a
// sanitizer build is not.
constexpr bool k_hardened =
#ifdef NAUTIL_TEST_HARDENED
    true;
#else
    false;
#endif

// A hardened build's program is position-independent and linked with
// -z relro -z now, with the stack protector and fortified copies among the
// functions it calls. A sanitizer build is left plain, and its program
// shows neither bindnow nor fortify.
TEST(Installation, ProgramIsHardenedInAnOptimisedBuildOnly) {
    if (find_program("readelf").empty())
        GTEST_SKIP() << "readelf is not installed (Debian package binutils)";
    const std::string program = NAUTIL_BINARY;
    CommandResult dynamic = run_command({"readelf", "--wide", "--dynamic", program});
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;
    CommandResult symbols = run_command({"readelf", "--wide", "--dyn-syms", program});
    ASSERT_EQ(symbols.status, 0) << symbols.err;
    auto calls = [&](const std::string &name) {
        return symbols.out.find(" " + name + "@") != std::string::npos;
    };
    if (!k_hardened) {
        EXPECT_EQ(dynamic.out.find(" BIND_NOW"), std::string::npos) << dynamic.out;
        EXPECT_FALSE(calls("__memcpy_chk")) << symbols.out;
        return;
    }
    EXPECT_NE(dynamic.out.find(" BIND_NOW"), std::string::npos) << dynamic.out;
    EXPECT_NE(dynamic.out.find("Flags: NOW PIE"), std::string::npos) << dynamic.out;
    CommandResult headers = run_command({"readelf", "--wide", "--program-headers", program});
    EXPECT_NE(headers.out.find("Elf file type is DYN"), std::string::npos) << headers.out;
    EXPECT_NE(headers.out.find("GNU_RELRO"), std::string::npos) << headers.out;
    EXPECT_TRUE(calls("__stack_chk_fail")) << symbols.out;
    EXPECT_TRUE(calls("__memcpy_chk")) << symbols.out;
}

// The program is linked with no Readline and no terminal library: they are
// loaded only when standard input is read. An optimised build needs the C
// library alone; a sanitizer build needs its runtime's libraries too.
TEST(Installation, ProgramIsLinkedWithoutReadline) {
    if (find_program("readelf").empty())
        GTEST_SKIP() << "readelf is not installed (Debian package binutils)";
    CommandResult dynamic = run_command({"readelf", "--wide", "--dynamic", NAUTIL_BINARY});
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;
    std::vector<std::string> needed;
    std::istringstream lines(dynamic.out);
    for (std::string line; std::getline(lines, line);)
        if (const std::size_t at = line.find("(NEEDED)"); at != std::string::npos)
            needed.push_back(line.substr(line.find('[', at)));
    for (const std::string &name : needed)
        EXPECT_TRUE(name.find("readline") == std::string::npos &&
                    name.find("tinfo") == std::string::npos)
            << name;
    if (k_hardened) {
        EXPECT_EQ(needed, std::vector<std::string>{"[libc.so.6]"}) << dynamic.out;
    }
}

} // namespace
} // namespace nautil_test
