/*
 * Runs move_folder, pwd, get_pwd and change_directory on a real directory tree under a temporary
 * root, and checks status, output, resulting directory and variables. The table tests put the
 * process back at a known start before each case, so their cases are independent; the deep-tree
 * test instead carries one store and one cwd pointer from step to step. Expected paths are written
 * relative to the root and completed at run time, because the root's name is only known then.
 * Output is caught separately for the descriptor passed in and for the standard streams, so text
 * sent to the wrong one shows.
 */
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "builtin_helpers.hpp"
#include "support/capture.hpp"
#include "support/deep_tree.hpp"

namespace {

using builtins_test::current_directory;
using builtins_test::written_to_pipe;
using nautil_test::capture_fd;

// The tree root/sub/deeper, entered for the test.
class Folders : public builtins_test::TempFolders {
  protected:
    void SetUp() override {
        builtins_test::TempFolders::SetUp();
        // An ASSERT in the base SetUp returns from that function only, so its failure has to be
        // looked for here before building on root_/sub.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(mkdir((root_ + "/sub/deeper").c_str(), 0755), 0);
        // The base TearDown goes back through the descriptor it saved before this move.
        ASSERT_EQ(chdir(root_.c_str()), 0);
    }
};

// The path is a std::string because the absolute cases are built from root_ at run time.
struct MoveCase {
    const char *name;
    const char *start; // under the root
    std::string path;
    int result;
    const char *end; // under the root
};

TEST_F(Folders, MoveFolderTakesAbsoluteRelativeDotAndDotDot) {
    const MoveCase cases[] = {
        {"absolute", "", root_ + "/sub/deeper", 0, "/sub/deeper"},
        {"relative", "", "sub", 0, "/sub"},
        {"relative in two steps", "", "sub/deeper", 0, "/sub/deeper"},
        {"relative with a trailing slash", "/sub", "deeper/", 0, "/sub/deeper"},
        {"dot", "/sub", ".", 0, "/sub"},
        {"dot dot", "/sub/deeper", "..", 0, "/sub"},
        {"relative through dot dot", "/sub/deeper", "../../sub", 0, "/sub"},
        {"missing relative", "/sub", "missing", 1, "/sub"},
        {"missing absolute", "/sub", root_ + "/missing", 1, "/sub"},
        {"empty", "/sub", "", 1, "/sub"},
        {"three dots is a name", "/sub", "...", 1, "/sub"},
    };
    for (const MoveCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chdir((root_ + c.start).c_str()), 0);
        // No case expects -1, so a result that was never assigned cannot pass for a real status.
        int result = -1;
        std::string fd_bytes;
        // Standard output is captured around the pipe: the error text must arrive on the
        // descriptor given to move_folder, and nothing on descriptor 1.
        std::string out = capture_fd(1, [&] {
            fd_bytes = written_to_pipe([&](int fd) { result = move_folder(c.path.c_str(), fd); });
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(out, "");
        // The message repeats the path as it was given, so the empty path leaves nothing between
        // the two colons: "nautil: cd: : No such file or directory".
        EXPECT_EQ(fd_bytes,
                  c.result == 0 ? "" : "nautil: cd: " + c.path + ": No such file or directory\n");
        EXPECT_EQ(current_directory(), root_ + c.end);
    }
}

TEST_F(Folders, MoveFolderInARemovedDirectoryStaysRelativeToIt) {
    // Joined to a missing current directory, "tmp" would have become /tmp.
    ASSERT_EQ(mkdir((root_ + "/gone").c_str(), 0755), 0);
    ASSERT_EQ(chdir((root_ + "/gone").c_str()), 0);
    // The process stays in the directory after its name is gone; from here getcwd fails, which
    // current_directory reports as "<unreadable>".
    ASSERT_EQ(rmdir((root_ + "/gone").c_str()), 0);
    int result = -1;
    std::string fd_bytes;
    std::string out = capture_fd(
        1, [&] { fd_bytes = written_to_pipe([&](int fd) { result = move_folder("tmp", fd); }); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(fd_bytes, "nautil: cd: tmp: No such file or directory\n");
    EXPECT_EQ(out, "");
    EXPECT_EQ(current_directory(), "<unreadable>");
    // Its parent is still reached from it.
    EXPECT_EQ(written_to_pipe([&](int fd) { result = move_folder("..", fd); }), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(current_directory(), root_);
}

TEST_F(Folders, PwdWritesTheDirectoryOrTheGetcwdError) {
    ASSERT_EQ(chdir((root_ + "/sub").c_str()), 0);
    int result = -1;
    EXPECT_EQ(written_to_pipe([&](int fd) { result = pwd(fd); }), root_ + "/sub\n");
    EXPECT_EQ(result, 0);
    char *here = nullptr;
    // Unlike pwd, get_pwd writes nothing on success: it returns the path without a newline, in a
    // buffer the caller frees.
    EXPECT_EQ(written_to_pipe([&](int fd) { here = get_pwd(fd); }), "");
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(std::string(here), root_ + "/sub");
    free(here);

    ASSERT_EQ(mkdir((root_ + "/gone").c_str(), 0755), 0);
    ASSERT_EQ(chdir((root_ + "/gone").c_str()), 0);
    ASSERT_EQ(rmdir((root_ + "/gone").c_str()), 0);
    std::string fd_bytes;
    // pwd reports the failure on standard error and leaves its descriptor empty, whereas get_pwd
    // below writes the same text to the descriptor it is given.
    EXPECT_EQ(capture_fd(2, [&] { fd_bytes = written_to_pipe([&](int fd) { result = pwd(fd); }); }),
              "Error getcwd\n");
    EXPECT_EQ(fd_bytes, "");
    EXPECT_EQ(result, 1);
    // A non-null marker, never dereferenced, so that the null check below proves get_pwd returned
    // null.
    here = reinterpret_cast<char *>(1);
    EXPECT_EQ(written_to_pipe([&](int fd) { here = get_pwd(fd); }), "Error getcwd\n");
    EXPECT_EQ(here, nullptr);
}

struct ChangeCase {
    const char *name;
    std::vector<std::string> env; // under the root after "=", when it starts with "="
    std::vector<std::string> args;
    int result;
    const char *end; // under the root
    std::string out;
    std::string err;
    std::vector<std::string> after; // as env
};

// The store and the shell's text of its directory change only with the
// directory itself.
TEST_F(Folders, ChangeDirectoryMovesAndSetsPwdAndOldpwd) {
    const std::string sub = root_ + "/sub";
    const ChangeCase cases[] = {
        {"one word", {}, {"sub"}, 0, "/sub", "", "", {"OLDPWD==", "PWD==/sub"}},
        {"old values replaced",
         {"OLDPWD=x", "PWD=y"},
         {"sub/deeper"},
         0,
         "/sub/deeper",
         "",
         "",
         {"OLDPWD==", "PWD==/sub/deeper"}},
        {"home", {"HOME==/sub"}, {}, 0, "/sub", "", "", {"HOME==/sub", "OLDPWD==", "PWD==/sub"}},
        {"home not set", {}, {}, 1, "", "", "nautil: cd: HOME not set\n", {}},
        {"home empty", {"HOME="}, {}, 1, "", "", "nautil: cd: HOME not set\n", {"HOME="}},
        {"back writes the directory",
         {"OLDPWD==/sub"},
         {"-"},
         0,
         "/sub",
         sub + "\n",
         "",
         {"OLDPWD==", "PWD==/sub"}},
        {"back not set", {}, {"-"}, 1, "", "", "nautil: cd: OLDPWD not set\n", {}},
        {"missing",
         {"PWD=y"},
         {"missing"},
         1,
         "",
         "",
         "nautil: cd: missing: No such file or directory\n",
         {"PWD=y"}},
        {"not a directory", {}, {"file"}, 1, "", "", "nautil: cd: file: Not a directory\n", {}},
        {"too many", {}, {"sub", "sub"}, 1, "", "", "nautil: cd: too many arguments\n", {}},
        {"double dash is a name",
         {},
         {"--"},
         1,
         "",
         "",
         "nautil: cd: --: No such file or directory\n",
         {}},
    };
    // Only the name is needed, for the "not a directory" case, so the descriptor is closed at
    // once.
    const int file = open((root_ + "/file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    close(file);
    // Puts the root into entries whose value starts with "=": "OLDPWD==/sub" becomes "OLDPWD=" +
    // root_ + "/sub", and "PWD==" becomes the root itself. "PWD=y" stays as it is, and so does
    // "HOME=", where the comparison starts at the end of the string and finds nothing.
    auto rooted = [&](const std::vector<std::string> &entries) {
        std::vector<std::string> out;
        for (const std::string &entry : entries) {
            const std::size_t equal = entry.find('=');
            const bool under = entry.compare(equal + 1, 1, "=") == 0;
            out.push_back(under ? entry.substr(0, equal + 1) + root_ + entry.substr(equal + 2)
                                : entry);
        }
        return out;
    };
    for (const ChangeCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chdir(root_.c_str()), 0);
        builtins_test::Store store(rooted(c.env));
        builtins_test::Words args(c.args);
        // Starts as the root, so a failed cd must leave that text in place. It is passed by
        // address, and whatever it points to after the call is freed at the end of the case.
        char *cwd = builtins_test::cwd_buffer(root_);
        int result = -1;
        std::string out;
        std::string err = capture_fd(2, [&] {
            out = written_to_pipe(
                [&](int fd) { result = change_directory(store.head, args.table(), fd, &cwd); });
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(current_directory(), root_ + c.end);
        ASSERT_NE(cwd, nullptr);
        EXPECT_EQ(std::string(cwd), root_ + c.end);
        // The comparison includes the order of the records: HOME, already in the store, comes
        // before the new OLDPWD and PWD.
        EXPECT_EQ(store.entries(), rooted(c.after));
        free(cwd);
    }
}

// cd with the directory it leaves or reaches, as change_directory gets it:
// PWD and OLDPWD each name the directory or are unset.
struct Step {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> after; // as env; "~" stands for the root
    bool known;                     // the shell's text of its directory after it
};

// A shell that has not read its directory (a script's) reads it at its first
// cd, for OLDPWD. A directory whose path is too long to read back leaves PWD
// unset rather than naming the one before, and the next cd has no OLDPWD to
// set; once a directory can be read again, PWD names it.
TEST_F(Folders, ChangeDirectoryReadsTheDirectoryItLeavesAndUnsetsWhatItCannotRead) {
    nautil_test::DeepTree tree(root_ + "/sub");
    ASSERT_TRUE(tree.made());
    const std::string name = nautil_test::DeepTree::name();
    // This first step also gives the loop below a previous step to derive its expectations from.
    std::vector<Step> steps = {{"from no directory", {"sub"}, {"OLDPWD=~", "PWD=~/sub"}, true}};
    for (int depth = 1; depth <= nautil_test::DeepTree::k_depth; ++depth) {
        std::string path = "~/sub";
        for (int i = 0; i < depth; ++i)
            path += "/" + name;
        // Leaving out the "~" and adding the root gives the real length: with a root of 6 bytes,
        // "~/sub" counts 5 - 1 + 6 = 10. The comparison is strict because the ending null byte
        // needs room too.
        const bool fits = path.size() - 1 + root_.size() < k_cwd_size;
        std::vector<std::string> after = steps.back().after;
        std::vector<std::string> now;
        // In a known step PWD is the last entry, and substr(4) drops "PWD=", so "PWD=~/sub" gives
        // "OLDPWD=~/sub". After an unknown step the list may be empty or end in OLDPWD, so it must
        // not be read.
        if (steps.back().known)
            now.push_back("OLDPWD=" + after.back().substr(4));
        if (fits)
            now.push_back("PWD=" + path);
        steps.push_back({"down", {name}, now, fits});
    }
    // Expecting no variables here needs a tree at least two levels deeper than the last readable
    // path, so that the parent is still too long.
    steps.push_back({"up, still too long", {".."}, {}, false});
    steps.push_back({"out to a path that reads", {root_}, {"PWD=~"}, true});
    ASSERT_EQ(chdir(root_.c_str()), 0);
    builtins_test::Store store({});
    // Null stands for a shell that has not read its directory. The pointer and the store live
    // outside the loop because each step depends on what the previous one left.
    char *cwd = nullptr;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        builtins_test::Words args(step.args);
        int result = -1;
        std::string out;
        const std::string err = capture_fd(2, [&] {
            out = written_to_pipe(
                [&](int fd) { result = change_directory(store.head, args.table(), fd, &cwd); });
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
        std::vector<std::string> after;
        for (const std::string &entry : step.after) {
            const std::size_t tilde = entry.find('~');
            after.push_back(tilde == std::string::npos
                                ? entry
                                : entry.substr(0, tilde) + root_ + entry.substr(tilde + 1));
        }
        EXPECT_EQ(store.entries(), after);
        // After a move to a directory that cannot be read back the pointer must be null, not the
        // text of the directory before.
        EXPECT_EQ(cwd != nullptr, step.known);
    }
    free(cwd);
}

} // namespace
