#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launch.hpp"
#include "support/driver.hpp"
#include "support/reachable_shell.hpp"

// The shell under exhausted resources: few descriptors, no processes, very
// long lines and pipelines.

namespace nautil_test {
namespace {

const std::string k_list_shell_fds = "/bin/sh -c 'exec /bin/ls /proc/$PPID/fd'";
// Written once for each command that no process can be made for.
const std::string k_fork_failed = "nautil: fork failed\n";

std::string joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

Launched run_limited(const std::vector<std::string> &lines, const TempDir &dir,
                     std::vector<Limit> limits, int timeout_ms = 20000,
                     bool input_from_file = false) {
    Launch setup;
    setup.input = joined(lines);
    setup.input_from_file = input_from_file;
    setup.env = with_sanitizer_options(basic_env());
    setup.cwd = dir.path();
    setup.limits = std::move(limits);
    setup.timeout_ms = scaled_ms(timeout_ms);
    return launch(setup);
}

TEST(Exhaustion, TwoHundredLinesRunWithinSixtyFourDescriptors) {
    TempDir dir;
    dir.write("in", "alpha\nbeta\n");
    std::vector<std::string> lines;
    std::vector<std::string> expected; // one entry per input line
    std::string log;
    std::string appended;
    for (int i = 0; lines.size() < 200; ++i) {
        std::string n = std::to_string(i);
        switch (i % 5) {
        case 0:
            lines.push_back("/bin/cat in | /usr/bin/tr a-z A-Z | /bin/cat | /usr/bin/tr A B");
            expected.push_back("BLPHB\nBETB\n");
            break;
        case 1:
            lines.push_back("/usr/bin/tr a-z A-Z < in > out" + n + " | /bin/cat < in");
            expected.push_back("");
            lines.push_back("/bin/cat < out" + n);
            expected.push_back("ALPHA\nBETA\n");
            break;
        case 2:
            lines.push_back("/bin/cat << END | /usr/bin/tr a-z A-Z");
            lines.push_back("body " + n);
            lines.push_back("END");
            // The pipeline starts once the body is read, so its output
            // follows the delimiter's echo.
            expected.insert(expected.end(), {"", "", "BODY " + n + "\n"});
            break;
        case 3:
            lines.push_back("/usr/bin/printf '" + n + "\\n' >> log");
            expected.push_back("");
            log += n + "\n";
            break;
        default:
            // Every redirection but the last of each direction is opened and
            // closed again.
            lines.push_back("/bin/cat < in > x << E >> y | /bin/cat");
            lines.push_back("z" + n);
            lines.push_back("E");
            expected.insert(expected.end(), {"", "", ""});
            appended += "z" + n + "\n";
            break;
        }
    }
    lines.push_back(k_list_shell_fds);
    expected.push_back("0\n1\n2\n");
    Launched r = run_limited(lines, dir, {{RLIMIT_NOFILE, 64}}, 60000);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.outputs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(r.outputs[i], expected[i]) << "line " << i << ": " << lines[i];
    EXPECT_EQ(dir.read("log"), log);
    EXPECT_EQ(dir.read("y"), appended);
}

TEST(Exhaustion, PipeThatCannotBeMadeStopsTheLineAndTheShellGoesOn) {
    // The shell holds 0, 1 and 2. With 5 descriptors the first pipe (3 and 4)
    // can be made and its reading end stays open for the second command, so
    // the second pipe cannot; with 4 not even the first, nor one after a
    // here-document, whose body holds descriptor 3.
    struct {
        const char *name;
        rlim_t limit;
        std::vector<std::string> lines;
        bool first_ran;
    } cases[] = {
        {"second pipe fails",
         5,
         {"/usr/bin/touch ran | /bin/cat | /bin/cat | /bin/cat | /bin/cat"},
         true},
        {"first pipe fails", 4, {"/usr/bin/touch ran | /bin/cat | /bin/cat"}, false},
        {"pipe after a here-document fails",
         4,
         {"/usr/bin/touch ran << E | /bin/cat", "body", "E"},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> lines = c.lines;
        lines.insert(lines.end(), {"/usr/bin/printf 'still here\\n'", k_list_shell_fds});
        Launched r = run_limited(lines, dir, {{RLIMIT_NOFILE, c.limit}});
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err, "nautil: pipe failed\n");
        EXPECT_EQ(dir.exists("ran"), c.first_ran);
        std::vector<std::string> expected(c.lines.size(), "");
        expected.insert(expected.end(), {"still here\n", "0\n1\n2\n"});
        EXPECT_EQ(r.outputs, expected);
    }
}

TEST(Exhaustion, RedirectionThatFindsNoDescriptorSkipsItsCommandWithOne) {
    // With 4 descriptors the output file takes the last one, so the input
    // that follows it cannot be opened: a here-document fails with its
    // message, and its body is read to the delimiter and dropped, never run;
    // a file fails with its message. The command is not started and gives 1.
    struct {
        const char *name;
        std::vector<std::string> lines;
        std::string err;
        std::vector<std::string> outputs;
    } cases[] = {
        {"here-document",
         {"/bin/true", "/bin/cat << E > out", "/bin/touch ran", "E", "/usr/bin/printf '%s\\n' $?"},
         "nautil: here-document failed\n",
         {"", "", "", "", "1\n"}},
        {"input file",
         {"/bin/true", "/bin/cat < in > out", "/usr/bin/printf '%s\\n' $?"},
         "nautil: in: No such file or directory\n",
         {"", "", "1\n"}},
    };
    // On a pipe the shell reads the body on from where the reader would have
    // started; on a regular file it reads it from its buffer.
    for (bool from_file : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (from_file ? ", input from a file" : ", input from a pipe"));
            TempDir dir;
            dir.write("in", "data\n");
            Launched r = run_limited(c.lines, dir, {{RLIMIT_NOFILE, 4}}, 20000, from_file);
            ASSERT_FALSE(r.timed_out);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.outputs, c.outputs);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(dir.read("out"), "");
            EXPECT_FALSE(dir.exists("ran"));
        }
    }
}

TEST(Exhaustion, BodyBeyondTheFileSizeLimitFailsAndTheLinesAfterItRun) {
    // The shell reads the whole body and then cannot write it into its file:
    // the here-document fails, the shell is not ended by the signal of the
    // limit, and it reads on after the delimiter rather than taking the next
    // lines for the rest of the body.
    std::vector<std::string> lines = {"/bin/cat << END"};
    for (int i = 0; i < 200; ++i)
        lines.push_back("/usr/bin/touch ran" + std::to_string(i % 2));
    lines.insert(lines.end(), {"END", "/usr/bin/printf 'rc %s\\n' $?", "/usr/bin/printf after"});
    for (bool from_file : {false, true}) {
        SCOPED_TRACE(from_file ? "input from a file" : "input from a pipe");
        TempDir dir;
        Launched r = run_limited(lines, dir, {{RLIMIT_FSIZE, 1024}}, 20000, from_file);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err, "nautil: here-document failed\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output(), "rc 1\nafter");
        EXPECT_FALSE(dir.exists("ran0"));
        EXPECT_FALSE(dir.exists("ran1"));
    }
}

TEST(Exhaustion, CommandsThatCannotBeForkedAreSkippedWithAMessageAndGiveOne) {
    // As root the process limit is not enforced, so the shell runs as nobody
    // there; any other user already has more processes than the limit of 1.
    // The build may lie where nobody cannot reach it (a clone under /root),
    // so nobody runs a copy of the shell that it can reach.
    uid_t uid = 0;
    gid_t gid = 0;
    std::string shell = NAUTIL_BINARY;
    const ReachableShell reachable;
    if (geteuid() == 0) {
        passwd *nobody = getpwnam("nobody");
        if (nobody == nullptr)
            GTEST_SKIP() << "no user nobody to run the shell as, and root ignores RLIMIT_NPROC";
        if (reachable.path().empty())
            GTEST_SKIP() << "nobody cannot start the shell: " << reachable.reason();
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        shell = reachable.path();
    }
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    struct {
        const char *name;
        std::vector<std::string> lines;
        std::string err;
        int status; // a command that cannot be forked gives 1
    } cases[] = {
        {"a command", {"/usr/bin/printf a"}, k_fork_failed, 1},
        {"a pipeline",
         {"/usr/bin/printf b | /usr/bin/tr b c | /bin/cat"},
         k_fork_failed + k_fork_failed + k_fork_failed,
         1},
        {"after a command not found",
         {"nosuch", "/usr/bin/printf a"},
         "nosuch: command not found\n" + k_fork_failed,
         1},
        {"not found after one that cannot be forked",
         {"/usr/bin/printf a | nosuch"},
         k_fork_failed + "nosuch: command not found\n",
         127},
        // Off a terminal the shell reads a body itself, which needs no
        // process: the body is read to its delimiter, and only the command
        // cannot be forked.
        {"a here-document at end of input", {"/bin/cat << E"}, k_fork_failed, 1},
        {"a here-document", {"/bin/cat << nosuch2", "nosuch1", "nosuch2"}, k_fork_failed, 1},
    };
    for (bool from_file : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (from_file ? ", input from a file" : ", input from a pipe"));
            Launch setup;
            setup.argv = {shell};
            setup.input = joined(c.lines);
            setup.input_from_file = from_file;
            setup.env = basic_env();
            // LeakSanitizer needs a thread of its own at the end, which the limit
            // forbids too.
            if (k_sanitized)
                setup.env.push_back("ASAN_OPTIONS=detect_leaks=0");
            setup.cwd = dir.path();
            setup.limits = {{RLIMIT_NPROC, 1}};
            setup.uid = uid;
            setup.gid = gid;
            setup.timeout_ms = scaled_ms(20000);
            Launched r = launch(setup);
            ASSERT_FALSE(r.timed_out);
            if (r.status == 127 && r.err.find("nautil test driver") != std::string::npos)
                GTEST_SKIP() << "the shell cannot be started as nobody here: " << r.err;
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.output(), "");
            EXPECT_EQ(r.status, c.status);
        }
    }
}

TEST(Exhaustion, LineThatCannotBeNormalisedIsDroppedWithAMessageAndOne) {
    if (k_sanitized)
        GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
    TempDir dir;
    // The shell can still take and show the 2 MiB line within 8800 KiB of
    // address space; the normalised copy of it no longer fits. The
    // normaliser writes nothing itself, so the driver says so.
    constexpr rlim_t k_address_space = rlim_t{8800} * 1024;
    const std::string line = "/usr/bin/touch ran " + std::string(std::size_t{2} << 20, 'a');
    Launched r = run_limited({"/bin/true", line, "/usr/bin/printf '[%s]\\n' $?"}, dir,
                             {{RLIMIT_AS, k_address_space}});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "nautil: malloc failed\n");
    ASSERT_EQ(r.outputs.size(), 3u);
    EXPECT_EQ(r.outputs[2], "[1]\n");
    EXPECT_FALSE(dir.exists("ran"));
    EXPECT_EQ(r.status, 0);
}

TEST(Exhaustion, MegabyteLineRunsAndAnOverlongArgumentFailsInTheChild) {
    TempDir dir;
    // About a megabyte of words: within what one program may be given.
    std::string words;
    std::string printed;
    for (int i = 0; words.size() < (1u << 20); ++i) {
        std::string word = "w" + std::to_string(i) + std::string(90, 'x');
        words += " " + word;
        printed += word + "\n";
    }
    // One word of a quarter megabyte: more than execve takes in one
    // argument, so the program cannot start; the child says so and the shell
    // goes on.
    std::string huge = "'" + std::string(1u << 18, 'y') + "'";
    Launched r = run_limited({"/usr/bin/printf '%s\\n'" + words, "/usr/bin/printf '%s'" + huge,
                              "/usr/bin/printf 'after\\n'"},
                             dir, {}, 60000);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    ASSERT_EQ(r.outputs.size(), 3u);
    EXPECT_EQ(r.outputs[0].size(), printed.size());
    EXPECT_TRUE(r.outputs[0] == printed);
    EXPECT_EQ(r.outputs[1], "");
    EXPECT_EQ(r.outputs[2], "after\n");
    EXPECT_TRUE(r.err.starts_with("nautil: /usr/bin/printf: ")) << r.err.substr(0, 200);
    EXPECT_EQ(r.status, 0);
}

TEST(Exhaustion, TwoThousandCommandPipelineCompletes) {
    TempDir dir;
    std::string line = "/usr/bin/printf 'through\\n'";
    for (int i = 1; i < 2000; ++i)
        line += i % 2 ? " | /bin/cat" : "|/bin/cat";
    Launched r = run_limited({line, k_list_shell_fds}, dir, {}, 120000);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.outputs, (std::vector<std::string>{"through\n", "0\n1\n2\n"}));
}

} // namespace
} // namespace nautil_test
