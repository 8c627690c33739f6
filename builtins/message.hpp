#pragma once

#include <cstddef>

// For the builtin routines only: a message or a line of output made of
// several texts goes out in one write, so that it never comes apart among the
// output of other processes.

extern "C" {

// The count texts, one after the other, in one write to fd.
void tov_say(int fd, const char *const *texts, std::size_t count);
}
