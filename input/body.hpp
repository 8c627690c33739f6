#pragma once

#include <cstddef>

// The face the here-documents call: the lines of a body, read as the
// command lines are, and the delimiter line known as one as it comes.

// What the next line of a body is.
enum class t_body_line {
    line,      // a line of the body, the caller's heap text
    stop,      // the delimiter line
    lost_stop, // the delimiter line, which could not be held for want of memory
    lost,      // a line of the body that could not be held: the body is not whole
    end,       // the input ended, or cannot be read, before the delimiter
};

// 1 when a body's lines are typed at a terminal, where a reader child reads
// them with Readline; 0 when the shell reads them itself.
[[nodiscard]] int tov_body_at_terminal(void);
// Before the shell reads a body itself: the input handed over, as before a
// command, so that the body is read from the input as it stands now. 1 when
// the lines are standard input's, 0 when they are a script's.
[[nodiscard]] int tov_body_start(void);
// The next line of the body that ends at stop[0, len), read with prompt. Off
// a terminal every line is compared with stop as it comes, also one that an
// interrupt caught or that cannot be held, and no line that is stop, NUL
// bytes left out, is ever dropped as half read. *line is set for
// t_body_line::line only.
[[nodiscard]] t_body_line tov_body_line(const char *prompt, const char *stop, std::size_t len,
                                        char **line);
