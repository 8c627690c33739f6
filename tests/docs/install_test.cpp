#include <gtest/gtest.h>

#include <dirent.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "command.hpp"
#include "support/driver.hpp"

namespace nautil_test {
namespace {

const std::string k_source_dir = NAUTIL_SOURCE_DIR;
const std::string k_build_dir = NAUTIL_BINARY_DIR;

// What an installation holds, relative to its prefix, and where each file
// comes from (empty: the program, which the installation may relink); a
// compressed file holds its origin compressed with gzip -9n.
struct Installed {
    const char *path;
    std::string origin;
    bool compressed = false;
};

std::vector<Installed> installed_files() {
    return {
        {"bin/nautil", ""},
        {"share/man/man1/nautil.1.gz", k_source_dir + "/nautil.1", true},
        {"lib/nautil/tov_ultoa.o", k_build_dir + "/tov_ultoa.o"},
        {"lib/nautil/tov_printn.o", k_build_dir + "/tov_printn.o"},
        {"lib/nautil/tov_getstr.o", k_build_dir + "/tov_getstr.o"},
        {"share/doc/nautil/copyright", k_source_dir + "/cmake/debian/copyright"},
        {"share/doc/nautil/changelog.Debian.gz", k_source_dir + "/cmake/debian/changelog.Debian",
         true},
    };
}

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

bool is_file(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_executable(const std::string &path) {
    return is_file(path) && access(path.c_str(), X_OK) == 0;
}

// Checks the files of an installation under root/prefix and that its program
// runs a line.
void expect_installation(const std::string &root) {
    for (const Installed &file : installed_files()) {
        SCOPED_TRACE(file.path);
        const std::string path = root + "/" + file.path;
        ASSERT_TRUE(is_file(path));
        if (file.compressed) {
            expect_gzip_9n(path);
            EXPECT_EQ(gunzip(path), read_file(file.origin));
        } else if (!file.origin.empty()) {
            EXPECT_EQ(read_file(path), read_file(file.origin));
        }
    }
    const std::string program = root + "/bin/nautil";
    EXPECT_TRUE(is_executable(program));
    Command line;
    line.argv = {program};
    line.input = "echo installed\n";
    line.env = {"PATH=/usr/bin:/bin"};
    line.timeout_ms = 20000;
    CommandResult result = run_command(line);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\ninstalled\n"), std::string::npos) << result.out;
}

std::vector<std::string> files_in(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *handle = opendir(dir.c_str())) {
        while (dirent *entry = readdir(handle))
            names.emplace_back(entry->d_name);
        closedir(handle);
    }
    return names;
}

TEST(Installation, PutsProgramPageAndModulesUnderThePrefix) {
    TempDir prefix;
    CommandResult result =
        run_command({NAUTIL_CMAKE_COMMAND, "--install", k_build_dir, "--prefix", prefix.path()});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    expect_installation(prefix.path());
}

// One package for the whole suite, built with the project's own CPack setup
// into a scratch directory.
class DebianPackage : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (find_program("dpkg-deb").empty())
            return;
        output_ = std::make_unique<TempDir>();
        CommandResult result =
            run_command({NAUTIL_CPACK_COMMAND, "-G", "DEB", "--config",
                         k_build_dir + "/CPackConfig.cmake", "-B", output_->path()});
        build_log_ = result.out + result.err;
        for (const std::string &name : files_in(output_->path()))
            if (name.ends_with(".deb"))
                deb_ = output_->path() + "/" + name;
    }
    static void TearDownTestSuite() {
        unpacked_.reset();
        output_.reset();
    }
    void SetUp() override {
        if (find_program("dpkg-deb").empty())
            GTEST_SKIP() << "dpkg-deb is not installed";
        ASSERT_FALSE(deb_.empty()) << "cpack made no package:\n" << build_log_;
    }

    // The package's files, unpacked once into a scratch directory.
    static const std::string &unpacked() {
        if (unpacked_ == nullptr) {
            unpacked_ = std::make_unique<TempDir>();
            CommandResult result = run_command({"dpkg-deb", "-x", deb_, unpacked_->path()});
            EXPECT_EQ(result.status, 0) << result.err;
        }
        return unpacked_->path();
    }

    static std::string field(const std::string &name) {
        CommandResult result = run_command({"dpkg-deb", "--field", deb_, name});
        std::string value = result.out;
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }

    static inline std::unique_ptr<TempDir> output_;
    static inline std::unique_ptr<TempDir> unpacked_;
    static inline std::string deb_;
    static inline std::string build_log_;
};

TEST_F(DebianPackage, HoldsTheFilesUnderUsr) {
    CommandResult contents = run_command({"dpkg-deb", "--contents", deb_});
    ASSERT_EQ(contents.status, 0) << contents.err;
    for (const Installed &file : installed_files()) {
        SCOPED_TRACE(file.path);
        EXPECT_NE(contents.out.find(" ./usr/" + std::string(file.path) + "\n"), std::string::npos)
            << contents.out;
    }
    EXPECT_NE(contents.out.find("-rwxr-xr-x root/root"), std::string::npos) << contents.out;
}

// Debian's policy: the program stripped, the manual page and the changelog
// compressed with gzip -9n, and a copyright file in the package's doc folder.
TEST_F(DebianPackage, HoldsAStrippedProgramCompressedTextsAndACopyright) {
    const std::string usr = unpacked() + "/usr";
    if (find_program("file").empty())
        GTEST_SKIP() << "file is not installed (Debian package file)";
    CommandResult kind = run_command({"file", "-b", usr + "/bin/nautil"});
    ASSERT_EQ(kind.status, 0) << kind.err;
    EXPECT_NE(kind.out.find("ELF"), std::string::npos) << kind.out;
    EXPECT_NE(kind.out.find(", stripped"), std::string::npos) << kind.out;
    for (const char *module : {"tov_ultoa.o", "tov_printn.o", "tov_getstr.o"}) {
        SCOPED_TRACE(module);
        EXPECT_EQ(read_file(usr + "/lib/nautil/" + module), read_file(k_build_dir + "/" + module))
            << "an object module lost its symbols";
    }
    for (const Installed &file : installed_files()) {
        SCOPED_TRACE(file.path);
        if (file.compressed) {
            expect_gzip_9n(usr + "/" + file.path);
            EXPECT_EQ(gunzip(usr + "/" + file.path), read_file(file.origin));
        }
    }
    EXPECT_EQ(read_file(usr + "/share/doc/nautil/copyright"),
              read_file(k_source_dir + "/cmake/debian/copyright"));
    // The changelog's newest entry is this version.
    const std::string changelog = gunzip(usr + "/share/doc/nautil/changelog.Debian.gz");
    EXPECT_TRUE(changelog.starts_with("nautil (" + field("Version") + ") ")) << changelog;
}

// True in an optimised build, which is hardened as Debian builds its
// packages; a sanitizer build is not.
constexpr bool k_hardened =
#ifdef NAUTIL_TEST_HARDENED
    true;
#else
    false;
#endif

struct Hint {
    char severity; // E, W, I, P (pedantic), X (experimental)
    std::string tag;
};

// The hints of lintian's report, "W: nautil: tag [where]" lines, in order.
std::vector<Hint> lintian_hints(const std::string &report) {
    std::vector<Hint> hints;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t name = line.find(": nautil: ");
        if (line.size() < 3 || line[1] != ':' || name != 1)
            continue;
        const std::string rest = line.substr(name + 10);
        hints.push_back({line[0], rest.substr(0, rest.find(' '))});
    }
    return hints;
}

// lintian checks the package as Debian's archive would, at its most
// pedantic and with its hints: it reports nothing but
// initial-upload-closes-no-bugs, which asks for the bug that announces a
// package new to Debian's archive, which nautil is not sent to.
// A sanitizer build is not hardened, and is held to errors and warnings only.
TEST_F(DebianPackage, PassesLintian) {
    if (find_program("lintian").empty())
        GTEST_SKIP() << "lintian is not installed (Debian package lintian)";
    Command lintian;
    lintian.argv = {"lintian", "--pedantic", "--display-info", deb_};
    lintian.timeout_ms = 300000;
    CommandResult result = run_command(lintian);
    ASSERT_LE(result.status, 1) << result.out << result.err;
    bool expected_seen = false;
    for (const Hint &hint : lintian_hints(result.out)) {
        SCOPED_TRACE(hint.tag);
        if (hint.tag == "initial-upload-closes-no-bugs")
            expected_seen = true;
        else if (k_hardened || hint.severity == 'E' || hint.severity == 'W')
            ADD_FAILURE() << result.out;
    }
    // README.md says this one is reported; the report is read as it is.
    EXPECT_TRUE(expected_seen) << result.out;
}

// The shipped program is built with Debian's hardening: position-independent
// and linked with -z relro -z now, with the stack protector and fortified
// copies among the functions it calls. A sanitizer build is left plain, and
// its program shows neither bindnow nor fortify.
TEST_F(DebianPackage, ProgramIsHardenedInAnOptimisedBuildOnly) {
    if (find_program("readelf").empty())
        GTEST_SKIP() << "readelf is not installed (Debian package binutils)";
    const std::string program = unpacked() + "/usr/bin/nautil";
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
    CommandResult sections = run_command({"readelf", "--wide", "--section-headers", program});
    EXPECT_EQ(sections.out.find(" .comment "), std::string::npos) << sections.out;
}

TEST_F(DebianPackage, StatesNameDependenciesMaintainerAndDescription) {
    EXPECT_EQ(field("Package"), "nautil");
    const std::string depends = field("Depends");
    // dpkg-shlibdeps reads the libraries off the program and gives each the
    // least version its symbols need; without it they are named bare.
    const bool read_off = !find_program("dpkg-shlibdeps").empty();
    for (const char *needed : {"libc6", "libreadline8"}) {
        SCOPED_TRACE(needed);
        const std::string wanted = std::string(needed) + (read_off ? " (>= " : "");
        EXPECT_NE(depends.find(wanted), std::string::npos) << depends;
    }
    EXPECT_NE(field("Maintainer").find('@'), std::string::npos);
    EXPECT_NE(field("Description").find("command interpreter"), std::string::npos);
    EXPECT_NE(field("Version"), "");
    EXPECT_NE(deb_.find(field("Version")), std::string::npos) << deb_;
}

// The lines of /etc/shells that name nautil.
int nautil_lines(const std::string &shells) {
    int count = 0;
    std::istringstream lines(shells);
    for (std::string line; std::getline(lines, line);)
        count += line == "/usr/bin/nautil" ? 1 : 0;
    return count;
}

// dpkg works on a scratch root with its own database and log; the machine's
// own database must not learn of the package. The maintainer scripts run
// outside the scratch root, which holds no shell, with DPKG_ROOT naming it:
// add-shell and remove-shell then change its /etc/shells.
TEST_F(DebianPackage, InstallsIntoAScratchRootAndRemovesCleanly) {
    if (geteuid() != 0)
        GTEST_SKIP() << "installing a package needs root";
    if (find_program("dpkg").empty())
        GTEST_SKIP() << "dpkg is not installed";
    if (find_program("add-shell").empty() || find_program("remove-shell").empty())
        GTEST_SKIP() << "add-shell or remove-shell is missing (Debian package debianutils)";
    const bool known_before =
        read_file("/var/lib/dpkg/status").find("\nPackage: nautil\n") != std::string::npos;
    const std::string shells_before = read_file("/etc/shells");
    TempDir root;
    for (const char *dir : {"etc", "var", "var/lib", "var/lib/dpkg", "var/lib/dpkg/info",
                            "var/lib/dpkg/updates", "var/lib/dpkg/triggers"})
        ASSERT_EQ(mkdir(root.file(dir).c_str(), 0755), 0) << dir;
    root.write("var/lib/dpkg/status", "");
    const std::string other_shells = "# /etc/shells: valid login shells\n/bin/sh\n/usr/bin/dash\n";
    root.write("etc/shells", other_shells);
    const std::string log = "--log=" + root.file("dpkg.log");
    auto dpkg = [&](std::vector<std::string> args) {
        Command command;
        command.argv = {"dpkg", "--root=" + root.path(), log, "--force-not-root",
                        "--force-script-chrootless"};
        command.argv.insert(command.argv.end(), args.begin(), args.end());
        // dpkg wants ldconfig and start-stop-daemon on PATH, the scripts
        // add-shell and remove-shell.
        command.env = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
        return run_command(command);
    };

    // The libraries the package depends on are on the machine, not in the
    // scratch root's database. Installed twice, it is named once.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "installed" : "installed again");
        CommandResult installed = dpkg({"--force-depends", "--install", deb_});
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
        expect_installation(root.file("usr"));
        CommandResult status = dpkg({"--status", "nautil"});
        EXPECT_NE(status.out.find("Status: install ok installed"), std::string::npos) << status.out;
        EXPECT_EQ(root.read("etc/shells"), other_shells + "/usr/bin/nautil\n");
    }

    // Removed, the files and the line go; purged, dpkg forgets the package.
    CommandResult removed = dpkg({"--remove", "nautil"});
    ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
    EXPECT_EQ(root.read("etc/shells"), other_shells);
    for (const Installed &file : installed_files()) {
        SCOPED_TRACE(file.path);
        EXPECT_FALSE(is_file(root.file("usr/" + std::string(file.path))));
    }
    EXPECT_FALSE(is_file(root.file("usr/lib/nautil")));
    CommandResult purged = dpkg({"--purge", "nautil"});
    ASSERT_EQ(purged.status, 0) << purged.out << purged.err;
    EXPECT_EQ(root.read("etc/shells"), other_shells);
    EXPECT_NE(dpkg({"--status", "nautil"}).status, 0);

    // Installed and purged at once, the line goes too.
    ASSERT_EQ(dpkg({"--force-depends", "--install", deb_}).status, 0);
    EXPECT_EQ(nautil_lines(root.read("etc/shells")), 1);
    ASSERT_EQ(dpkg({"--purge", "nautil"}).status, 0);
    EXPECT_EQ(root.read("etc/shells"), other_shells);

    const bool known_after =
        read_file("/var/lib/dpkg/status").find("\nPackage: nautil\n") != std::string::npos;
    EXPECT_EQ(known_after, known_before);
    EXPECT_EQ(read_file("/etc/shells"), shells_before);
}

} // namespace
} // namespace nautil_test
