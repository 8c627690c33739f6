#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "input/take/sources.hpp"
#include "input/take/take.hpp"

// Whole lines off a non-terminal input, from whichever source it is, by one
// rule for every line that goes wrong: a line that an interrupt caught half
// read, that lost a byte or that cannot be held is read to its newline and
// dropped whole; in a body, no delimiter line is ever so dropped.

namespace {

struct t_taking {
    t_source source;
    int fd;            // where the lines come from
    t_dropped dropped; // what became of the last line given to no one
    bool failed;       // a read failed: the input ends
    int error;         // the errno of that read
    bool at_stop;      // the line last taken or dropped was the delimiter
};

t_taking g_taking = {};

[[nodiscard]] t_take source_take(t_input_line *line, bool wait) {
    if (g_taking.source == t_source::seekable)
        return tov_seekable_take(line);
    return tov_stream_take(line, wait);
}

// A line given to no one: its reason noted, its bytes freed.
[[nodiscard]] t_take drop(t_input_line *line, t_dropped why) {
    tov_line_reset(line);
    g_taking.dropped = why;
    return t_take::dropped;
}

} // namespace

t_source tov_take_setup(int fd, bool script) {
    g_taking.fd = fd;
    if (!script && isatty(fd) != 0)
        return g_taking.source = t_source::terminal;
    struct stat status = {};
    const mode_t kind = fstat(fd, &status) == 0 ? status.st_mode & S_IFMT : 0;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at != -1 && S_ISREG(kind)) {
        tov_seekable_setup(fd, at);
        return g_taking.source = t_source::seekable;
    }
    tov_stream_setup(fd, kind);
    return g_taking.source = t_source::stream;
}

t_source tov_take_source(void) {
    return g_taking.source;
}

void tov_take_hand_over(void) {
    if (g_taking.source == t_source::seekable)
        tov_seekable_hand_over();
    else if (g_taking.source == t_source::stream)
        tov_stream_hand_over();
}

t_dropped tov_take_dropped(void) {
    const t_dropped why = g_taking.dropped;
    g_taking.dropped = t_dropped::none;
    return why;
}

void tov_take_forget_dropped(void) {
    g_taking.dropped = t_dropped::none;
}

int tov_take_error(void) {
    return g_taking.error;
}

bool tov_take_at_stop(void) {
    return g_taking.at_stop;
}

t_take tov_input_take(t_input_line *line, bool wait) {
    if (g_taking.failed)
        return drop(line, t_dropped::read_failed);
    g_taking.at_stop = false;
    g_taking.dropped = t_dropped::none;
    for (;;) {
        const t_take got = source_take(line, wait);
        if (got == t_take::later) {
            if (!wait)
                return got;
            tov_input_wait(g_taking.fd);
            continue;
        }
        // A read that fails ends the input; a line it broke off is no line.
        if (got == t_take::failed) {
            g_taking.failed = true;
            g_taking.error = errno;
            tov_line_spill(line->bytes, line->len);
            return drop(line, t_dropped::read_failed);
        }
        if (!line->started)
            return t_take::end;
        // The delimiter line ends the body, whatever came while it was read:
        // dropped, every line after it would be taken for body.
        g_taking.at_stop = tov_line_is_stop(line);
        // A line that cannot be held is read to its newline and dropped
        // whole; whoever asked for it says so, and the input goes on.
        if (line->lost)
            return drop(line, t_dropped::lost);
        // A line that went wrong, or that an interrupt caught half read, is
        // dropped whole: no part of it may run as a line of its own. Its
        // bytes went to the spill, so that its here-document bodies go with
        // it; in a body it is one body line fewer.
        const bool broken = line->dropped || line->interrupts != *tov_get_interrupts();
        if (!broken || g_taking.at_stop) {
            line->bytes[line->len] = '\0';
            return t_take::line;
        }
        if (!tov_line_in_body()) {
            tov_line_spill(line->bytes, line->len);
            return drop(line, t_dropped::broken);
        }
        tov_line_reset(line);
    }
}
