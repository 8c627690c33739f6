#pragma once

#include <string>
#include <vector>

#include "support/program.hpp"

// Runs the tools that the documentation checks need (groff, cmake, dpkg,
// lintian) and captures what they write.
namespace nautil_test {

struct Command {
    std::vector<std::string> argv; // argv[0] is looked up through PATH when it holds no slash
    std::string cwd;               // empty: the test's own
    std::string input;             // bytes on standard input
    std::vector<std::string> env;  // NAME=value entries set over the test's environment
    int timeout_ms = 120000;       // the command is killed after this long
};

// out, err, status (exit status, 128 + signal number, or -1 when it could not
// start), signal and timed_out.
using CommandResult = Finished;

// Runs the command with the test's own environment and waits for it.
CommandResult run_command(const Command &command);
// The same for argv alone, in the test's directory with no input.
CommandResult run_command(const std::vector<std::string> &argv);

// The full path of a program found through PATH; empty when there is none.
std::string find_program(const std::string &name);

// All bytes of a file; empty when it cannot be read.
std::string read_file(const std::string &path);

// Whether path names a regular file, through any symbolic links.
bool is_file(const std::string &path);

// An installed nautil given the line `echo installed` on standard input: its
// output then holds "\ninstalled\n" after the prompt's echo.
CommandResult run_installed(const std::string &program);

} // namespace nautil_test
