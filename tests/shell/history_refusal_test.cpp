#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/history_shell.hpp"
#include "support/spawn.hpp"

// History files that the shell refuses, and those it cannot read or write:
// it says so once, goes on, and keeps the history in memory.

namespace nautil_test {
namespace {

constexpr uid_t k_other_user = 65534;

TEST(HistoryRefusal, AFileThatIsNotSafeIsNeitherReadNorWritten) {
    struct Case {
        const char *name;
        std::function<void(const TempDir &)> plant; // puts "history" into the folder
        const char *reason;
        bool as_root; // chown needs root
    };
    const Case cases[] = {
        {"a symbolic link",
         [](const TempDir &dir) {
             dir.write("target", "echo secret\n", 0600);
             ASSERT_EQ(symlink("target", dir.file("history").c_str()), 0);
         },
         "a symbolic link", false},
        {"a dangling symbolic link",
         [](const TempDir &dir) { ASSERT_EQ(symlink("target", dir.file("history").c_str()), 0); },
         "a symbolic link", false},
        {"a folder",
         [](const TempDir &dir) { ASSERT_EQ(mkdir(dir.file("history").c_str(), 0700), 0); },
         "not a regular file", false},
        {"a named pipe",
         [](const TempDir &dir) { ASSERT_EQ(mkfifo(dir.file("history").c_str(), 0600), 0); },
         "not a regular file", false},
        {"another user's",
         [](const TempDir &dir) {
             dir.write("history", "echo secret\n", 0600);
             ASSERT_EQ(chown(dir.file("history").c_str(), k_other_user, k_other_user), 0);
         },
         "owned by another user", true},
        {"writable by its group",
         [](const TempDir &dir) { dir.write("history", "echo secret\n", 0620); },
         "writable by group or others", false},
        {"writable by others",
         [](const TempDir &dir) { dir.write("history", "echo secret\n", 0602); },
         "writable by group or others", false},
    };
    bool skipped = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.as_root && geteuid() != 0) {
            skipped = true;
            continue;
        }
        TempDir dir;
        c.plant(dir);
        // The file mode is set past the umask for the rows that need it.
        struct stat before = {};
        ASSERT_EQ(lstat(dir.file("history").c_str(), &before), 0);
        if (S_ISREG(before.st_mode)) {
            ASSERT_EQ(chmod(dir.file("history").c_str(), before.st_mode & 07777), 0);
        }
        const std::string target_before = dir.read("target");
        const std::string history_before = S_ISREG(before.st_mode) ? dir.read("history") : "";
        HistoryShell shell(dir, {"NAUTIL_HISTFILE=" + dir.file("history")});
        ASSERT_TRUE(shell.started()) << shell.screen();
        const std::string message =
            "nautil: history file " + dir.file("history") + " not used: " + c.reason + "\n";
        const std::string screen = session(shell);
        EXPECT_EQ(count(screen, message), 1u) << screen;
        EXPECT_EQ(count(screen, "nautil: history"), 1u);
        // The line recalled from memory, not from the file.
        EXPECT_EQ(shell.screen().find("secret"), std::string::npos);
        EXPECT_EQ(dir.read("target"), target_before);
        struct stat after = {};
        ASSERT_EQ(lstat(dir.file("history").c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (S_ISREG(after.st_mode)) {
            EXPECT_EQ(dir.read("history"), history_before);
        }
    }
    if (skipped)
        GTEST_SKIP() << "a file of another user is made with chown, as root (the suite runs as "
                        "root in CI)";
}

// nautil inside a mount namespace of its own, with a small tmpfs mounted on
// mount with options and prepared by the shell commands of prepare first.
std::vector<std::string> on_tmpfs(const std::string &mount, const std::string &options,
                                  const std::string &prepare) {
    std::vector<std::string> argv = {
        "/usr/bin/unshare",
        "-m",
        "/bin/sh",
        "-c",
        "mount -t tmpfs -o \"$1\" nautil-test \"$2\" && cd \"$2\" && " + prepare +
            " && cd \"$3\" && shift 3 && exec \"$@\"",
        "sh",
        options,
        mount,
        mount + "/.."};
    for (const std::string &word : shell_command(false))
        argv.push_back(word);
    return argv;
}

// Whether a mount namespace of its own can be had here: not in a chroot,
// whose root is no mount point that unshare could make private.
bool mount_namespace_works() {
    return std::system("/usr/bin/unshare -m /bin/true 2>/dev/null") == 0;
}

TEST(HistoryRefusal, AFileThatCannotBeUsedIsToldOnce) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounts a tmpfs in a namespace of its own, as root (the suite runs as "
                        "root in CI)";
    if (!mount_namespace_works())
        GTEST_SKIP() << "unshare -m cannot make a mount namespace here (a chroot, say); CI runs "
                        "on a whole system";
    // 4000 bytes of history: a line of 200 bytes no longer fits the page
    // that holds them, and the tmpfs has no other page left.
    std::string full;
    while (full.size() < 4000)
        full += "echo old\n";
    const std::string fill = "printf '" + full.substr(0, full.size() - 1) +
                             "\\n' > history && "
                             "chmod 600 history && (dd if=/dev/zero of=filler bs=4096 "
                             "2>/dev/null || true)";
    struct Case {
        const char *name;
        std::vector<std::string> env; // @ stands for the mount
        std::string mount_options;
        std::string prepare;
        std::vector<std::string> prefix; // before the namespace, or {}
        std::string message;             // each @ stands for the mount
        std::string kept;                // what the file starts with after the session
    };
    const std::string long_line = "echo " + std::string(200, 'x');
    const Case cases[] = {
        {"a read-only home",
         {"HOME=@"},
         "ro,size=64k,mode=0700",
         "true",
         {},
         "nautil: history file @/.local/state/nautil/history not used: @/.local: Read-only file "
         "system\n",
         ""},
        {"a full disk",
         {"NAUTIL_HISTFILE=@/history"},
         "size=16k,mode=0700",
         fill,
         {},
         "nautil: history file @/history not written: No space left on device\n",
         full},
        {"a file past the size limit",
         {"NAUTIL_HISTFILE=@/history"},
         "size=1m,mode=0700",
         fill,
         {"/usr/bin/prlimit", "--fsize=4096", "--"},
         "nautil: history file @/history not written: File too large\n",
         full},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(mkdir(dir.file("mnt").c_str(), 0755), 0);
        const std::string mount = dir.file("mnt");
        std::vector<std::string> env;
        for (std::string entry : c.env)
            env.push_back(entry.replace(entry.find('@'), 1, mount));
        std::vector<std::string> argv = c.prefix;
        for (const std::string &word : on_tmpfs(mount, c.mount_options, c.prepare))
            argv.push_back(word);
        std::string message = c.message;
        for (std::size_t at = message.find('@'); at != std::string::npos; at = message.find('@'))
            message.replace(at, 1, mount);
        HistoryShell shell(dir, env, argv);
        ASSERT_TRUE(shell.started()) << shell.screen();
        ASSERT_TRUE(shell.run(long_line));
        ASSERT_TRUE(shell.run("/bin/cat " + mount + "/history > " + dir.file("seen")));
        const std::string screen = session(shell);
        EXPECT_EQ(count(screen, message), 1u) << screen;
        EXPECT_EQ(count(screen, "nautil: history"), 1u);
        const std::string seen = dir.read("seen");
        // No part of the line that failed is in the file.
        EXPECT_EQ(seen.find("xxx"), std::string::npos);
        EXPECT_EQ(seen.substr(0, c.kept.size()), c.kept);
        shell.pty().type("exit\r");
        EXPECT_EQ(shell.pty().wait_exit(), 0);
    }
}

// HOME unset or naming no folder: no file, one message, nothing made.
TEST(HistoryRefusal, WithoutAHomeTheHistoryStaysInMemory) {
    struct Case {
        const char *name;
        std::vector<std::string> env;
        const char *message;
    };
    TempDir dir;
    const Case cases[] = {
        {"HOME unset", {}, "nautil: history file not used: HOME is not set\n"},
        {"HOME empty", {"HOME="}, "nautil: history file not used: HOME is not set\n"},
        {"HOME missing",
         {"HOME=" + dir.file("gone")},
         "nautil: history file not used: HOME is missing\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HistoryShell shell(dir, c.env);
        ASSERT_TRUE(shell.started()) << shell.screen();
        const std::string screen = session(shell);
        EXPECT_EQ(count(screen, c.message), 1u) << screen;
        EXPECT_EQ(count(screen, "nautil: history"), 1u);
        EXPECT_EQ(files_under(dir.path()), std::vector<std::string>{});
    }
}

} // namespace
} // namespace nautil_test
