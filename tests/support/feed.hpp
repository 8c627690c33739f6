#pragma once

#include <string>
#include <vector>

#include "support/program.hpp"

// The kinds of standard input the shell reads in ways of their own, and a
// way to run a program on each. Off a terminal the shell reads a regular
// file in blocks, a pipe by copying what waits in it with tee(2) and a stream
// socket by peeking, and it must never take a byte after its line from
// either, so most input tests run on all of them.
namespace nautil_test {

enum class Feed {
    file,      // a regular file, open from its start
    pipe,      // a pipe written as fast as the program reads it
    socket,    // one end of a stream socket pair
    slow_pipe, // a pipe written one line at a time, with a pause after each
};

inline constexpr Feed k_all_feeds[] = {Feed::file, Feed::pipe, Feed::socket, Feed::slow_pipe};

const char *feed_name(Feed feed);

// Runs program with input on its standard input as feed says; program.input
// and program.before_exec are set here.
Finished run_fed(Program program, const std::string &input, Feed feed);

// Runs program with its standard input a pipe that gets pieces, one write
// each, with a pause of pause_ms after each, then its end.
Finished run_in_pieces(Program program, const std::vector<std::string> &pieces, int pause_ms);

// The pieces the slow pipe writes: one line each, newline included, but a
// run of the same line in one piece, so that thousands of lines that only
// fill the input arrive at once.
std::vector<std::string> line_pieces(const std::string &input);

} // namespace nautil_test
