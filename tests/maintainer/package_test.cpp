#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <readline/readline.h>

#include "command.hpp"
#include "package.hpp"
#include "support/temp_dir.hpp"

// What the Debian package holds and says, and what lintian makes of it.
namespace nautil_test {
namespace {

const std::string k_source_dir = NAUTIL_SOURCE_DIR;

// The files of the package, relative to its root, and where each comes
// from; a compressed one holds its origin compressed with gzip -9n.
struct Shipped {
    const char *path;
    const char *origin; // in the source tree; nullptr: the program
    bool compressed;
};

constexpr Shipped k_shipped[] = {
    {"usr/bin/nautil", nullptr, false},
    {"usr/share/man/man1/nautil.1.gz", "nautil.1", true},
    {"usr/share/doc/nautil/copyright", "debian/copyright", false},
    {"usr/share/doc/nautil/changelog.gz", "debian/changelog", true},
};

std::string gunzip(const std::string &path) {
    CommandResult result = run_command({"gzip", "-dc", path});
    EXPECT_EQ(result.status, 0) << path << ": " << result.err;
    return result.out;
}

// What gzip -9n writes, in the header of RFC 1952: the deflate method, no
// file name kept (flag bit 3), no time (bytes 4 to 7 zero) and the mark of
// the slowest, best compression (2 in byte 8).
void expect_gzip_9n(const std::string &path) {
    const std::string bytes = read_file(path);
    ASSERT_GE(bytes.size(), 10u) << path;
    EXPECT_EQ(bytes.substr(0, 3), std::string("\x1f\x8b\x08")) << "not gzip: " << path;
    EXPECT_EQ(bytes[3] & 0x08, 0) << "the file name is kept in " << path;
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << "a time is kept in " << path;
    EXPECT_EQ(bytes[8], 2) << "not compressed with -9: " << path;
}

class DebianPackage : public testing::Test {
  protected:
    void SetUp() override {
        const std::string skipped = package_skipped();
        if (!skipped.empty())
            GTEST_SKIP() << skipped;
        deb_ = package_file(".deb");
        ASSERT_FALSE(deb_.empty()) << "no package was built:\n" << package_log();
    }

    // The package's files, unpacked once into a scratch directory.
    const std::string &unpacked() {
        if (!unpacked_) {
            unpacked_ = true;
            CommandResult result = run_command({"dpkg-deb", "-x", deb_, root_.path()});
            EXPECT_EQ(result.status, 0) << result.err;
        }
        return root_.path();
    }

    std::string field(const std::string &name) const {
        std::string value = run_command({"dpkg-deb", "--field", deb_, name}).out;
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }

    std::string deb_;
    TempDir root_;
    bool unpacked_ = false;
};

// The program, its manual page, the copyright and the changelog, and
// nothing else: no object module, no folder of its own under /usr/lib.
TEST_F(DebianPackage, ShipsTheProgramManualCopyrightAndChangelogOnly) {
    CommandResult contents = run_command({"dpkg-deb", "--contents", deb_});
    ASSERT_EQ(contents.status, 0) << contents.err;
    std::vector<std::string> files;
    std::istringstream lines(contents.out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("-"))
            files.push_back(line.substr(line.find(" ./") + 3));
    std::vector<std::string> wanted;
    for (const Shipped &file : k_shipped)
        wanted.emplace_back(file.path);
    std::sort(files.begin(), files.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(files, wanted) << contents.out;
    EXPECT_NE(contents.out.find("-rwxr-xr-x root/root"), std::string::npos) << contents.out;
}

// Debian's policy: the program stripped, the texts compressed with
// gzip -9n, and each file the one of the tree it comes from.
TEST_F(DebianPackage, HoldsAStrippedProgramAndTheTextsOfTheTree) {
    if (find_program("file").empty())
        GTEST_SKIP() << "file is not installed (Debian package file)";
    CommandResult kind = run_command({"file", "-b", unpacked() + "/usr/bin/nautil"});
    EXPECT_NE(kind.out.find("ELF"), std::string::npos) << kind.out;
    EXPECT_NE(kind.out.find(", stripped"), std::string::npos) << kind.out;
    for (const Shipped &file : k_shipped) {
        SCOPED_TRACE(file.path);
        if (file.origin == nullptr)
            continue;
        const std::string path = unpacked() + "/" + file.path;
        const std::string origin = read_file(k_source_dir + "/" + file.origin);
        if (file.compressed)
            expect_gzip_9n(path);
        EXPECT_EQ(file.compressed ? gunzip(path) : read_file(path), origin);
    }
}

// dpkg-buildflags hardens it with every feature on: position-independent,
// linked with -z relro -z now, the stack protector and fortified copies
// among the functions it calls.
TEST_F(DebianPackage, ProgramIsHardened) {
    if (find_program("readelf").empty())
        GTEST_SKIP() << "readelf is not installed (Debian package binutils)";
    const std::string program = unpacked() + "/usr/bin/nautil";
    CommandResult dynamic = run_command({"readelf", "--wide", "--dynamic", program});
    EXPECT_NE(dynamic.out.find(" BIND_NOW"), std::string::npos) << dynamic.out;
    EXPECT_NE(dynamic.out.find("Flags: NOW PIE"), std::string::npos) << dynamic.out;
    CommandResult headers = run_command({"readelf", "--wide", "--program-headers", program});
    EXPECT_NE(headers.out.find("GNU_RELRO"), std::string::npos) << headers.out;
    CommandResult symbols = run_command({"readelf", "--wide", "--dyn-syms", program});
    for (const char *name : {"__stack_chk_fail@", "__memcpy_chk@"})
        EXPECT_NE(symbols.out.find(name), std::string::npos) << name;
}

// The C library is read off the program by dpkg-shlibdeps, with the least
// version its symbols need; Readline, which the program loads itself, at the
// version whose headers it was built with.
TEST_F(DebianPackage, StatesVersionedDependsAndItsVersion) {
    EXPECT_EQ(field("Package"), "nautil");
    const std::string depends = field("Depends");
    const std::string readline = "libreadline8 (>= " + std::to_string(RL_VERSION_MAJOR) + "." +
                                 std::to_string(RL_VERSION_MINOR) + ")";
    for (const std::string &needed : {std::string("libc6 (>= "), readline})
        EXPECT_NE(depends.find(needed), std::string::npos) << depends;
    const std::string changelog = read_file(k_source_dir + "/debian/changelog");
    EXPECT_TRUE(changelog.starts_with("nautil (" + field("Version") + ") ")) << field("Version");
    EXPECT_EQ(field("Section"), "shells");
    EXPECT_NE(field("Description").find("command interpreter"), std::string::npos);
}

// lintian checks the source and the binary package as Debian's archive
// would, at its most pedantic and with its hints. The one tag allowed is
// initial-upload-closes-no-bugs, which asks the first upload to Debian to
// close the bug announcing it; nautil is not uploaded there.
TEST_F(DebianPackage, PassesLintianOnTheChanges) {
    if (find_program("lintian").empty())
        GTEST_SKIP() << "lintian is not installed (Debian package lintian)";
    const std::string changes = package_file(".changes");
    ASSERT_FALSE(changes.empty());
    Command lintian;
    lintian.argv = {"lintian", "--pedantic", "--display-info", changes};
    lintian.timeout_ms = 300000;
    CommandResult result = run_command(lintian);
    ASSERT_LE(result.status, 1) << result.out << result.err;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        const bool hint = line.size() > 3 && line[1] == ':' && line[2] == ' ';
        EXPECT_TRUE(!hint || line.find(" initial-upload-closes-no-bugs") != std::string::npos);
    }
}

} // namespace
} // namespace nautil_test
