#pragma once

#include "input/take/line.hpp"

// Taking whole lines (input/take/take.cpp), whatever the source.

// The source, chosen once from what fd is; a script's lines are never a
// terminal's, whatever fd is.
[[nodiscard]] t_source tov_take_setup(int fd, bool script);
[[nodiscard]] t_source tov_take_source(void);
void tov_take_hand_over(void);
// After a line that did not come: what became of it, told once.
[[nodiscard]] t_dropped tov_take_dropped(void);
// The errno of the read that failed.
[[nodiscard]] int tov_take_error(void);
// Whether the line last taken (or dropped) in a body was the delimiter.
[[nodiscard]] bool tov_take_at_stop(void);
// A new line is asked for: nothing has become of it yet.
void tov_take_forget_dropped(void);

// The next whole line of a non-terminal input: t_take::line with its bytes
// in line, t_take::end, t_take::dropped for a line dropped whole (interrupted,
// broken or lost), t_take::failed, or t_take::later when wait is false and no
// whole line waits (the bytes taken so far stay in line for the next call).
[[nodiscard]] t_take tov_input_take(t_input_line *line, bool wait);

// Whether the file holds no byte after what the shell has used.
[[nodiscard]] bool tov_seekable_at_end(void);
