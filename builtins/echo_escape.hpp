#pragma once

#include <cstddef>

extern "C" {

// The escape whose letter stands at text[*at] (just past its backslash), into
// out; *at steps past it. The count of bytes made, at most ten ("\U" with
// eight digits written back); *stop is set by "\c", after which nothing more
// is written.
std::size_t tov_echo_escape(const char *text, std::size_t *at, char *out, bool *stop);
}
