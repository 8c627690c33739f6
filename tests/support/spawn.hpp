#pragma once

#include <chrono>
#include <string>
#include <vector>

// What the drivers share to start a program the same way and to follow it.
namespace nautil_test {

// A NULL-ended array of C strings over texts that outlive it, built before a
// fork so that the child only has to hand it to execve.
class CStrings {
  public:
    explicit CStrings(const std::vector<std::string> &texts);
    char **get() {
        return pointers_.data();
    }

  private:
    std::vector<std::string> texts_;
    std::vector<char *> pointers_;
};

// The words that start nautil: the built binary, under the command of
// NAUTIL_TEST_WRAPPER (split at spaces) when use_wrapper is true and it is set.
std::vector<std::string> shell_command(bool use_wrapper);

// True when shell_command(use_wrapper) holds a wrapper.
bool wrapper_active(bool use_wrapper);

// In a freshly forked child: put every signal back to its default action with
// nothing blocked, enter cwd (unless empty), close every descriptor above 2 and
// start argv with exactly envp; argv[0] is looked up through the test's PATH
// when it holds no slash. Never returns; status 127 when it cannot go on.
[[noreturn]] void exec_child(const char *cwd, char **argv, char **envp);

// The exit status waitpid reported, or 128 + the number of the signal that
// ended the process; -1 for anything else.
int status_of(int wait_status);

// Milliseconds from now until deadline, 0 once it has passed.
int ms_until(std::chrono::steady_clock::time_point deadline);

// Reads what the non-blocking fd holds now into sink. False at end of file or
// on an error other than EAGAIN; fd stays open either way.
bool read_available(int fd, std::string &sink);

} // namespace nautil_test
