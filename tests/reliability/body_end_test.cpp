#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "launch.hpp"
#include "processes.hpp"
#include "session.hpp"
#include "support/driver.hpp"
#include "support/spawn.hpp"
#include "support/temp_dir.hpp"

// Where a here-document's body ends, whatever happens on the way: an
// interrupt in the middle of the delimiter line, a body that cannot be
// written after its delimiter line was taken, a delimiter line that comes in pieces, holds a NUL
// byte or straddles a block of the file, a command that makes the input non-blocking or sets a peek
// offset on it. No body line ever runs, and every line after the body runs once.

namespace nautil_test {
namespace {

constexpr char k_failed[] = "nautil: here-document failed\n";
// A body line that must never run.
constexpr char k_body_line[] = "/usr/bin/touch PWNED\n";
constexpr char k_after[] = "/usr/bin/touch after\n";
// Sets standard input non-blocking, as any program may.
// F_SETFL is 4 and O_NONBLOCK 04000 on Linux: no module to open, with no
// descriptor to spare.
constexpr char k_make_nonblocking[] = "/usr/bin/perl -e 'fcntl(STDIN, 4, 2048) or die'\n";

// nautil under prlimit, with the given limits ("--fsize=2048").
std::vector<std::string> limited_shell(const std::vector<std::string> &limits) {
    std::vector<std::string> argv = {"/usr/bin/prlimit"};
    argv.insert(argv.end(), limits.begin(), limits.end());
    argv.push_back("--");
    for (const std::string &word : shell_command(false))
        argv.push_back(word);
    return argv;
}

// A body of about 4 KiB: more than a 2 KiB limit on file sizes lets the
// shell write.
std::string big_body() {
    std::string body;
    while (body.size() < 4096)
        body += k_body_line;
    return body;
}

void expect_body_never_ran(const TempDir &dir, const Session &shell, const std::string &err) {
    EXPECT_FALSE(dir.exists("PWNED")) << shell.out();
    EXPECT_TRUE(dir.exists("after")) << shell.out();
    EXPECT_EQ(shell.err(), err);
}

// An interrupt catches the line "/bin/cat << END" half read: the line is
// dropped whole, and its body with it, to the delimiter.
TEST(BodyEnd, InterruptedLineTakesItsBodyWithIt) {
    for (Input kind : {Input::pipe, Input::socket}) {
        SCOPED_TRACE(kind == Input::pipe ? "pipe" : "socket");
        TempDir dir;
        const std::string prompt = prompt_for(dir.path());
        Session shell(dir.path(), shell_command(false), kind);
        ASSERT_GT(shell.pid(), 0);
        ASSERT_TRUE(shell.send("/bin/true\n/bin/cat << EN"));
        ASSERT_TRUE(shell.wait_for_output("/bin/true\n" + prompt, scaled_ms(10000))) << shell.out();
        ASSERT_TRUE(shell.wait_taken(scaled_ms(10000)));
        ASSERT_EQ(kill(shell.pid(), SIGINT), 0);
        ASSERT_TRUE(shell.wait_for_output(prompt + "\n" + prompt, scaled_ms(10000))) << shell.out();
        ASSERT_TRUE(shell.send("D > out\n" + std::string(k_body_line) + "END\n" + k_after));
        EXPECT_EQ(shell.finish(scaled_ms(20000)), 0);
        expect_body_never_ran(dir, shell, "");
        EXPECT_FALSE(dir.exists("out"));
    }
}

// The shell takes the delimiter line, then fails to write the body (it is
// larger than the limit on file sizes): the body has been read, and nothing
// after it is dropped.
TEST(BodyEnd, BodyThatTookItsDelimiterAndFailedLeavesTheLinesAfterIt) {
    const std::string head = "/bin/cat << END > out\n" + big_body();
    // The delimiter line straddles the first 64 KiB block of the file.
    std::string straddling = "/bin/cat << END > out\n";
    while (straddling.size() < 65536 - 2 - 60)
        straddling += k_body_line;
    straddling += std::string(65536 - 2 - straddling.size() - 1, 'x') + "\n";
    struct Case {
        const char *name;
        Input kind;
        std::string script;
        std::vector<std::string> limits;
    } cases[] = {
        {"NUL byte in the delimiter line, file",
         Input::file,
         head + std::string("EN\0D\n", 5) + k_after,
         {"--fsize=2048"}},
        {"NUL byte in the delimiter line, pipe",
         Input::pipe,
         head + std::string("EN\0D\n", 5) + k_after,
         {"--fsize=2048"}},
        {"delimiter line across a block, file",
         Input::file,
         straddling + "END\n" + k_after,
         {"--fsize=2048"}},
        {"no descriptor for a look at the pipe",
         Input::pipe,
         head + "END\n" + k_after,
         {"--fsize=2048", "--nofile=5"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Session shell(dir.path(), limited_shell(c.limits), c.kind,
                      c.kind == Input::file ? c.script : std::string());
        ASSERT_GT(shell.pid(), 0);
        if (c.kind != Input::file) {
            ASSERT_TRUE(shell.send(c.script));
        }
        EXPECT_EQ(shell.finish(scaled_ms(30000)), 0);
        expect_body_never_ran(dir, shell, k_failed);
    }
}

// The delimiter line comes in two writes, and the shell takes its first part
// before the rest comes.
TEST(BodyEnd, DelimiterInTwoWritesThenTheBodyCannotBeWritten) {
    for (Input kind : {Input::pipe, Input::socket}) {
        SCOPED_TRACE(kind == Input::pipe ? "pipe" : "socket");
        TempDir dir;
        Session shell(dir.path(), limited_shell({"--fsize=2048"}), kind);
        ASSERT_GT(shell.pid(), 0);
        ASSERT_TRUE(shell.send("/bin/cat << END > out\n" + big_body() + "EN"));
        ASSERT_TRUE(shell.wait_taken(scaled_ms(10000)));
        ASSERT_TRUE(shell.send("D\n" + std::string(k_after)));
        EXPECT_EQ(shell.finish(scaled_ms(20000)), 0);
        expect_body_never_ran(dir, shell, k_failed);
    }
}

// An interrupt while the shell has taken part of the delimiter line: the
// delimiter still ends the body, which is whole. Sent to the shell alone, or
// to its whole group.
TEST(BodyEnd, InterruptInsideTheDelimiterLineEndsTheBodyThere) {
    for (Input kind : {Input::pipe, Input::socket}) {
        for (bool group : {false, true}) {
            SCOPED_TRACE(std::string(kind == Input::pipe ? "pipe" : "socket") +
                         (group ? ", group" : ", shell"));
            TempDir dir;
            Session shell(dir.path(), shell_command(false), kind);
            ASSERT_GT(shell.pid(), 0);
            ASSERT_TRUE(shell.send("/bin/cat << END > out\nkept\n"));
            ASSERT_TRUE(shell.wait_for_output("> kept\n> ", scaled_ms(10000))) << shell.out();
            ASSERT_TRUE(shell.send("EN"));
            ASSERT_TRUE(shell.wait_taken(scaled_ms(10000)));
            ASSERT_EQ(kill(group ? -shell.pid() : shell.pid(), SIGINT), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_TRUE(shell.send("D\n" + std::string(k_after)));
            EXPECT_EQ(shell.finish(scaled_ms(20000)), 0);
            expect_body_never_ran(dir, shell, "");
            EXPECT_EQ(dir.read("out"), "kept\n");
        }
    }
}

// A storm of interrupts at the shell while it reads here-documents, their
// delimiters and the lines between: whatever line an interrupt catches, no
// body line runs and no delimiter runs as a command; once the storm is over
// every line runs.
TEST(BodyEnd, InterruptStormAmongHereDocuments) {
    const std::string group = "/bin/cat << END > /dev/null\n" + std::string(k_body_line) + "END\n";
    constexpr int k_groups = 400;
    constexpr int k_calm = 20;
    for (Input kind : {Input::file, Input::pipe, Input::socket}) {
        SCOPED_TRACE(kind == Input::file ? "file" : kind == Input::pipe ? "pipe" : "socket");
        TempDir dir;
        std::string script;
        for (int i = 0; i < k_groups; ++i)
            script += group;
        // Lines with a redirection that an interrupt breaks off are dropped:
        // the calm lines come once the storm is over.
        std::string calm = "/bin/sleep 2\n";
        for (int i = 0; i < k_calm; ++i)
            calm += "/bin/echo calm >> log\n";
        Session shell(dir.path(), shell_command(false), kind,
                      kind == Input::file ? script + calm : std::string());
        ASSERT_GT(shell.pid(), 0);
        // The shell has its handlers once it has shown a line.
        if (kind != Input::file) {
            ASSERT_TRUE(shell.send(group));
        }
        ASSERT_TRUE(shell.wait_for_output("> END\n", scaled_ms(10000))) << shell.out();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        std::thread storm([&] {
            while (std::chrono::steady_clock::now() < until && kill(shell.pid(), SIGINT) == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
        if (kind != Input::file) {
            for (int i = 0; i < k_groups; ++i) {
                ASSERT_TRUE(shell.send(group));
                std::this_thread::sleep_for(std::chrono::microseconds(2000));
            }
        }
        storm.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (kind != Input::file) {
            ASSERT_TRUE(shell.send(calm));
        }
        EXPECT_EQ(shell.finish(scaled_ms(60000)), 0);
        EXPECT_FALSE(dir.exists("PWNED"));
        EXPECT_EQ(shell.err().find("command not found"), std::string::npos) << shell.err();
        std::string all_calm;
        for (int i = 0; i < k_calm; ++i)
            all_calm += "calm\n";
        EXPECT_EQ(dir.read("log"), all_calm);
    }
}

// A command makes the shared input non-blocking while the shell reads it one
// byte at a time (no descriptor is left for a look at the pipe): the shell
// waits for the rest of a line instead of taking its end for the input's,
// and so it does within a body.
TEST(BodyEnd, NonBlockingInputIsWaitedFor) {
    TempDir dir;
    Session shell(dir.path(), limited_shell({"--nofile=4"}), Input::pipe);
    ASSERT_GT(shell.pid(), 0);
    const std::string prompt = prompt_for(dir.path());
    ASSERT_TRUE(shell.send(k_make_nonblocking));
    ASSERT_TRUE(shell.wait_for_output("2048) or die'\n" + prompt, scaled_ms(10000))) << shell.out();
    ASSERT_TRUE(shell.send("/usr/bin/touch ha"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(shell.send("lf\n/bin/cat << END\nbo"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(shell.send("dy\nEN"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(shell.send("D\n" + std::string(k_after)));
    EXPECT_EQ(shell.finish(scaled_ms(20000)), 0);
    EXPECT_EQ(shell.err(), "");
    EXPECT_TRUE(dir.exists("half"));
    EXPECT_FALSE(dir.exists("ha"));
    EXPECT_NE(shell.out().find("> END\nbody\n"), std::string::npos) << shell.out();
    EXPECT_TRUE(dir.exists("after"));
}

// A command sets a peek offset on the shell's socket, from which a look at
// what waits would start: every line after it still runs.
TEST(BodyEnd, PeekOffsetSetOnTheSocketLosesNoLine) {
    TempDir dir;
    Session shell(dir.path(), shell_command(false), Input::socket);
    ASSERT_GT(shell.pid(), 0);
    const std::string prompt = prompt_for(dir.path());
    // SO_PEEK_OFF is 42 on Linux.
    ASSERT_TRUE(shell.send("/usr/bin/perl -e 'use Socket; setsockopt(STDIN, SOL_SOCKET, 42, "
                           "pack(\"i\", 3)) or die'\n"));
    ASSERT_TRUE(shell.wait_for_output("or die'\n" + prompt, scaled_ms(10000))) << shell.out();
    std::string lines;
    for (int i = 0; i < 6; ++i)
        lines += "/bin/echo line" + std::to_string(i) + " >> log\n";
    ASSERT_TRUE(shell.send(lines));
    EXPECT_EQ(shell.finish(scaled_ms(20000)), 0);
    EXPECT_EQ(shell.err(), "");
    EXPECT_EQ(dir.read("log"), "line0\nline1\nline2\nline3\nline4\nline5\n");
}

// A socket of messages: each message is read whole, lines are cut out of
// it, whatever their places among the messages; an interrupt with a part of
// the delimiter line taken leaves the body whole.
TEST(BodyEnd, MessagesAreReadWhole) {
    for (bool interrupt : {false, true}) {
        SCOPED_TRACE(interrupt ? "interrupted" : "calm");
        TempDir dir;
        Session shell(dir.path(), shell_command(false), Input::packets);
        ASSERT_GT(shell.pid(), 0);
        for (const char *message : {"/bin/echo one >> log\n", "/bin/echo two >> log\n/bin/echo thr",
                                    "ee >> log\n/bin/cat << END > out\nbody\n"})
            ASSERT_TRUE(shell.send(message));
        ASSERT_TRUE(shell.wait_for_output("> body\n> ", scaled_ms(10000))) << shell.out();
        ASSERT_TRUE(shell.send("EN"));
        ASSERT_TRUE(shell.wait_taken(scaled_ms(10000)));
        if (interrupt) {
            ASSERT_EQ(kill(shell.pid(), SIGINT), 0);
            ASSERT_TRUE(shell.wait_for_output("> body\n> \n> ", scaled_ms(10000))) << shell.out();
        }
        ASSERT_TRUE(shell.send("D\n/bin/echo after >> log\n"));
        EXPECT_EQ(shell.finish(scaled_ms(20000)), 0);
        EXPECT_EQ(shell.err(), "");
        EXPECT_EQ(dir.read("log"), "one\ntwo\nthree\nafter\n");
        EXPECT_EQ(dir.read("out"), "body\n");
    }
}

} // namespace
} // namespace nautil_test
