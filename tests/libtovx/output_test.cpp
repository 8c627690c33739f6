#include <gtest/gtest.h>
#include <string>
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

} // namespace
