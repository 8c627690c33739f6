#pragma once

#include <string>
#include <vector>

#include "support/feed.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"

// Process driver: starts the built nautil with a given environment, working
// directory and standard input, and captures standard output, standard error
// and the exit status, with a timeout.
//
// On a non-terminal Readline writes the prompt and then echoes each line it
// reads (followed by a newline) to standard output, and writes the prompt once
// more at end of input. A here-document reader does the same with "> ". The
// echo shows a tab as spaces up to the next tab stop, another control byte
// as "^" and a letter ("^?" for DEL) and every other byte as it is; the
// command still gets the byte. The driver knows the prompt (the
// working directory followed by "$ ") and the lines it sent, and takes those
// echoes out, so that a test states only what each line itself wrote.

namespace nautil_test {

// Inside a TEST body the name Run means gtest's Test::Run; write nautil_test::Run.
// Under valgrind the shell's environment gains valgrind's own variables, and
// a failing execve in a child ends that child with valgrind's message; tests
// that depend on either set use_wrapper to false.
struct Run {
    std::string input;            // bytes on standard input, usually lines ended by "\n"
    std::vector<std::string> env; // the shell's whole environment ("NAME=value" entries)
    std::string cwd;              // working directory; empty means the test's own
    int timeout_ms = 20000;       // the shell is killed after this long (times timeout_scale())
    bool use_wrapper = true;      // prefix NAUTIL_TEST_WRAPPER (e.g. valgrind) when set
    // How input reaches standard input: a pipe the driver writes it into, or
    // a file, a stream socket or a pipe written line by line (support/feed.hpp).
    Feed feed = Feed::pipe;
    // For a session that moves with cd: the directory that the prompt of each
    // line shows, in order, then the one of the prompt at end of input. Lines
    // past the end of it show cwd.
    std::vector<std::string> dirs;
};

// out, err, status (exit status, or 128 + signal number), signal, timed_out.
struct Result : Finished {
    std::vector<std::string> outputs; // standard output after each input line, echoes removed
    std::string output() const;       // all of outputs, joined
};

// A PATH entry that finds the usual programs (/usr/bin and /bin).
std::vector<std::string> basic_env();

// Runs nautil as Run says and waits for it.
Result run_shell(const Run &run);

// The prompt nautil shows in cwd (empty: the test's own directory): its real
// path, as getcwd gives it, followed by "$ ".
std::string prompt_for(const std::string &cwd);

// The lines of an input as Readline reads them: split at "\n", with a last
// unterminated piece counted as a line.
std::vector<std::string> input_lines(const std::string &input);

// Splits the shell's standard output into what each input line wrote, taking
// out the echo of each line (prompt + line + "\n", or "> " + line + "\n" for a
// here-document body line, tabs shown as spaces, control bytes as "^X", or the scrolled form
// Readline gives a line too wide for its 80 columns) and the prompt written
// at end of input. One entry per line; when an echo is not found, everything
// from there on stays in the output of the line before it and the later
// entries are empty.
std::vector<std::string> split_outputs(const std::string &out, const std::string &prompt,
                                       const std::vector<std::string> &lines);
// The same with the prompt of each line in turn, and last the one written at
// end of input: lines.size() + 1 of them.
std::vector<std::string> split_outputs(const std::string &out,
                                       const std::vector<std::string> &prompts,
                                       const std::vector<std::string> &lines);

// Time limits are multiplied by this when NAUTIL_TEST_WRAPPER slows the shell.
int timeout_scale();

// Shorthand: the given lines, each ended by "\n", with basic_env() and cwd.
Result run_lines(const std::vector<std::string> &lines, const std::string &cwd = "");

// Descriptors above 2 that this process holds, as read from /proc/self/fd.
std::vector<int> open_descriptors();

// Descriptors above 2 that process pid holds, sorted, as read from
// /proc/<pid>/fd; {-1} when they cannot be read.
std::vector<int> descriptors_of(pid_t pid);

} // namespace nautil_test
