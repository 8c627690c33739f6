#pragma once

#include <functional>
#include <string>
#include <vector>

// Runs a program to its end: standard input fed from a string, standard
// output and standard error captured, and its whole process group killed at
// a timeout. The process driver, the reliability launcher and the runner of
// the documentation's tools all start their programs through it.
namespace nautil_test {

struct Program {
    std::vector<std::string> argv; // argv[0] is looked up through PATH when it holds no slash
    std::vector<std::string> env;  // the program's whole environment ("NAME=value" entries)
    std::string cwd;               // working directory; empty means the test's own
    std::string input;             // bytes on standard input
    int timeout_ms = 20000;        // the process group is killed after this long
    // Run in the child just before it starts the program, e.g. to set limits
    // or change user; only async-signal-safe calls, since the test may run
    // several threads. Empty: nothing.
    std::function<void()> before_exec;
    // Leave SIGPIPE ignored in the test process afterwards rather than put
    // back what it was: when several runs go at once, putting it back races.
    bool keep_sigpipe_ignored = false;
};

struct Finished {
    std::string out; // standard output as written
    std::string err; // standard error as written
    int status = -1; // exit status, 128 + signal number, or -1 when it could not be started
    int signal = 0;  // the signal that ended the program, 0 when it exited
    bool timed_out = false;
};

// Runs it and waits for it. Once the program has ended, its output is still
// read for a short while, for what a leftover child of it may write; then the
// group is killed.
Finished run_program(const Program &program);

} // namespace nautil_test
