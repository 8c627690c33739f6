/*
 * Covers both sides of starting a program: what the child does between fork and exec, and how the
 * parent reads the outcome. Work that allocates, such as building the word list and the pointer
 * array, belongs before the fork, because exec_child runs on raw pointers alone. That function
 * either becomes the new program or exits with 127. The parent drains output with read_available,
 * turns a deadline into a wait time with ms_until and folds the wait status into one number with
 * status_of.
 */
#include "support/spawn.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace nautil_test {

CStrings::CStrings(const std::vector<std::string> &texts) : texts_(texts) {
    // The pointers lead into the strings of texts_, the object's own copy, so they hold only as
    // long as that vector and its strings stay unchanged.
    for (std::string &text : texts_)
        pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
}

bool wrapper_active(bool use_wrapper) {
    const char *wrapper = std::getenv("NAUTIL_TEST_WRAPPER");
    return use_wrapper && wrapper != nullptr && wrapper[0] != '\0';
}

std::vector<std::string> shell_command(bool use_wrapper) {
    std::vector<std::string> words;
    if (wrapper_active(use_wrapper)) {
        std::string wrapper = std::getenv("NAUTIL_TEST_WRAPPER");
        std::size_t start = 0;
        while (start < wrapper.size()) {
            std::size_t end = wrapper.find(' ', start);
            if (end == std::string::npos)
                end = wrapper.size();
            // Repeated spaces add no empty word: in "a  b" the second round has start 2 and end 2,
            // so nothing is pushed.
            if (end > start)
                words.push_back(wrapper.substr(start, end - start));
            start = end + 1;
        }
    }
    words.push_back(NAUTIL_BINARY);
    return words;
}

int status_of(int wait_status) {
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    // A process ended by signal 9 gives 137, the same number as a plain exit with 137.
    if (WIFSIGNALED(wait_status))
        return 128 + WTERMSIG(wait_status);
    return -1;
}

int ms_until(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Clamping before narrowing keeps a distant deadline at INT_MAX. The cast drops fractions, so
    // 0.9 ms left already counts as 0.
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

bool read_available(int fd, std::string &sink) {
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            sink.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes is end of file and gives false; errno is looked at only after a failed
        // read, since success does not set it.
        return got < 0 && errno == EAGAIN;
    }
}

namespace {

// Only async-signal-safe calls from here on: the child of a fork.
void report(const char *what, const char *name) {
    const char *parts[] = {"nautil test driver: ", what, " ", name, "\n"};
    for (const char *part : parts)
        if (write(2, part, std::strlen(part)) < 0)
            return;
}

} // namespace

void exec_child(const char *cwd, char **argv, char **envp) {
    // The test process may ignore or block signals (SIGPIPE among them);
    // ignored signals survive execve, so the shell would inherit them.
    for (int sig = 1; sig < NSIG; ++sig)
        signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    // Unblocking comes after the reset, so a signal held back until now meets its default action
    // and not a handler inherited from the test process.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (cwd[0] != '\0' && chdir(cwd) != 0) {
        report("cannot enter", cwd);
        // Unlike exit, _exit runs no atexit handlers and flushes no stdio buffers, both of which
        // are copies of the parent's.
        _exit(127);
    }
    close_range(3, ~0U, 0);
    if (std::strchr(argv[0], '/') != nullptr)
        execve(argv[0], argv, envp);
    else
        execvpe(argv[0], argv, envp);
    // Reached only when the exec call failed, since a successful one does not return.
    report("cannot start", argv[0]);
    _exit(127);
}

} // namespace nautil_test
