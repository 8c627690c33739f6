/*
 * Feeds lines to the shell under test and compares output, errors, exit codes and files with what
 * redirections and here-documents should give. Two paths lead there. Tables of cases go through
 * run_cases, which fills a fresh directory per case, adds a line that lists the shell's open
 * descriptors, and checks output, files and descriptors afterwards. The large-body test instead
 * starts the shell itself through run_on_file, so it can discard the echo and measure processor
 * time. Cases share no files, since each has its own temporary directory.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support/driver.hpp"
#include "support/spawn.hpp"

namespace {

using nautil_test::basic_env;
using nautil_test::Result;
using nautil_test::run_lines;
using nautil_test::TempDir;

// As the expected content in LineCase::after, this means the file must not exist. It differs from
// "", which demands an existing empty file.
constexpr char k_absent[] = "<absent>";

// Lists the shell's own descriptors while it runs this line: sh's parent is
// the shell, and the quotes keep $PPID from the shell's expansion.
constexpr char k_descriptor_probe[] = "sh -c 'ls /proc/$PPID/fd'";

// The descriptors in a listing of the probe, as numbers.
std::vector<long> listed_descriptors(const std::string &listing) {
    // A listing "0\n1\n2\n" gives {0, 1, 2}: after the last newline start equals the size, so no
    // empty entry follows. Text that is not a number would come out as 0, because strtol reports
    // no error here.
    std::vector<long> fds;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        fds.push_back(std::strtol(listing.substr(start, end - start).c_str(), nullptr, 10));
        start = end + 1;
    }
    return fds;
}

// The descriptors above 2; a wrapper such as valgrind keeps its own far
// above the ones it leaves to the program.
std::vector<long> extra_descriptors(const std::vector<long> &fds) {
    // With {0, 1, 2, 3, 260} only 3 is returned: 0 to 2 are the standard streams and 260 lies
    // above the floor.
    constexpr long k_wrapper_floor = 256;
    std::vector<long> extra;
    for (long fd : fds)
        if (fd > 2 && fd < k_wrapper_floor)
            extra.push_back(fd);
    return extra;
}

// The names and sizes here are built into the expected results: "in" is 3 + 5 + 3 + 9 = 20 bytes,
// and k_listing names these six entries. The file literally called $HOME shows whether an operand
// was expanded, and "dir" is an operand that is not a regular file. Changing an entry means
// updating those numbers.
void fill_directory(const TempDir &dir) {
    dir.write("a", "old a\n");
    dir.write("b", "old b\n");
    dir.write("in", "x1\nkeep\nx2\nkeep too\n");
    dir.write("my file", "spaced\n");
    dir.write("$HOME", "dollar\n");
    mkdir(dir.file("dir").c_str(), 0755);
}

// ls of the directory above, once the line has made its own file.
constexpr char k_listing[] = "$HOME\na\nb\ndir\nin\nmy file\n";

// Here-document bodies and their delimiters are entries of lines too, since they reach the shell
// as input like commands do. Files left out of after are not checked, so a case names those its
// result depends on.
struct LineCase {
    const char *name;
    std::vector<std::string> lines;
    std::string output; // standard output of all the lines, echoes removed
    std::string err;
    std::vector<std::pair<std::string, std::string>> after; // file, content or k_absent
};

void run_cases(const std::vector<LineCase> &cases) {
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fill_directory(dir);
        std::vector<std::string> lines = c.lines;
        // The probe goes last so that it sees whatever the case's lines left open in the shell. A
        // case must therefore finish its here-documents, or the probe would be read as body text.
        lines.push_back(k_descriptor_probe);
        Result r = run_lines(lines, dir.path());
        ASSERT_FALSE(r.timed_out);
        // Must hold before outputs.back() is taken for the probe's listing; body lines of a
        // here-document count as well, each with its own entry.
        ASSERT_EQ(r.outputs.size(), lines.size());
        std::string output;
        // Stops one short of the end to keep the probe's listing out of the comparison.
        for (std::size_t i = 0; i + 1 < r.outputs.size(); ++i)
            output += r.outputs[i];
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(r.err, c.err);
        std::vector<long> fds = listed_descriptors(r.outputs.back());
        // Without this, a probe that printed nothing would pass as a shell with no extra
        // descriptors.
        ASSERT_GE(fds.size(), 3u) << "probe: " << r.outputs.back();
        EXPECT_EQ(extra_descriptors(fds), std::vector<long>{}) << "left open in the shell";
        for (const auto &[name, content] : c.after)
            EXPECT_EQ(dir.exists(name) ? dir.read(name) : k_absent, content) << name;
    }
}

// The expected counts show when files are opened. "ls > out | wc -l" gives 7 because out already
// exists when ls lists the six prepared entries. In the append case wc reports 6 lines, 7 words
// and 25 bytes: "my file" is two words, and the names with their newlines are 6 + 2 + 2 + 4 + 3 +
// 8 bytes. An earlier output file is still emptied or created though it receives nothing, as a is
// in "ls > a > b".
TEST(Redirection, FilesAreOpenedLeftToRightAndTheLastOfEachDirectionServes) {
    run_cases({
        {"worked example", {"grep -v x<in|wc -l >out"}, "", "", {{"out", "2\n"}}},
        {"input feeds the first command", {"cat | wc -c < in"}, "20\n", "", {}},
        {"output takes the last command", {"ls > out | wc -l"}, "", "", {{"out", "7\n"}}},
        {"last input kept", {"cat < a < b"}, "old b\n", "", {}},
        {"last output kept", {"ls > a > b"}, "", "", {{"a", ""}, {"b", k_listing}}},
        {"append creates without emptying",
         {"ls >> a | wc > b", "ls >> new"},
         "",
         "",
         {{"a", "old a\n"},
          {"b", "      6       7      25\n"},
          {"new", "$HOME\na\nb\ndir\nin\nmy file\nnew\n"}}},
        {"truncate then append",
         {"echo hi > a >> b c"},
         "",
         "",
         {{"a", ""}, {"b", "old b\nhi c\n"}}},
        {"leading space", {" cat < in"}, "x1\nkeep\nx2\nkeep too\n", "", {}},
        {"redirection first", {"< in grep keep"}, "keep\nkeep too\n", "", {}},
        {"only a redirection", {"false", "> out", "echo $?"}, "1\n", "", {{"out", ""}}},
        {"operand with a space", {"cat < 'my file'"}, "spaced\n", "", {}},
        {"operands are not expanded", {"cat < $HOME", "cat < '$HOME'"}, "dollar\ndollar\n", "", {}},
        {"quoted operators are words",
         {"echo '>' x '<' y \">>\" z"},
         "> x < y >> z\n",
         "",
         {{"x", k_absent}, {"y", k_absent}, {"z", k_absent}}},
    });
}

// Two exit codes are told apart: 1 when a file cannot be opened and its command is skipped, 2 when
// the line is refused for lack of an operand. Refusal does not undo earlier work, so "cat < > out"
// still leaves an empty out.
TEST(Redirection, FailuresReportTheFileAndSkipOnlyTheCommandThatNeedsIt) {
    run_cases({
        {"missing then present",
         {"cat < missing < in"},
         "x1\nkeep\nx2\nkeep too\n",
         "nautil: missing: No such file or directory\n",
         {}},
        // The skipped command gives 1, whatever the line before left.
        {"present then missing",
         {"true", "cat < in < missing", "echo $?"},
         "1\n",
         "nautil: missing: No such file or directory\n",
         {}},
        {"directory either way",
         {"cat < dir", "ls > dir"},
         "",
         "nautil: dir: Permission denied\nnautil: dir: Permission denied\n",
         {}},
        {"missing directory",
         {"echo hi > no/x", "echo $?"},
         "1\n",
         "nautil: no/x: Permission denied\n",
         {}},
        {"pipe as operand", {"cat < | wc"}, "", "nautil: |: No such file or directory\n", {}},
        {"$? of the previous line",
         {"false", "cat < missing | echo $?"},
         "1\n",
         "nautil: missing: No such file or directory\n",
         {}},
        {"output operator without operand",
         {"ls >", "echo $?"},
         "2\n",
         "nautil: >: must be followed by an infile\n",
         {}},
        {"input refused after output opened",
         {"cat < > out", "echo $?"},
         "2\n",
         "nautil: <: must be followed by an infile\n",
         {{"out", ""}}},
    });
}

// The delimiter is compared with its quotes in place: after << 'END' a plain END is body text and
// only 'END' closes it. With two here-documents both bodies are read in order, but the second
// feeds the command. A refused line must still consume its body, otherwise the touch line would
// run as a command and create PWNED.
TEST(HereDocument, BodyFeedsTheFirstCommandAsTyped) {
    run_cases({
        {"lines and an empty line",
         {"cat << END", "one", "", "two", "END"},
         "one\n\ntwo\n",
         "",
         {}},
        {"quoted delimiter", {"cat << 'END'", "END", "'END'"}, "END\n", "", {}},
        {"no expansion",
         {"cat << END", "$HOME '$HOME' \"$PATH\"", "END"},
         "$HOME '$HOME' \"$PATH\"\n",
         "",
         {}},
        {"later one feeds the command",
         {"cat << A << B", "first", "A", "second", "B"},
         "second\n",
         "",
         {}},
        {"first command of a pipeline", {"cat | wc -l << END", "a", "b", "END"}, "2\n", "", {}},
        {"file operand then body",
         {"cat < << x", "body", "x"},
         "body\n",
         "nautil: <<: No such file or directory\n",
         {}},
        {"into an output file", {"cat << END > out", "kept", "END"}, "", "", {{"out", "kept\n"}}},
        {"refused line drops its body",
         {"cat << END >", "/usr/bin/touch PWNED", "END", "echo $?"},
         "2\n",
         "nautil: >: must be followed by an infile\n",
         {{"PWNED", k_absent}}},
    });
}

// Calls run_lines directly because the descriptor probe added by run_cases would become the body,
// and input would no longer end at the first body prompt.
TEST(HereDocument, EndOfInputAtTheFirstPromptGivesAnEmptyBody) {
    TempDir dir;
    Result r = run_lines({"wc -c << END"}, dir.path());
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.output(), "0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// A status of -1 covers a failed fork, a timeout and death by signal, so the caller's check for 0
// rejects all three before using seconds.
struct Timed {
    double seconds = 0;
    int status = -1;
};

// Starts the shell on a file as standard input, with standard output thrown
// away: the process driver would keep Readline's echo of every body line.
Timed run_on_file(const TempDir &dir, const std::string &input, int timeout_s) {
    nautil_test::CStrings argv(nautil_test::shell_command(false));
    nautil_test::CStrings envp(basic_env());
    int in = open(dir.file(input).c_str(), O_RDONLY | O_CLOEXEC);
    int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int err = open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Timed timed;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // The copies made by dup2 do not inherit close-on-exec, so 0, 1 and 2 survive the exec
        // while the originals close themselves.
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        nautil_test::exec_child(dir.path().c_str(), argv.get(), envp.get());
    }
    close(in);
    close(out);
    close(err);
    if (pid < 0)
        return timed;
    auto deadline = start + std::chrono::seconds(timeout_s);
    int wait_status = 0;
    rusage usage = {};
    // wait4 returns 0 while the shell runs and, on reaping it, fills in the usage of that one
    // child. Usage summed over all children of the test would mix the first size into the second.
    while (wait4(pid, &wait_status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed shell so no zombie remains; timed still holds status -1.
            waitpid(pid, &wait_status, 0);
            return timed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Processor time of the shell and of the reader and command it waited
    // for: time spent waiting while other tests hold the processors does not
    // count.
    auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    timed.seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    timed.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return timed;
}

// A body many times larger than a pipe holds reaches the command whole, and
// reading it costs time in proportion to its size.
TEST(HereDocument, LargeBodyArrivesWholeInLinearTime) {
    // Includes the newline, so 512 KiB makes exactly 8192 lines and 2 MiB makes 32768.
    constexpr std::size_t k_line_length = 64; // short enough for an unscrolled echo
    constexpr int k_timeout_s = 120;
    struct Size {
        const char *name;
        std::size_t bytes;
        Timed timed;
    } sizes[] = {{"512 KiB", 512 * 1024, {}}, {"2 MiB", 2 * 1024 * 1024, {}}};
    // Taken by reference because the timings must outlive the loop for the ratio below.
    for (Size &size : sizes) {
        SCOPED_TRACE(size.name);
        TempDir dir;
        std::string body;
        body.reserve(size.bytes);
        for (std::size_t n = 0; body.size() < size.bytes; ++n) {
            std::string line = std::to_string(n) + ":";
            line.resize(k_line_length - 1, static_cast<char>('a' + n % 26));
            body += line + "\n";
        }
        dir.write("input", "cat << END > out\n" + body + "END\n");
        size.timed = run_on_file(dir, "input", k_timeout_s);
        // Stops the test here, so the ratio is not computed from a run that has no time.
        ASSERT_EQ(size.timed.status, 0) << "the shell did not end in " << k_timeout_s << " s";
        EXPECT_EQ(dir.read("err"), "");
        std::string out = dir.read("out");
        EXPECT_EQ(out.size(), body.size());
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of body.
        EXPECT_TRUE(out == body) << "the body changed on its way";
        RecordProperty(std::string("seconds for ") + size.name, std::to_string(size.timed.seconds));
        std::printf("here-document of %s: %.2f s\n", size.name, size.timed.seconds);
    }
    // Four times the body takes about four times as long; a quadratic step
    // would take sixteen.
    double ratio = sizes[1].timed.seconds / sizes[0].timed.seconds;
    std::printf("ratio: %.2f\n", ratio);
    // The limit of 8 lies a factor of two from both the linear 4 and the quadratic 16, leaving
    // room for noise in the timings.
    EXPECT_LT(ratio, 8.0);
}

} // namespace
