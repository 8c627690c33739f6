#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "session.hpp"
#include "support/driver.hpp"
#include "support/temp_dir.hpp"

// What the shell keeps once a long line has been shown and run: Readline
// keeps its buffers as large as the longest line it has shown, and the
// allocator keeps pages that blocks of the line's words held.

namespace nautil_test {
namespace {

// The shell's resident memory in KiB, from /proc; -1 when it cannot be read.
long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return -1;
}

TEST(EchoMemory, ALongLineLeavesLittleBehindWhileTheShellWaits) {
    if (k_sanitized)
        GTEST_SKIP() << "the sanitizer holds freed memory back on purpose";
    constexpr std::size_t k_line = std::size_t{16} << 20;
    constexpr long k_most_kib = 16 * 1024;
    struct Row {
        const char *name;
        std::string pair; // the line is made of it
        std::vector<std::string> env;
    };
    const Row rows[] = {
        {"controls, no terminal named", " \x01", {}},
        {"controls, xterm", " \x01", {"TERM=xterm", "COLUMNS=80"}},
        {"one word of controls, xterm", "a\x01", {"TERM=xterm", "COLUMNS=80"}},
        {"plain words, no terminal named", " a", {}},
        {"wide characters, xterm", "\xc3\xa9", {"TERM=xterm", "COLUMNS=80", "LC_ALL=C.UTF-8"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        Session shell(dir.path(), shell_command(false), Input::pipe, std::string(), row.env);
        std::string line;
        while (line.size() < k_line)
            line += row.pair;
        ASSERT_TRUE(shell.send(line + "\n/bin/echo mark''ed\n"));
        // Once this is out the shell waits for the next line.
        ASSERT_TRUE(shell.wait_for_output("marked\n" + prompt_for(dir.path()), scaled_ms(60000)))
            << shell.out().size();
        const long kept = resident_kib(shell.pid());
        EXPECT_GT(kept, 0);
        EXPECT_LE(kept, k_most_kib);
        EXPECT_EQ(shell.finish(scaled_ms(20000)), 0);
    }
}

} // namespace
} // namespace nautil_test
