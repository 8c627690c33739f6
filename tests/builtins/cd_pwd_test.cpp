#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "builtin_helpers.hpp"
#include "support/capture.hpp"

namespace {

using builtins_test::current_directory;
using builtins_test::written_to_pipe;
using nautil_test::capture_fd;

// The tree root/sub/deeper, entered for the test.
class Folders : public builtins_test::TempFolders {
  protected:
    void SetUp() override {
        builtins_test::TempFolders::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(mkdir((root_ + "/sub/deeper").c_str(), 0755), 0);
        ASSERT_EQ(chdir(root_.c_str()), 0);
    }
};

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
        int result = -1;
        std::string fd_bytes;
        std::string out = capture_fd(1, [&] {
            fd_bytes = written_to_pipe([&](int fd) { result = move_folder(c.path.c_str(), fd); });
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(out, c.result == 0 ? "" : "chdir error");
        EXPECT_EQ(fd_bytes, "");
        EXPECT_EQ(current_directory(), root_ + c.end);
    }
}

TEST_F(Folders, MoveFolderInARemovedDirectoryStaysRelativeToIt) {
    // Joined to a missing current directory, "tmp" would have become /tmp.
    ASSERT_EQ(mkdir((root_ + "/gone").c_str(), 0755), 0);
    ASSERT_EQ(chdir((root_ + "/gone").c_str()), 0);
    ASSERT_EQ(rmdir((root_ + "/gone").c_str()), 0);
    int result = -1;
    std::string fd_bytes;
    std::string out = capture_fd(
        1, [&] { fd_bytes = written_to_pipe([&](int fd) { result = move_folder("tmp", fd); }); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(fd_bytes, "Error getcwd\n");
    EXPECT_EQ(out, "chdir error");
    EXPECT_EQ(current_directory(), "<unreadable>");
}

TEST_F(Folders, PwdWritesTheDirectoryOrTheGetcwdError) {
    ASSERT_EQ(chdir((root_ + "/sub").c_str()), 0);
    int result = -1;
    EXPECT_EQ(written_to_pipe([&](int fd) { result = pwd(fd); }), root_ + "/sub\n");
    EXPECT_EQ(result, 0);
    char *here = nullptr;
    EXPECT_EQ(written_to_pipe([&](int fd) { here = get_pwd(fd); }), "");
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(std::string(here), root_ + "/sub");
    free(here);

    ASSERT_EQ(mkdir((root_ + "/gone").c_str(), 0755), 0);
    ASSERT_EQ(chdir((root_ + "/gone").c_str()), 0);
    ASSERT_EQ(rmdir((root_ + "/gone").c_str()), 0);
    EXPECT_EQ(written_to_pipe([&](int fd) { result = pwd(fd); }), "Error getcwd\n");
    EXPECT_EQ(result, 1);
    here = reinterpret_cast<char *>(1);
    EXPECT_EQ(written_to_pipe([&](int fd) { here = get_pwd(fd); }), "Error getcwd\n");
    EXPECT_EQ(here, nullptr);
}

} // namespace
