#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/capture.hpp"
#include "support/driver.hpp"
#include "support/program.hpp"
#include "support/spawn.hpp"
#include "support/temp_dir.hpp"

// A builtin's output that cannot be written, through the running shell: the
// builtin says why and gives 1, alone on its line (in the shell, which goes
// on) and in a pipeline's child; output that must wait for room arrives
// whole.

namespace nautil_test {
namespace {

// The line after each case: the status it left, and where the shell stands,
// on standard error, which still works.
constexpr char k_report[] = "\n/bin/sh -c 'echo $0 $(/bin/pwd) >&2' $?";

enum class Mode { input, text, file };

const char *mode_name(Mode mode) {
    switch (mode) {
    case Mode::input:
        return "standard input";
    case Mode::text:
        return "-c";
    case Mode::file:
        return "FILE";
    }
    return "?";
}

// nautil running text as mode says, in dir, with before_exec run in its
// process before it starts (to give it its standard output); prefix, when
// given, is a /bin/sh command that then starts the shell with exec "$@".
Finished run_as(Mode mode, const std::string &text, const TempDir &dir,
                const std::function<void()> &before_exec, const std::string &prefix = "",
                const std::vector<std::string> &env = basic_env()) {
    Program program;
    if (!prefix.empty())
        program.argv = {"/bin/sh", "-c", prefix + "; exec \"$@\"", "sh"};
    for (const std::string &word : shell_command(true))
        program.argv.push_back(word);
    if (mode == Mode::text) {
        program.argv.push_back("-c");
        program.argv.push_back(text);
    } else if (mode == Mode::file) {
        dir.write("script", text + "\n");
        program.argv.push_back(dir.file("script"));
    } else {
        program.input = text + "\n";
    }
    program.env = env;
    program.cwd = dir.path();
    program.before_exec = before_exec;
    return run_program(program);
}

// Standard output on /dev/full, which takes no byte: ENOSPC for every write.
void onto_full_device() {
    const int fd = open("/dev/full", O_WRONLY);
    if (fd > 1) {
        dup2(fd, 1);
        close(fd);
    }
}

// Standard output on a pipe whose reader is already gone.
void onto_closed_pipe() {
    int ends[2];
    if (pipe(ends) != 0)
        return;
    close(ends[0]);
    dup2(ends[1], 1);
    close(ends[1]);
}

struct WriteCase {
    const char *name;
    std::string lines;
    std::string err; // before the report
    std::string report;
};

TEST(BuiltinOutputShell, WriteToAFullDeviceSaysWhyAndGivesOne) {
    TempDir dir;
    const std::string here = " " + dir.path() + "\n";
    const std::string full = ": write error: No space left on device\n";
    const WriteCase cases[] = {
        {"echo", "echo important-data", "nautil: echo" + full, "1" + here},
        {"echo -e", "echo -e 'a\\tb'", "nautil: echo" + full, "1" + here},
        {"pwd", "pwd", "nautil: pwd" + full, "1" + here},
        {"export", "export", "nautil: export" + full, "1" + here},
        {"cd - moves all the same", "cd /\ncd -", "nautil: cd" + full, "1" + here},
        {"echo in a pipeline's child", "/bin/true | echo x", "nautil: echo" + full, "1" + here},
        {"pwd in a pipeline's child", "/bin/true | pwd", "nautil: pwd" + full, "1" + here},
        {"what writes nothing", "echo -n\nexport A=1", "", "0" + here},
    };
    for (Mode mode : {Mode::input, Mode::text, Mode::file}) {
        SCOPED_TRACE(mode_name(mode));
        for (const WriteCase &c : cases) {
            SCOPED_TRACE(c.name);
            const Finished done = run_as(mode, c.lines + k_report, dir, onto_full_device);
            EXPECT_EQ(done.err, c.err + c.report);
            EXPECT_EQ(done.status, 0);
        }
    }
}

// The shell ignores SIGPIPE for itself: a builtin alone on its line gets
// EPIPE, says so and gives 1. In a pipeline's child it ends by SIGPIPE, as a
// program would, unless the shell was started with SIGPIPE ignored.
TEST(BuiltinOutputShell, WriteToAGoneReaderFailsWithEpipeOrEndsTheChild) {
    TempDir dir;
    const std::string here = " " + dir.path() + "\n";
    const std::string broken = "nautil: echo: write error: Broken pipe\n";
    struct Case {
        const char *name;
        std::string prefix;
        std::string lines;
        std::string err;
    };
    const Case cases[] = {
        {"alone", ":", "echo x", broken + "1" + here},
        {"alone, SIGPIPE ignored", "trap '' PIPE", "echo x", broken + "1" + here},
        {"in a pipeline's child", ":", "/bin/true | echo x", "141" + here},
        {"in a pipeline's child, SIGPIPE ignored", "trap '' PIPE", "/bin/true | echo x",
         broken + "1" + here},
    };
    for (Mode mode : {Mode::text, Mode::file}) {
        SCOPED_TRACE(mode_name(mode));
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const Finished done = run_as(mode, c.lines + k_report, dir, onto_closed_pipe, c.prefix);
            EXPECT_EQ(done.err, c.err);
            EXPECT_EQ(done.status, 0);
        }
    }
}

// Standard output a non-blocking pipe that is full when the shell starts and
// is read only a while later: the builtin waits for room, and every byte of
// its output comes after what filled the pipe.
TEST(BuiltinOutputShell, FullNonBlockingOutputIsWaitedForAndArrivesWhole) {
    TempDir dir;
    const std::string big(100000, 'x');
    std::vector<std::string> env = basic_env();
    env.push_back("BIG=" + big);
    for (Mode mode : {Mode::text, Mode::file}) {
        SCOPED_TRACE(mode_name(mode));
        for (const char *lines : {"echo $BIG", "/bin/true | echo $BIG"}) {
            SCOPED_TRACE(lines);
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
            std::size_t filled = 0;
            for (char block[4096] = {}; write(ends[1], block, sizeof block) > 0;)
                filled += sizeof block;
            ASSERT_EQ(errno, EAGAIN);
            std::string got;
            std::thread reader([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                fcntl(ends[0], F_SETFL, 0);
                got = read_to_end(ends[0]);
            });
            const int out = ends[1];
            const Finished done = run_as(
                mode, std::string(lines) + k_report, dir, [out] { dup2(out, 1); }, "", env);
            close(ends[1]);
            reader.join();
            close(ends[0]);
            EXPECT_EQ(done.err, "0 " + dir.path() + "\n");
            EXPECT_EQ(done.status, 0);
            ASSERT_EQ(got.size(), filled + big.size() + 1);
            EXPECT_EQ(got.substr(filled), big + "\n");
        }
    }
}

} // namespace
} // namespace nautil_test
