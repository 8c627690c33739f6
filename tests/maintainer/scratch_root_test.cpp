#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "command.hpp"
#include "package.hpp"
#include "support/temp_dir.hpp"

// The package installed, installed again, removed and purged with dpkg in a
// scratch root, and the lines it keeps in that root's /etc/shells.
namespace nautil_test {
namespace {

constexpr const char *k_files[] = {"usr/bin/nautil", "usr/share/man/man1/nautil.1.gz",
                                   "usr/share/doc/nautil/copyright",
                                   "usr/share/doc/nautil/changelog.gz"};

// The installed program runs a line.
void expect_running(const std::string &program) {
    CommandResult result = run_installed(program);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\ninstalled\n"), std::string::npos) << result.out;
}

bool known_to_the_machine() {
    return read_file("/var/lib/dpkg/status").find("\nPackage: nautil\n") != std::string::npos;
}

// dpkg works on a scratch root with its own database and log; the machine's
// own database must not learn of the package. The maintainer scripts run
// outside the scratch root, which holds no shell, with DPKG_ROOT naming it:
// add-shell and remove-shell then change its /etc/shells.
TEST(ScratchRoot, InstallsReinstallsRemovesAndPurgesWithTheShellsLines) {
    if (!package_skipped().empty())
        GTEST_SKIP() << package_skipped();
    if (geteuid() != 0)
        GTEST_SKIP() << "installing a package needs root";
    if (find_program("add-shell").empty() || find_program("remove-shell").empty())
        GTEST_SKIP() << "add-shell or remove-shell is missing (Debian package debianutils)";
    const std::string deb = package_file(".deb");
    ASSERT_FALSE(deb.empty()) << package_log();
    const bool known_before = known_to_the_machine();
    const std::string shells_before = read_file("/etc/shells");
    TempDir root;
    for (const char *dir : {"etc", "var", "var/lib", "var/lib/dpkg", "var/lib/dpkg/info",
                            "var/lib/dpkg/updates", "var/lib/dpkg/triggers"})
        ASSERT_EQ(mkdir(root.file(dir).c_str(), 0755), 0) << dir;
    root.write("var/lib/dpkg/status", "");
    const std::string other_shells = "# /etc/shells: valid login shells\n/bin/sh\n/usr/bin/dash\n";
    const std::string with_nautil = other_shells + "/bin/nautil\n/usr/bin/nautil\n";
    root.write("etc/shells", other_shells);
    auto dpkg = [&](std::vector<std::string> args) {
        Command command;
        command.argv = {"dpkg", "--root=" + root.path(), "--log=" + root.file("dpkg.log"),
                        "--force-not-root", "--force-script-chrootless"};
        command.argv.insert(command.argv.end(), args.begin(), args.end());
        // dpkg wants ldconfig and start-stop-daemon on PATH, the scripts
        // add-shell and remove-shell.
        command.env = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
        return run_command(command);
    };

    // The libraries the package depends on are on the machine, not in the
    // scratch root's database. Installed again, its lines are not doubled.
    for (const char *round : {"installed", "installed again"}) {
        SCOPED_TRACE(round);
        CommandResult installed = dpkg({"--force-depends", "--install", deb});
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
        for (const char *file : k_files)
            EXPECT_TRUE(is_file(root.file(file))) << file;
        expect_running(root.file("usr/bin/nautil"));
        CommandResult status = dpkg({"--status", "nautil"});
        EXPECT_NE(status.out.find("Status: install ok installed"), std::string::npos) << status.out;
        EXPECT_EQ(root.read("etc/shells"), with_nautil);
    }

    // Removed, the files and the lines go; purged, dpkg forgets the package.
    CommandResult removed = dpkg({"--remove", "nautil"});
    ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
    EXPECT_EQ(root.read("etc/shells"), other_shells);
    for (const char *file : k_files)
        EXPECT_FALSE(is_file(root.file(file))) << file;
    CommandResult purged = dpkg({"--purge", "nautil"});
    ASSERT_EQ(purged.status, 0) << purged.out << purged.err;
    EXPECT_EQ(root.read("etc/shells"), other_shells);
    EXPECT_NE(dpkg({"--status", "nautil"}).status, 0);

    // Installed and purged at once, the lines go too.
    ASSERT_EQ(dpkg({"--force-depends", "--install", deb}).status, 0);
    EXPECT_EQ(root.read("etc/shells"), with_nautil);
    ASSERT_EQ(dpkg({"--purge", "nautil"}).status, 0);
    EXPECT_EQ(root.read("etc/shells"), other_shells);

    EXPECT_EQ(known_to_the_machine(), known_before);
    EXPECT_EQ(read_file("/etc/shells"), shells_before);
}

} // namespace
} // namespace nautil_test
