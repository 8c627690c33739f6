#pragma once

#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

#include "support/driver.hpp"

// Starts a shell binary the way the process driver does, with what the
// reliability tests add: any binary (the allocation-failure build among
// them), resource limits and a user to run as, both set in the child just
// before it starts the program. Safe to call from several threads at once.

namespace nautil_test {

struct Limit {
    int resource; // RLIMIT_NOFILE, RLIMIT_NPROC, ...
    rlim_t value; // soft and hard limit
};

struct Launch {
    std::vector<std::string> argv; // empty: the built nautil
    std::string input;
    // Standard input is a regular file that holds input, rather than a pipe.
    bool input_from_file = false;
    std::vector<std::string> env;
    std::string cwd; // must exist; empty means the test's own
    std::vector<Limit> limits;
    uid_t uid = 0; // when not 0, run as this user (and gid), which the test must be allowed to
    gid_t gid = 0;
    int timeout_ms = 20000;
};

// Result's signal is the one that ended the shell, 0 when it exited.
using Launched = Result;

// Runs it and waits for it; outputs are split per input line as run_shell
// does. The whole process group is killed at the timeout.
Launched launch(const Launch &setup);

// True when the test runs in the sanitizer build, whose shells are slower and
// check themselves for leaks at their end.
constexpr bool k_sanitized =
#ifdef NAUTIL_TEST_SANITIZED
    true;
#else
    false;
#endif

// Time limits that hold in both builds.
int scaled_ms(int plain_ms);

// The environment a sanitized shell needs on top of env: reports that end the
// process with a status of its own, so that a leak or an error is never
// mistaken for an ordinary exit.
std::vector<std::string> with_sanitizer_options(std::vector<std::string> env);

// The exit status a sanitizer report gives under with_sanitizer_options.
constexpr int k_sanitizer_status = 86;

// True when text holds a report of AddressSanitizer, LeakSanitizer or
// UndefinedBehaviorSanitizer.
bool has_sanitizer_report(const std::string &text);

} // namespace nautil_test
