#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/history_shell.hpp"

// The folders on the way to the history file: where another user could put
// a link or a folder of their own, the file is neither read nor written,
// nothing is made, and the shell says so once and keeps the history in
// memory.

namespace nautil_test {
namespace {

constexpr uid_t k_other_user = 65534;

void make_folders(const TempDir &dir, const std::string &folders) {
    std::string made;
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t slash = folders.find('/', at);
        made = folders.substr(0, slash);
        ASSERT_EQ(mkdir(dir.file(made).c_str(), 0700) == 0 || errno == EEXIST, true) << made;
        at = slash == std::string::npos ? slash : slash + 1;
    }
}

std::string with_dir(std::string text, const TempDir &dir) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
        text.replace(at, 1, dir.path());
    return text;
}

// Everything under the folder with its bytes, links and folders too, so
// that a file made, changed or moved anywhere shows.
std::string contents(const TempDir &dir) {
    std::string all;
    for (const std::string &name : files_under(dir.path())) {
        struct stat seen = {};
        lstat(dir.file(name).c_str(), &seen);
        all += name + (S_ISLNK(seen.st_mode) ? " (link)\n" : ":\n" + dir.read(name));
    }
    return all;
}

// The faults another user could leave on a folder of the way, each on every
// level of it.
struct Fault {
    const char *name;
    // Does it to the folder at path; elsewhere is a folder of the same
    // shape that a link points to.
    std::function<void(const std::string &path, const std::string &elsewhere)> apply;
    const char *reason;
    bool as_root;
};

const Fault k_faults[] = {
    {"a symbolic link",
     [](const std::string &path, const std::string &elsewhere) {
         ASSERT_EQ(rename(path.c_str(), elsewhere.c_str()), 0);
         ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
     },
     "is a symbolic link", false},
    {"another user's",
     [](const std::string &path, const std::string &) {
         ASSERT_EQ(chown(path.c_str(), k_other_user, k_other_user), 0);
     },
     "is owned by another user", true},
    {"writable by its group",
     [](const std::string &path, const std::string &) { ASSERT_EQ(chmod(path.c_str(), 0770), 0); },
     "is writable by group or others", false},
    {"writable by others",
     [](const std::string &path, const std::string &) { ASSERT_EQ(chmod(path.c_str(), 0703), 0); },
     "is writable by group or others", false},
};

// A fault on one folder of the way: one message that names that folder, the
// history in memory, and no file read, made or changed.
TEST(HistoryFolder, AFolderOfTheWayThatIsNotSafeStopsTheFile) {
    struct Level {
        const char *name;
        std::vector<std::string> env; // @ stands for the test's folder
        const char *folders;          // made first, 0700
        const char *faulty;           // the folder given the fault
        const char *file;             // as the message names it
        bool on_base;                 // the base folder, whose links are followed
    };
    const Level levels[] = {
        {"HOME's .local",
         {"HOME=@/home"},
         "home/.local/state/nautil",
         "home/.local",
         "home/.local/state/nautil/history",
         false},
        {"HOME's state",
         {"HOME=@/home"},
         "home/.local/state/nautil",
         "home/.local/state",
         "home/.local/state/nautil/history",
         false},
        {"HOME's nautil",
         {"HOME=@/home"},
         "home/.local/state/nautil",
         "home/.local/state/nautil",
         "home/.local/state/nautil/history",
         false},
        {"HOME itself", {"HOME=@/home"}, "home", "home", "home/.local/state/nautil/history", true},
        {"XDG_STATE_HOME's nautil",
         {"XDG_STATE_HOME=@/state"},
         "state/nautil",
         "state/nautil",
         "state/nautil/history",
         false},
        {"XDG_STATE_HOME itself",
         {"XDG_STATE_HOME=@/state"},
         "state",
         "state",
         "state/nautil/history",
         true},
        {"NAUTIL_HISTFILE's first folder",
         {"NAUTIL_HISTFILE=@/a/b/history"},
         "a/b",
         "a",
         "a/b/history",
         false},
        {"NAUTIL_HISTFILE's folder",
         {"NAUTIL_HISTFILE=@/a/b/history"},
         "a/b",
         "a/b",
         "a/b/history",
         false},
    };
    bool skipped = false;
    for (const Level &level : levels) {
        for (const Fault &fault : k_faults) {
            SCOPED_TRACE(std::string(level.name) + ", " + fault.name);
            if (fault.as_root && geteuid() != 0) {
                skipped = true;
                continue;
            }
            // A link to elsewhere is how a home is often reached: a base
            // folder may be one.
            if (level.on_base && std::string(fault.name) == "a symbolic link")
                continue;
            TempDir dir;
            make_folders(dir, level.folders);
            // A history file at the end of every way the shell might take.
            dir.write(std::string(level.folders) + "/history", "echo secret\n", 0600);
            fault.apply(dir.file(level.faulty), dir.file("elsewhere"));
            const std::string before = contents(dir);
            std::vector<std::string> env;
            for (const std::string &entry : level.env)
                env.push_back(with_dir(entry, dir));
            HistoryShell shell(dir, env);
            ASSERT_TRUE(shell.started()) << shell.screen();
            const std::string screen = session(shell);
            const std::string message = "nautil: history file " + dir.file(level.file) +
                                        " not used: " + dir.file(level.faulty) + " " +
                                        fault.reason + "\n";
            EXPECT_EQ(count(screen, message), 1u) << screen;
            EXPECT_EQ(count(screen, "nautil: history"), 1u);
            EXPECT_EQ(screen.find("secret"), std::string::npos);
            EXPECT_EQ(contents(dir), before);
        }
    }
    if (skipped)
        GTEST_SKIP() << "a folder of another user is made with chown, as root (the suite runs "
                        "as root in CI)";
}

// Root at a terminal with XDG_STATE_HOME in a folder another user may
// write, as sudo -E and su -m leave it: that user has made nautil there a
// link to a folder of root's. Root's file there keeps its 10,001 lines,
// and where no file was, none is made.
TEST(HistoryFolder, ALinkPlantedByAnotherUserReachesNoFileOfRoot) {
    if (geteuid() != 0)
        GTEST_SKIP() << "the attack is on root's files (the suite runs as root in CI)";
    std::string lines;
    for (int n = 0; n <= 10000; ++n)
        lines += "root line " + std::to_string(n) + "\n";
    struct Case {
        const char *name;
        const char *state;     // XDG_STATE_HOME, under @
        const char *open;      // the folder the other user may write
        bool chowned;          // theirs by owner, not by mode
        const char *planted;   // the link the other user made, to @/root
        bool root_has_history; // root's folder holds a file named history
    };
    const Case cases[] = {
        {"a state folder of theirs, a root file there", "shared", "shared", true, "shared/nautil",
         true},
        {"a state folder anyone may write, no file there", "shared", "shared", false,
         "shared/nautil", false},
        // The state folder itself swapped for a link, in a folder above it
        // that anyone may write.
        {"the state folder itself swapped", "open/state", "open", false, "open/state", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        make_folders(dir, c.open);
        make_folders(dir, "root");
        if (c.root_has_history)
            dir.write("root/history", lines, 0600);
        if (c.chowned) {
            ASSERT_EQ(chown(dir.file(c.open).c_str(), k_other_user, k_other_user), 0);
        } else {
            ASSERT_EQ(chmod(dir.file(c.open).c_str(), 0777), 0);
        }
        ASSERT_EQ(symlink(dir.file("root").c_str(), dir.file(c.planted).c_str()), 0);
        const std::string before = contents(dir);
        HistoryShell shell(dir, {"XDG_STATE_HOME=" + dir.file(c.state)});
        ASSERT_TRUE(shell.started()) << shell.screen();
        ASSERT_TRUE(shell.run("echo typed by root"));
        const std::string message =
            "nautil: history file " + dir.file(c.state) +
            "/nautil/history not used: " + dir.file(c.open) + " " +
            (c.chowned ? "is owned by another user" : "is writable by group or others") + "\n";
        EXPECT_EQ(count(shell.screen(), message), 1u) << shell.screen();
        EXPECT_EQ(contents(dir), before);
        EXPECT_EQ(dir.read("root/history"), c.root_has_history ? lines : "");
    }
}

// What another user may not change, the shell uses: a base folder reached
// through a link, and a sticky folder such as /tmp on NAUTIL_HISTFILE's way
// when the folder in it is the user's; the folders it makes are the user's
// alone.
TEST(HistoryFolder, FoldersNoOneElseCanChangeAreUsed) {
    struct Case {
        const char *name;
        std::function<void(const TempDir &)> prepare;
        std::vector<std::string> env;  // @ stands for the test's folder
        const char *file;              // where the line goes, under @
        std::vector<std::string> made; // folders the shell makes, 0700, the user's
    };
    const Case cases[] = {
        {"HOME's folders made",
         [](const TempDir &dir) { make_folders(dir, "home"); },
         {"HOME=@/home"},
         "home/.local/state/nautil/history",
         {"home/.local", "home/.local/state", "home/.local/state/nautil"}},
        {"XDG_STATE_HOME made",
         [](const TempDir &) {},
         {"XDG_STATE_HOME=@/a/state"},
         "a/state/nautil/history",
         {"a", "a/state", "a/state/nautil"}},
        {"HOME through a link",
         [](const TempDir &dir) {
             make_folders(dir, "real");
             ASSERT_EQ(symlink("real", dir.file("home").c_str()), 0);
         },
         {"HOME=@/home"},
         "real/.local/state/nautil/history",
         {"real/.local"}},
        {"XDG_STATE_HOME through a link that climbs with ..",
         [](const TempDir &dir) {
             make_folders(dir, "real/state");
             make_folders(dir, "sub");
             ASSERT_EQ(symlink("../real", dir.file("sub/link").c_str()), 0);
         },
         {"XDG_STATE_HOME=@/sub/link/state"},
         "real/state/nautil/history",
         {"real/state/nautil"}},
        {"a sticky folder on NAUTIL_HISTFILE's way",
         [](const TempDir &dir) {
             make_folders(dir, "tmp");
             ASSERT_EQ(chmod(dir.file("tmp").c_str(), 01777), 0);
         },
         {"NAUTIL_HISTFILE=@/tmp/mine/history"},
         "tmp/mine/history",
         {"tmp/mine"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.prepare(dir);
        std::vector<std::string> env;
        for (const std::string &entry : c.env)
            env.push_back(with_dir(entry, dir));
        HistoryShell shell(dir, env);
        ASSERT_TRUE(shell.started()) << shell.screen();
        ASSERT_TRUE(shell.run("echo kept"));
        EXPECT_EQ(dir.read(c.file), "echo kept\n");
        EXPECT_EQ(shell.screen().find("nautil: history"), std::string::npos) << shell.screen();
        for (const std::string &folder : c.made) {
            SCOPED_TRACE(folder);
            struct stat seen = {};
            ASSERT_EQ(lstat(dir.file(folder).c_str(), &seen), 0);
            EXPECT_TRUE(S_ISDIR(seen.st_mode));
            EXPECT_EQ(seen.st_mode & 07777, 0700u);
            EXPECT_EQ(seen.st_uid, geteuid());
        }
    }
}

// A sticky folder lets only the owner of an entry rename it, so the entry
// must be the user's or root's; and the file's own folder may be written
// by no one else, sticky or not.
TEST(HistoryFolder, AStickyFolderIsUsedOnlyForTheUsersEntries) {
    struct Case {
        const char *name;
        const char *file; // NAUTIL_HISTFILE, under @
        const char *reason;
        bool as_root;
    };
    const Case cases[] = {
        {"another user's folder in it", "tmp/theirs/history",
         "@/tmp/theirs is owned by another user", true},
        {"the file right in it", "tmp/history", "@/tmp is writable by group or others", false},
    };
    bool skipped = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.as_root && geteuid() != 0) {
            skipped = true;
            continue;
        }
        TempDir dir;
        make_folders(dir, "tmp/theirs");
        ASSERT_EQ(chmod(dir.file("tmp").c_str(), 01777), 0);
        if (c.as_root) {
            ASSERT_EQ(chown(dir.file("tmp/theirs").c_str(), k_other_user, k_other_user), 0);
        }
        const std::string before = contents(dir);
        HistoryShell shell(dir, {"NAUTIL_HISTFILE=" + dir.file(c.file)});
        ASSERT_TRUE(shell.started()) << shell.screen();
        const std::string screen = session(shell);
        const std::string message = "nautil: history file " + dir.file(c.file) +
                                    " not used: " + with_dir(c.reason, dir) + "\n";
        EXPECT_EQ(count(screen, message), 1u) << screen;
        EXPECT_EQ(contents(dir), before);
    }
    if (skipped)
        GTEST_SKIP() << "a folder of another user is made with chown, as root (the suite runs "
                        "as root in CI)";
}

// A folder swapped between two lines is found at the next line: the file
// that was used keeps the line before, nothing reaches the new place, and
// the rest of the session stays in memory.
TEST(HistoryFolder, AFolderSwappedBetweenLinesIsFoundAtTheNext) {
    struct Case {
        const char *name;
        std::vector<std::string> env; // @ stands for the test's folder
        const char *file;             // under @
        const char *swapped;          // the folder swapped, under @
        bool for_a_link;              // else for another user's folder
    };
    const Case cases[] = {
        {"NAUTIL_HISTFILE's folder for a link",
         {"NAUTIL_HISTFILE=@/a/history"},
         "a/history",
         "a",
         true},
        {"XDG_STATE_HOME's nautil for a link",
         {"XDG_STATE_HOME=@/state"},
         "state/nautil/history",
         "state/nautil",
         true},
        {"HOME's .local for another user's",
         {"HOME=@/home"},
         "home/.local/state/nautil/history",
         "home/.local",
         false},
    };
    bool skipped = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.for_a_link && geteuid() != 0) {
            skipped = true;
            continue;
        }
        TempDir dir;
        make_folders(dir, "home");
        std::vector<std::string> env;
        for (const std::string &entry : c.env)
            env.push_back(with_dir(entry, dir));
        HistoryShell shell(dir, env);
        ASSERT_TRUE(shell.started()) << shell.screen();
        ASSERT_TRUE(shell.run("echo before"));
        ASSERT_EQ(dir.read(c.file), "echo before\n");
        // The old folder moved aside, a new one of the same shape put in its
        // place.
        const std::string swapped = dir.file(c.swapped);
        ASSERT_EQ(rename(swapped.c_str(), dir.file("old").c_str()), 0);
        const std::string place = c.for_a_link ? dir.file("target") : swapped;
        ASSERT_EQ(mkdir(place.c_str(), 0700), 0);
        if (c.for_a_link) {
            ASSERT_EQ(symlink(place.c_str(), swapped.c_str()), 0);
        } else {
            ASSERT_EQ(chown(place.c_str(), k_other_user, k_other_user), 0);
        }
        ASSERT_TRUE(shell.run("echo after"));
        ASSERT_TRUE(shell.run("echo later"));
        const std::string message =
            "nautil: history file " + dir.file(c.file) + " not used: " + swapped + " " +
            (c.for_a_link ? "is a symbolic link" : "is owned by another user") + "\n";
        EXPECT_EQ(count(shell.screen(), message), 1u) << shell.screen();
        EXPECT_EQ(count(shell.screen(), "nautil: history"), 1u);
        EXPECT_EQ(files_under(place), std::vector<std::string>{});
        const std::string old_file =
            std::string(c.file).replace(0, std::string(c.swapped).size(), "old");
        EXPECT_EQ(dir.read(old_file), "echo before\n");
    }
    if (skipped)
        GTEST_SKIP() << "a folder of another user is made with chown, as root (the suite runs "
                        "as root in CI)";
}

} // namespace
} // namespace nautil_test
