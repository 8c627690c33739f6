#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "launch.hpp"
#include "session.hpp"
#include "support/driver.hpp"
#include "support/spawn.hpp"
#include "support/temp_dir.hpp"

// The here-document reader killed at every step of its life, one step per
// run: the test traces the reader and kills it at its n-th system call
// entry or exit, for every n, from its first step after the fork to its
// exit. Between two system calls the reader changes nothing that the shell
// can see but the shared page, so these runs cover every moment it can die
// at: while it takes a line, half-way through one, while it waits for more,
// when it hands the input back, marks the page, writes the body and ends.
// In no run may a body line run as a command, and every line after the body
// runs once; the here-document either works or fails with its one message.

namespace nautil_test {
namespace {

constexpr char k_failed[] = "nautil: here-document failed\n";
constexpr char k_body[] = "/usr/bin/touch PWNED1\nzzEND\n/usr/bin/touch PWNED2\n";
constexpr char k_after[] = "/bin/echo rc $? >> log\n/bin/echo a1 >> log\n/bin/echo a2 >> log\n";

// The input of a run. A pipe or a socket holds first from the start and gets
// rest when the reader first waits for more, half-way through "zzEND" (or
// once the reader is dead, if it dies before); a file holds both.
struct Script {
    std::string first;
    std::string rest;
};

struct Feeding {
    const char *name;
    Input input;
};

constexpr Feeding k_feedings[] = {
    {"file", Input::file}, {"pipe", Input::pipe}, {"socket", Input::socket}};

Script script_for(Input input) {
    const std::string all = "/bin/cat << END > out\n" + std::string(k_body) + "END\n" + k_after;
    if (input == Input::file)
        return {all, ""};
    const std::size_t cut = all.find("zz") + 2;
    return {all.substr(0, cut), all.substr(cut)};
}

bool write_all(int fd, const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Waits for a state change of pid (a child or a tracee); false at the
// deadline.
bool wait_change(pid_t pid, int *status, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const pid_t got = waitpid(pid, status, WNOHANG | __WALL);
        if (got == pid)
            return true;
        if (got == -1 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

bool is_wait_for_input(pid_t tracee) {
    __ptrace_syscall_info info = {};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, tracee, sizeof(info), &info) <= 0)
        return false;
    return info.op == PTRACE_SYSCALL_INFO_ENTRY &&
           (info.entry.nr == SYS_poll || info.entry.nr == SYS_ppoll);
}

struct Stepped {
    int steps = 0;         // the reader's system call stops before its end or its kill
    bool killed = false;   // it was killed at step kill_at
    int shell_status = -1; // the shell's exit status, as status_of gives it
    bool traced = false;   // the reader was found and traced
};

// Runs the shell on the script in dir, the reader killed at its step
// kill_at (0: right after the fork), or never when it has fewer steps.
Stepped run_stepped(const TempDir &dir, Input input, int kill_at) {
    Stepped result;
    const Script script = script_for(input);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(10000));
    int in[2] = {-1, -1};
    if (input == Input::file) {
        dir.write("input", script.first);
        in[0] = open(dir.file("input").c_str(), O_RDONLY | O_CLOEXEC);
    } else if (input == Input::socket) {
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in);
    } else {
        pipe2(in, O_CLOEXEC);
    }
    const int out = open(dir.file("stdout").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const int err = open(dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (in[0] == -1 || out == -1 || err == -1 || (in[1] != -1 && !write_all(in[1], script.first)))
        return result;
    bool rest_sent = input == Input::file;
    auto send_rest = [&] {
        if (rest_sent)
            return;
        rest_sent = true;
        (void)write_all(in[1], script.rest);
        if (input == Input::socket)
            shutdown(in[1], SHUT_WR);
        close(in[1]);
        in[1] = -1;
    };
    std::vector<std::string> env = with_sanitizer_options(basic_env());
    // LeakSanitizer stops the process with ptrace at its end, which a reader
    // that this test traces cannot allow.
    for (std::string &entry : env)
        if (entry.starts_with("ASAN_OPTIONS="))
            entry.replace(entry.find("detect_leaks=1"), 14, "detect_leaks=0");
    CStrings args(shell_command(false));
    CStrings envp(env);
    const pid_t shell = fork();
    if (shell == 0) {
        dup2(in[0], 0);
        dup2(out, 1);
        dup2(err, 2);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        exec_child(dir.path().c_str(), args.get(), envp.get());
    }
    close(in[0]);
    close(out);
    close(err);
    int status = 0;
    pid_t reader = 0;
    // The shell runs traced until it forks the reader, which the trace then
    // takes on, stopped; the shell goes on untraced.
    if (wait_change(shell, &status, deadline) && WIFSTOPPED(status)) {
        ptrace(PTRACE_SETOPTIONS, shell, nullptr,
               PTRACE_O_TRACEFORK | PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
        ptrace(PTRACE_CONT, shell, nullptr, nullptr);
        while (wait_change(shell, &status, deadline) && WIFSTOPPED(status)) {
            if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_FORK << 8))) {
                unsigned long child = 0;
                ptrace(PTRACE_GETEVENTMSG, shell, nullptr, &child);
                reader = static_cast<pid_t>(child);
                ptrace(PTRACE_DETACH, shell, nullptr, nullptr);
                break;
            }
            const int sig = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
            ptrace(PTRACE_CONT, shell, nullptr, reinterpret_cast<void *>(static_cast<long>(sig)));
        }
    }
    if (reader > 0 && wait_change(reader, &status, deadline) && WIFSTOPPED(status)) {
        result.traced = true;
        int pass = 0;
        for (;;) {
            if (result.steps == kill_at) {
                kill(reader, SIGKILL);
                result.killed = true;
                while (wait_change(reader, &status, deadline) && WIFSTOPPED(status)) {
                }
                break;
            }
            ptrace(PTRACE_SYSCALL, reader, nullptr,
                   reinterpret_cast<void *>(static_cast<long>(pass)));
            if (!wait_change(reader, &status, deadline) || !WIFSTOPPED(status))
                break;
            pass = 0;
            if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
                ++result.steps;
                if (is_wait_for_input(reader))
                    send_rest();
            } else {
                pass = WSTOPSIG(status);
            }
        }
    }
    send_rest();
    if (wait_change(shell, &status, deadline) && (WIFEXITED(status) || WIFSIGNALED(status))) {
        result.shell_status = status_of(status);
    } else {
        kill(shell, SIGKILL);
        waitpid(shell, nullptr, 0);
    }
    if (in[1] != -1)
        close(in[1]);
    return result;
}

TEST(ReaderSteps, KilledAtEveryStepNoBodyLineRunsAndEveryLineAfterItRunsOnce) {
    for (const Feeding &feeding : k_feedings) {
        SCOPED_TRACE(feeding.name);
        int steps = 0;
        {
            TempDir dir;
            Stepped whole = run_stepped(dir, feeding.input, INT_MAX);
            ASSERT_TRUE(whole.traced);
            ASSERT_FALSE(whole.killed);
            ASSERT_EQ(whole.shell_status, 0) << dir.read("stderr");
            EXPECT_EQ(dir.read("stderr"), "");
            EXPECT_EQ(dir.read("out"), k_body);
            EXPECT_EQ(dir.read("log"), "rc 0\na1\na2\n");
            steps = whole.steps;
        }
        // Taking four lines, waiting and handing over take more calls than
        // this; fewer would mean that the trace lost the reader.
        ASSERT_GE(steps, 10);
        for (int kill_at = 0; kill_at < steps; ++kill_at) {
            SCOPED_TRACE("killed at step " + std::to_string(kill_at) + " of " +
                         std::to_string(steps));
            TempDir dir;
            Stepped run = run_stepped(dir, feeding.input, kill_at);
            ASSERT_TRUE(run.traced);
            ASSERT_TRUE(run.killed);
            EXPECT_EQ(run.shell_status, 0);
            EXPECT_FALSE(dir.exists("PWNED1"));
            EXPECT_FALSE(dir.exists("PWNED2"));
            // Even a reader killed after it wrote the whole body failed:
            // only its own exit says that the body is whole.
            EXPECT_EQ(dir.read("stderr"), k_failed);
            EXPECT_EQ(dir.read("out"), "");
            EXPECT_EQ(dir.read("log"), "rc 1\na1\na2\n") << dir.read("stdout");
            if (HasFailure())
                return;
        }
    }
}

} // namespace
} // namespace nautil_test
