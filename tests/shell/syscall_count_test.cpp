#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/driver.hpp"
#include "support/spawn.hpp"

// What the shell asks of the system for each line that only redirects: the
// shell is traced with ptrace, once on one line and once on many, and the
// difference divided by the added lines is the cost of one line.

namespace nautil_test {
namespace {

// Entries into each system call, by number, of nautil started in dir on
// standard input from the file input (and standard error to /dev/null too
// with quiet); empty when the trace failed.
std::map<std::uint64_t, long> calls_of(const TempDir &dir, const std::string &input,
                                       bool quiet = false) {
    std::map<std::uint64_t, long> calls;
    CStrings argv(shell_command(false));
    CStrings envp(basic_env());
    pid_t pid = fork();
    if (pid < 0)
        return calls;
    if (pid == 0) {
        int in = open(dir.file(input).c_str(), O_RDONLY);
        int null = open("/dev/null", O_WRONLY);
        if (in < 0 || null < 0 || dup2(in, 0) < 0 || dup2(null, 1) < 0 ||
            (quiet && dup2(null, 2) < 0))
            _exit(127);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        exec_child(dir.path().c_str(), argv.get(), envp.get());
    }
    int wstatus = 0;
    // The first stop is the one at execve.
    if (waitpid(pid, &wstatus, 0) != pid || !WIFSTOPPED(wstatus))
        return calls;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int deliver = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
        deliver = 0;
        if (waitpid(pid, &wstatus, 0) != pid)
            break;
        if (WIFEXITED(wstatus) || WIFSIGNALED(wstatus))
            break;
        if (WSTOPSIG(wstatus) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(wstatus);
            continue;
        }
        __ptrace_syscall_info info = {};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0 &&
            info.op == PTRACE_SYSCALL_INFO_ENTRY)
            ++calls[info.entry.nr];
    }
    return calls;
}

std::string lines_of(const std::string &line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line + "\n";
    return text;
}

struct PerLine {
    double total = 0;
    double sigaction = 0;
};

PerLine per_line(const TempDir &dir, const std::string &line) {
    constexpr int k_added = 200;
    dir.write("one", lines_of(line, 1));
    dir.write("many", lines_of(line, 1 + k_added));
    std::map<std::uint64_t, long> one = calls_of(dir, "one");
    std::map<std::uint64_t, long> many = calls_of(dir, "many");
    EXPECT_FALSE(one.empty()) << "the trace failed";
    PerLine cost;
    for (const auto &[nr, count] : many) {
        auto base = one.find(nr);
        const long extra = count - (base == one.end() ? 0 : base->second);
        cost.total += static_cast<double>(extra) / k_added;
        if (nr == SYS_rt_sigaction)
            cost.sigaction += static_cast<double>(extra) / k_added;
    }
    return cost;
}

// dash makes 8 system calls for a line ": > /dev/null" (open, 2 fcntl, 2 dup2,
// 3 close); nautil may add the echo of the line and the getcwd of the prompt.
constexpr double k_dash_line = 8;
constexpr double k_echo_and_prompt = 2;

// SIGINT breaks every open off as it is installed, so no open changes it,
// not even one of a named pipe, which may wait (the interrupted-open tests
// show that Ctrl-C still breaks such a wait).
TEST(SyscallCount, NoOpenChangesSigint) {
    TempDir dir;
    dir.write("file", "text\n");
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // Both ends, held by the test, so that no open of the shell waits.
    int ends = open(dir.file("fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(ends, 0);
    for (const char *line : {"> /dev/null", ">> /dev/null", "< /dev/null", "> file", ">> file",
                             "< file", "> fifo", "< fifo"}) {
        SCOPED_TRACE(line);
        PerLine cost = per_line(dir, line);
        EXPECT_EQ(cost.sigaction, 0);
        EXPECT_LE(cost.total, k_dash_line + k_echo_and_prompt);
    }
    close(ends);
}

// The calls of one line by name, as per_line counts them.
std::map<std::uint64_t, double> calls_per_line(const TempDir &dir, const std::string &lines,
                                               int repeats) {
    dir.write("one", lines);
    dir.write("many", lines_of(lines.substr(0, lines.size() - 1), repeats + 1));
    std::map<std::uint64_t, long> one = calls_of(dir, "one");
    std::map<std::uint64_t, long> many = calls_of(dir, "many");
    EXPECT_FALSE(one.empty()) << "the trace failed";
    std::map<std::uint64_t, double> cost;
    for (const auto &[nr, count] : many) {
        auto base = one.find(nr);
        const long extra = count - (base == one.end() ? 0 : base->second);
        if (extra != 0)
            cost[nr] = static_cast<double>(extra) / repeats;
    }
    return cost;
}

// A builtin alone on its line runs in the shell and asks the system for no
// more than its own work: cd its chdir and the getcwd that serves both PWD
// and the next prompt, echo and pwd one write each; and every line the echo
// of the line, one write.
TEST(SyscallCount, BuiltinLinesMakeOnlyTheirOwnCalls) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
    struct Case {
        const char *lines; // a block of lines, repeated
        std::map<std::uint64_t, double> calls;
    };
    const Case cases[] = {
        {"cd d\ncd ..\n", {{SYS_chdir, 2}, {SYS_getcwd, 2}, {SYS_write, 2}}},
        {"echo hello world\n", {{SYS_getcwd, 1}, {SYS_write, 2}}},
        {"pwd\n", {{SYS_getcwd, 2}, {SYS_write, 2}}},
        {"export A=1\n", {{SYS_getcwd, 1}, {SYS_write, 1}}},
    };
    constexpr int k_repeats = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        std::map<std::uint64_t, double> cost = calls_per_line(dir, c.lines, k_repeats);
        // A read of the input, or a brk of the heap, now and then; and the
        // sched_yield of the sanitizer build's allocator, which nautil never
        // calls itself.
        cost.erase(SYS_sched_yield);
        for (auto it = cost.begin(); it != cost.end();)
            it = it->second < 0.1 ? cost.erase(it) : std::next(it);
        EXPECT_EQ(cost, c.calls);
    }
}

// A diagnostic goes out in one write, however long the word it names: the
// writes of a line naming an unknown command of a megabyte are as few as
// those of one naming a short one.
TEST(SyscallCount, MessageAboutALongWordIsOneWrite) {
    TempDir dir;
    dir.write("short", "nautil_no_such_command\n");
    dir.write("long", std::string(1000000, 'n') + "\n");
    long writes[2] = {};
    const char *inputs[2] = {"short", "long"};
    for (int k = 0; k < 2; ++k) {
        std::map<std::uint64_t, long> calls = calls_of(dir, inputs[k], true);
        ASSERT_FALSE(calls.empty()) << "the trace failed";
        writes[k] = calls[SYS_write] + calls[SYS_writev];
    }
    EXPECT_GE(writes[0], 1);
    EXPECT_LE(writes[1], writes[0] + 2);
}

} // namespace
} // namespace nautil_test
