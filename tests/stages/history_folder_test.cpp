/*
 * Runs the folder walk on small trees built in a temporary folder and compares the descriptor and
 * the reason it gives with a table. Each case gets a fresh folder, so names such as real and link
 * can be used again. A case that reaches its folder must give an open descriptor on it and no
 * reason; a refused one must give a negative descriptor and the exact text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "input/history/history_file.hpp"
#include "support/temp_dir.hpp"

// The walk to the history file's folder on its own: which links it follows,
// where it ends, and the exact reason when it stops.

namespace {

using nautil_test::TempDir;

// Longer than a name in a folder may be.
const std::string k_long_name(300, 'x');

struct Walked {
    int fd = -1;
    std::string reason;
};

// text and file last only for this call, so the reason is copied into a string before returning. A
// null reason becomes the empty string. The caller closes the descriptor.
Walked walk(const std::string &start, const char *below, bool own) {
    t_history_file file = k_no_history_file;
    std::string text = start;
    file.start = text.data();
    file.below = below;
    file.own = own;
    const char *reason = nullptr;
    Walked walked;
    walked.fd = tov_history_folder(&file, &reason);
    if (reason != nullptr)
        walked.reason = reason;
    return walked;
}

// Device and inode together identify a folder, so the path the walk took to it does not matter.
// stat follows links in the named path.
bool same_folder(int fd, const std::string &path) {
    struct stat held = {};
    struct stat named = {};
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

TEST(HistoryFolderWalk, EndsAtTheFolderOrSaysWhy) {
    struct Case {
        const char *name;
        std::function<void(const TempDir &)> prepare;
        const char *start; // under @
        const char *below;
        bool own;
        const char *reached; // under @, or "" when refused
        std::string reason;  // @ stands for the folder; "" when reached
    };
    const Case cases[] = {
        {"a relative link that climbs",
         [](const TempDir &dir) {
             ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
             ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
             // The target is read from sub, where the link lies, so sub/up climbs out and ends at
             // real.
             ASSERT_EQ(symlink("../real", dir.file("sub/up").c_str()), 0);
         },
         "sub/up", "", false, "real", ""},
        {"an absolute link, then a relative one",
         [](const TempDir &dir) {
             ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
             ASSERT_EQ(symlink("real", dir.file("hop").c_str()), 0);
             // first holds the full path of hop, and hop holds a name relative to its own folder,
             // so both kinds are followed in one walk.
             ASSERT_EQ(symlink(dir.file("hop").c_str(), dir.file("first").c_str()), 0);
         },
         "first", "", false, "real", ""},
        {"dots and doubled slashes",
         [](const TempDir &dir) { ASSERT_EQ(mkdir(dir.file("a").c_str(), 0700), 0); }, "a/.//../a/",
         "", false, "a", ""},
        {"folders below made", [](const TempDir &) {}, ".", "x/y", false, "x/y", ""},
        {"links that go round",
         [](const TempDir &dir) {
             ASSERT_EQ(symlink("two", dir.file("one").c_str()), 0);
             ASSERT_EQ(symlink("one", dir.file("two").c_str()), 0);
         },
         "one", "", false, "", "@/one: Too many levels of symbolic links"},
        {"no link once the user's folder is entered",
         [](const TempDir &dir) {
             ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
             // With own set, a link in start is refused; the first two cases follow theirs with
             // own clear.
             ASSERT_EQ(symlink("real", dir.file("link").c_str()), 0);
         },
         "link", "", true, "", "@/link is a symbolic link"},
        {"a file on the way", [](const TempDir &dir) { dir.write("file", "", 0600); }, "file/x", "",
         false, "", "@/file is not a folder"},
        {"a file below", [](const TempDir &dir) { dir.write("file", "", 0600); }, ".", "file",
         false, "", "@/file is not a folder"},
        {"a link below",
         [](const TempDir &dir) {
             ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
             // own is clear here, yet the link is refused because it stands in below and not in
             // start.
             ASSERT_EQ(symlink("real", dir.file("link").c_str()), 0);
         },
         ".", "link", false, "", "@/link is a symbolic link"},
        {"a name the system refuses", [](const TempDir &) {}, ".", k_long_name.c_str(), false, "",
         "@/" + k_long_name + ": File name too long"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.prepare(dir);
        const Walked walked = walk(dir.file(c.start), c.below, c.own);
        std::string reason = c.reason;
        // The temporary path is known only at run time, so it takes the place of the @ here.
        if (const std::size_t at = reason.find('@'); at != std::string::npos)
            reason.replace(at, 1, dir.path());
        EXPECT_EQ(walked.reason, reason);
        EXPECT_EQ(walked.fd >= 0, *c.reached != '\0');
        if (walked.fd >= 0) {
            EXPECT_TRUE(same_folder(walked.fd, dir.file(c.reached)));
            close(walked.fd);
        }
    }
}

} // namespace
