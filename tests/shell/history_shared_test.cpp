#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "support/history_shell.hpp"

// Shells that share one history file: their lines, typed at the same time,
// all reach it whole, also while one of them rewrites it to its last lines.

namespace nautil_test {
namespace {

constexpr std::size_t k_kept = 10000;
constexpr std::size_t k_most = 20000;

// Lines that run in the shell itself and write nothing, one per number.
std::string typed_line(char shell, int n) {
    return std::string("export X") + shell + std::to_string(n) + "=" + std::string(40, shell);
}

// Pastes count lines into each shell at once and waits for both to have run
// them all.
void paste_at_once(HistoryShell &a, HistoryShell &b, int count) {
    std::string pastes[2];
    for (int n = 0; n < count; ++n) {
        pastes[0] += typed_line('a', n) + "\r";
        pastes[1] += typed_line('b', n) + "\r";
    }
    a.pty().mark();
    b.pty().mark();
    std::thread second([&] { b.pty().type(pastes[1]); });
    a.pty().type(pastes[0]);
    second.join();
    const std::string last_a = typed_line('a', count - 1) + "\n" + a.prompt();
    const std::string last_b = typed_line('b', count - 1) + "\n" + b.prompt();
    EXPECT_TRUE(a.pty().wait_for(last_a, 30000));
    EXPECT_TRUE(b.pty().wait_for(last_b, 30000));
}

// The lines of the history file once it holds expected of them, or as it
// stands after 30 s. A prompt on the screen does not tell that a shell has
// run every pasted line: the terminal echoes a paste as it comes, so the last
// line's echo may stand before a prompt drawn for an earlier one.
std::vector<std::string> lines_once(const TempDir &dir, std::size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::string> lines = lines_in(dir.read("history"));
    while (lines.size() != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lines = lines_in(dir.read("history"));
    }
    return lines;
}

// Each typed line of both shells is in lines exactly once, each shell's in
// the order typed.
void expect_every_typed_line(const std::vector<std::string> &lines, int count) {
    std::map<char, int> next = {{'a', 0}, {'b', 0}};
    for (const std::string &line : lines) {
        for (auto &[shell, n] : next) {
            if (line == typed_line(shell, n)) {
                ++n;
                break;
            }
        }
    }
    EXPECT_EQ(next['a'], count);
    EXPECT_EQ(next['b'], count);
}

TEST(HistoryShared, TwoShellsAtOnceLoseNoLine) {
    TempDir dir;
    const std::string env = "NAUTIL_HISTFILE=" + dir.file("history");
    HistoryShell a(dir, {env});
    HistoryShell b(dir, {env});
    ASSERT_TRUE(a.started() && b.started());
    constexpr int k_count = 300;
    paste_at_once(a, b, k_count);
    const std::vector<std::string> lines = lines_once(dir, 2u * k_count);
    EXPECT_EQ(lines.size(), 2u * k_count);
    expect_every_typed_line(lines, k_count);
}

// The file stands 10 lines short of its most; each shell opened it before
// the other passed it. Past 20,000 lines it is cut to its last 10,000 once,
// and every line typed after that goes on at its end.
TEST(HistoryShared, TheRewriteKeepsTheLastLinesAndLosesNoOtherShellsLine) {
    TempDir dir;
    constexpr std::size_t k_old = k_most - 10;
    std::string old;
    for (std::size_t n = 0; n < k_old; ++n)
        old += "old " + std::to_string(n) + "\n";
    dir.write("history", old, 0600);
    const std::string env = "NAUTIL_HISTFILE=" + dir.file("history");
    HistoryShell a(dir, {env});
    HistoryShell b(dir, {env});
    ASSERT_TRUE(a.started() && b.started());
    constexpr int k_count = 40;
    paste_at_once(a, b, k_count);
    // The line that passed 20,000 made it 10,000: 11 typed lines among them.
    const std::size_t typed_before = k_most + 1 - k_old;
    const std::vector<std::string> lines = lines_once(dir, k_kept + 2 * k_count - typed_before);
    ASSERT_EQ(lines.size(), k_kept + 2 * k_count - typed_before);
    const std::size_t old_kept = k_kept - typed_before;
    for (std::size_t n = 0; n < old_kept; ++n)
        ASSERT_EQ(lines[n], "old " + std::to_string(k_old - old_kept + n)) << n;
    expect_every_typed_line(lines, k_count);
    EXPECT_EQ(files_under(dir.path()), std::vector<std::string>{"history"});
    struct stat seen = {};
    ASSERT_EQ(stat(dir.file("history").c_str(), &seen), 0);
    EXPECT_EQ(seen.st_mode & 07777, 0600u);
    // Each shell goes on with the new file.
    ASSERT_TRUE(b.run("echo last"));
    EXPECT_EQ(lines_in(dir.read("history")).back(), "echo last");
}

} // namespace
} // namespace nautil_test
