#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "libtovx/libtovx.hpp"
#include "write_log.hpp"

namespace {

using Writes = std::vector<std::string>;

TEST(DescriptorOutput, EveryByteIsItsOwnWrite) {
    struct Row {
        const char *name;
        void (*call)(int fd);
        Writes expected;
    };
    const Row rows[] = {
        {"putchar", [](int fd) { tov_putchar_fd('x', fd); }, {"x"}},
        {"putchar of NUL", [](int fd) { tov_putchar_fd('\0', fd); }, {std::string(1, '\0')}},
        {"putstr", [](int fd) { tov_putstr_fd("abc", fd); }, {"a", "b", "c"}},
        {"putstr of empty", [](int fd) { tov_putstr_fd("", fd); }, {}},
        {"putstr of null", [](int fd) { tov_putstr_fd(nullptr, fd); }, {}},
        {"putendl", [](int fd) { tov_putendl_fd("ok", fd); }, {"o", "k", "\n"}},
        {"putendl of empty", [](int fd) { tov_putendl_fd("", fd); }, {"\n"}},
        {"putendl of null writes no newline", [](int fd) { tov_putendl_fd(nullptr, fd); }, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(nautil_test::log_writes(row.call), row.expected);
    }
}

// The pieces go out together, in one write: an echo that is not split
// between other writers' output.
TEST(DescriptorOutput, GatheredPiecesAreOneWrite) {
    char prompt[] = "/tmp$ ";
    char line[] = "echo hi";
    char newline[] = "\n";
    const Writes writes = nautil_test::log_writes([&](int fd) {
        iovec pieces[3] = {{prompt, 6}, {line, 7}, {newline, 1}};
        tov_writev_fd(pieces, 3, fd);
        tov_writev_fd(pieces + 1, 1, fd);
    });
    EXPECT_EQ(writes, (Writes{"/tmp$ echo hi\n", "echo hi"}));
}

// Short pieces are joined before they go out and long ones are not; either
// way they stay one write, whose bytes are the pieces in order.
TEST(DescriptorOutput, PiecesOfAnyLengthAreOneWrite) {
    struct Row {
        const char *name;
        std::size_t first; // the length of the first piece; the others are short
    };
    const Row rows[] = {
        {"joined", 1000},
        {"the most that is joined, 1 KiB", 1021},
        {"just over what is joined", 1022},
        {"one long piece", 5000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string first(row.first, 'a');
        char middle[] = "bc";
        char last[] = "\n";
        const Writes writes = nautil_test::log_writes([&](int fd) {
            iovec pieces[3] = {{first.data(), first.size()}, {middle, 2}, {last, 1}};
            tov_writev_fd(pieces, 3, fd);
        });
        EXPECT_EQ(writes, (Writes{first + "bc\n"}));
    }
}

// A whole write: every byte of a text larger than a pipe holds reaches a
// reader, and a descriptor that takes nothing gives its errno.
TEST(DescriptorOutput, WriteAllDeliversEveryByteOrSaysWhyNot) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const std::string text(256 * 1024, 'x');
    std::string got;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
    });
    EXPECT_EQ(tov_write_all(ends[1], text.data(), text.size()), 0);
    close(ends[1]);
    reader.join();
    close(ends[0]);
    EXPECT_EQ(got, text);
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_EQ(tov_write_all(full, "x", 1), ENOSPC);
    close(full);
    EXPECT_EQ(tov_write_all(-1, "x", 1), EBADF);
}

} // namespace
