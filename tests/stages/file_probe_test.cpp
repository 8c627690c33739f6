/*
 * Tests the functions that open a file for reading, writing or appending, and the one that tests
 * execute access. The main test sets up a target in a fresh directory, opens it with standard
 * error captured, and then checks either the message and the unchanged descriptor count, or the
 * flags and content of the opened file. Further tests cover devices and pipes, the mode of new
 * files under several masks, and execute access.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "nautil.hpp"
#include "support/capture.hpp"
#include "support/driver.hpp"

namespace {

using nautil_test::capture_fd;
using nautil_test::TempDir;

enum class Target { Missing, Directory, Regular, Unreadable, InMissingDirectory };

// The two missing targets only get a path; nothing is made on disk for them.
std::string prepare(const TempDir &dir, Target target) {
    switch (target) {
    case Target::Missing:
        return dir.file("missing");
    case Target::Directory:
        mkdir(dir.file("dir").c_str(), 0755);
        return dir.file("dir");
    case Target::Regular:
        dir.write("file", "old\n");
        return dir.file("file");
    case Target::Unreadable:
        dir.write("locked", "old\n", 0);
        return dir.file("locked");
    case Target::InMissingDirectory:
        return dir.file("none/file");
    }
    return "";
}

struct ProbeCase {
    const char *name;
    int (*open_file)(const char *);
    Target target;
    const char *message; // after "nautil: <path>: "; nullptr when the file opens
    const char *content; // the file's bytes afterwards, when it opens
    int access_mode;
    bool append;
};

TEST(FileProbe, OpensOrReportsTheStepThatFailed) {
    // The messages follow the step that failed, not the system's error: an unreadable file gives
    // "No such file or directory", and writing under a missing directory gives "Permission
    // denied". Opening for writing cuts "old\n" to nothing, while appending keeps it.
    const ProbeCase cases[] = {
        {"read missing", tov_file_is_readable, Target::Missing, "No such file or directory",
         nullptr, 0, false},
        {"read directory", tov_file_is_readable, Target::Directory, "Permission denied", nullptr, 0,
         false},
        {"read regular", tov_file_is_readable, Target::Regular, nullptr, "old\n", O_RDONLY, false},
        {"read unreadable", tov_file_is_readable, Target::Unreadable, "No such file or directory",
         nullptr, 0, false},
        {"write missing", tov_file_is_writable, Target::Missing, nullptr, "", O_WRONLY, false},
        {"write regular", tov_file_is_writable, Target::Regular, nullptr, "", O_WRONLY, false},
        {"write directory", tov_file_is_writable, Target::Directory, "Permission denied", nullptr,
         0, false},
        {"write unwritable", tov_file_is_writable, Target::Unreadable, "Permission denied", nullptr,
         0, false},
        {"write in missing directory", tov_file_is_writable, Target::InMissingDirectory,
         "Permission denied", nullptr, 0, false},
        {"append missing", tov_file_is_appendable, Target::Missing, nullptr, "", O_WRONLY, true},
        {"append regular", tov_file_is_appendable, Target::Regular, nullptr, "old\n", O_WRONLY,
         true},
        {"append directory", tov_file_is_appendable, Target::Directory, "Permission denied",
         nullptr, 0, false},
        {"append in missing directory", tov_file_is_appendable, Target::InMissingDirectory,
         "Permission denied", nullptr, 0, false},
    };
    for (const ProbeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Permission bits do not stop the superuser.
        if (c.target == Target::Unreadable && geteuid() == 0)
            continue;
        TempDir dir;
        std::string path = prepare(dir, c.target);
        // Counted after the target is made and before the open, so a refused open that keeps a
        // descriptor shows up as a difference.
        std::size_t held = nautil_test::open_descriptors().size();
        // -3 is neither a descriptor nor the -1 of a refusal, so a result that was never stored
        // fails both branches.
        int fd = -3;
        std::string err = capture_fd(2, [&] { fd = c.open_file(path.c_str()); });
        if (c.message != nullptr) {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(err, "nautil: " + path + ": " + c.message + "\n");
            EXPECT_EQ(nautil_test::open_descriptors().size(), held) << "probe left a descriptor";
            // Only the read case gets here with a missing target; it must not create the file.
            if (c.target == Target::Missing) {
                EXPECT_FALSE(dir.exists("missing"));
            }
            continue;
        }
        ASSERT_GT(fd, 2);
        EXPECT_EQ(err, "");
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, c.access_mode);
        EXPECT_EQ((fcntl(fd, F_GETFL) & O_APPEND) != 0, c.append);
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "a program would get a non-blocking file";
        // Close-on-exec belongs to the descriptor and is read with F_GETFD; the flags above belong
        // to the open file and come from F_GETFL.
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "a program would inherit it";
        close(fd);
        // Cuts the directory and its slash off the path, leaving the name inside it: with the
        // directory /t, "/t/file" becomes "file".
        EXPECT_EQ(dir.read(path.substr(dir.path().size() + 1)), c.content);
    }
}

// A device or a named pipe whose other end is there opens at once, and what
// the programs get blocks as a plain open's descriptor does.
TEST(FileProbe, DevicesAndPipesWithTheirOtherEndOpenBlocking) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // Held by the test: the reader and the writer on the other end.
    int other_end = open(dir.file("fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other_end, 0);
    struct Case {
        const char *name;
        int (*open_file)(const char *);
        std::string path;
        int access_mode;
        bool append;
    };
    const Case cases[] = {
        {"read null", tov_file_is_readable, "/dev/null", O_RDONLY, false},
        {"write null", tov_file_is_writable, "/dev/null", O_WRONLY, false},
        {"append null", tov_file_is_appendable, "/dev/null", O_WRONLY, true},
        {"read pipe", tov_file_is_readable, dir.file("fifo"), O_RDONLY, false},
        {"write pipe", tov_file_is_writable, dir.file("fifo"), O_WRONLY, false},
        {"append pipe", tov_file_is_appendable, dir.file("fifo"), O_WRONLY, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int fd = c.open_file(c.path.c_str());
        ASSERT_GT(fd, 2);
        const int flags = fcntl(fd, F_GETFL);
        EXPECT_EQ(flags & O_ACCMODE, c.access_mode);
        EXPECT_EQ((flags & O_APPEND) != 0, c.append);
        EXPECT_EQ(flags & O_NONBLOCK, 0);
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        close(fd);
    }
    // Kept open until the last case has run, as each pipe case needs it.
    close(other_end);
}

TEST(FileProbe, NewFilesGetModeSixFourFourLessTheMask) {
    const mode_t masks[] = {022, 077, 0};
    for (mode_t mask : masks) {
        SCOPED_TRACE("mask " + std::to_string(mask));
        TempDir dir;
        mode_t saved = umask(mask);
        int written = tov_file_is_writable(dir.file("w").c_str());
        int appended = tov_file_is_appendable(dir.file("a").c_str());
        // The mask belongs to the whole process, so it is put back before any assertion can leave
        // the test.
        umask(saved);
        ASSERT_GT(written, 2);
        ASSERT_GT(appended, 2);
        close(written);
        close(appended);
        struct stat st = {};
        ASSERT_EQ(stat(dir.file("w").c_str(), &st), 0);
        // A mask of 022 leaves 0644, 077 leaves 0600, and 0 leaves 0644, not 0666.
        EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);
        ASSERT_EQ(stat(dir.file("a").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);
    }
}

TEST(FileProbe, ExecutableMeansExecuteAccess) {
    TempDir dir;
    dir.write("tool", "#!/bin/sh\n", 0755);
    dir.write("text", "plain\n", 0644);
    mkdir(dir.file("dir").c_str(), 0755);
    struct Row {
        const char *name;
        // On a directory the execute bit means search permission, so "dir" passes with mode 0755.
        int expected;
    } rows[] = {{"tool", 1}, {"text", 0}, {"dir", 1}, {"missing", 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tov_file_is_executable(dir.file(row.name).c_str()), row.expected);
    }
}

} // namespace
