#pragma once

#include <string>
#include <vector>

// What the two drivers share to start a program the same way.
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

} // namespace nautil_test
