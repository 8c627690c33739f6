#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <readline/readline.h>

#include "input.hpp"

namespace {

enum class t_source { terminal, seekable, stream };

// The face's state: the source, what became of the last line, and the body
// being read, if any.
struct t_input {
    t_source source;
    t_dropped dropped;
    bool failed; // a read failed: the input ends
    int error;   // the errno of that read
    void (*spill)(const char *bytes, std::size_t n);
    // The body being read: its delimiter, or nullptr for command lines.
    const char *stop;
    std::size_t stop_len;
    bool leave;   // the delimiter line stays in the input when it can
    bool left;    // the line last taken was so left
    bool at_stop; // the line last taken or dropped was the delimiter
    t_input_mark *mark;
};

t_input g_input = {};

// Each run of non-NUL bytes among bytes[0, n), in order.
template <typename F> void each_run(const char *bytes, std::size_t n, F &&run) {
    while (n > 0) {
        const char *nul = static_cast<const char *>(std::memchr(bytes, '\0', n));
        const std::size_t part = nul == nullptr ? n : static_cast<std::size_t>(nul - bytes);
        if (part > 0)
            run(bytes, part);
        if (nul == nullptr)
            return;
        n -= part + 1;
        bytes = nul + 1;
    }
}

// The delimiter compared with the next bytes of a line, NUL bytes left out.
void match(const char *stop, std::size_t stop_len, std::size_t *matched, bool *differs,
           const char *bytes, std::size_t n) {
    each_run(bytes, n, [&](const char *run, std::size_t len) {
        if (*differs)
            return;
        if (*matched + len > stop_len || std::memcmp(stop + *matched, run, len) != 0)
            *differs = true;
        else
            *matched += len;
    });
}

// Where n more bytes of the input, from state s, leave a reader of the body
// that ends at stop.
t_mark_state mark_step(t_mark_state s, const char *stop, std::size_t stop_len, const char *bytes,
                       std::size_t n) {
    for (std::size_t i = 0; i < n && s.past == 0; ++i) {
        const char *newline = static_cast<const char *>(std::memchr(bytes + i, '\n', n - i));
        const std::size_t end = newline == nullptr ? n : static_cast<std::size_t>(newline - bytes);
        if (end > i) {
            bool differs = s.differs != 0;
            match(stop, stop_len, &s.matched, &differs, bytes + i, end - i);
            s.differs = differs ? 1 : 0;
            s.inside = 1;
        }
        if (newline == nullptr)
            break;
        const bool past = s.differs == 0 && s.matched == stop_len;
        s = t_mark_state{};
        s.past = past ? 1 : 0;
        i = end;
    }
    return s;
}

// Drops the line's NUL bytes among its last n, which begin at from.
std::size_t without_nul(char *from, std::size_t n) {
    char *nul = static_cast<char *>(std::memchr(from, '\0', n));
    if (nul == nullptr)
        return n;
    char *out = nul;
    for (const char *in = nul + 1; in < from + n; ++in)
        if (*in != '\0')
            *out++ = *in;
    return static_cast<std::size_t>(out - from);
}

// Bytes of a command line that is dropped, to the spill.
void spill(const char *bytes, std::size_t n) {
    if (g_input.stop != nullptr || g_input.spill == nullptr)
        return;
    each_run(bytes, n, [](const char *run, std::size_t len) { g_input.spill(run, len); });
}

void mark_started(t_input_line *line) {
    if (!line->started) {
        line->started = true;
        line->interrupts = *tov_get_interrupts();
    }
}

// The line can no longer be held: what it holds goes on as a lost line's
// bytes would, and its memory is given back at once.
void lose(t_input_line *line) {
    line->lost = true;
    spill(line->bytes, line->len);
    free(line->bytes);
    line->bytes = nullptr;
    line->len = 0;
    line->capacity = 0;
}

[[nodiscard]] t_take source_take(t_input_line *line, bool wait) {
    if (g_input.source == t_source::seekable)
        return tov_seekable_take(line);
    return tov_stream_take(line, wait);
}

// A line given to no one: its reason noted, its bytes freed.
[[nodiscard]] t_take drop(t_input_line *line, t_dropped why) {
    tov_line_reset(line);
    g_input.dropped = why;
    return t_take::dropped;
}

} // namespace

volatile sig_atomic_t *tov_get_interrupts(void) {
    static volatile sig_atomic_t interrupts = 0;
    return &interrupts;
}

char *tov_line_room(t_input_line *line, std::size_t n) {
    mark_started(line);
    if (line->lost)
        return nullptr;
    // One byte more for the NUL that ends the line once taken.
    if (line->capacity - line->len < n + 1) {
        std::size_t capacity = line->capacity * 2;
        if (capacity < line->len + n + 1)
            capacity = line->len + n + 1;
        auto *grown = static_cast<char *>(realloc(line->bytes, capacity));
        if (grown == nullptr) {
            lose(line);
            return nullptr;
        }
        line->bytes = grown;
        line->capacity = capacity;
    }
    return line->bytes + line->len;
}

void tov_line_commit(t_input_line *line, std::size_t n) {
    if (line->lost || n == 0)
        return;
    char *from = line->bytes + line->len;
    const std::size_t kept = without_nul(from, n);
    if (g_input.stop != nullptr)
        match(g_input.stop, g_input.stop_len, &line->matched, &line->differs, from, kept);
    line->len += kept;
}

void tov_line_add(t_input_line *line, const char *bytes, std::size_t n) {
    char *room = tov_line_room(line, n);
    if (room == nullptr) {
        tov_line_skip(line, bytes, n);
        return;
    }
    std::memcpy(room, bytes, n);
    tov_line_commit(line, n);
}

void tov_line_skip(t_input_line *line, const char *bytes, std::size_t n) {
    mark_started(line);
    if (g_input.stop != nullptr)
        match(g_input.stop, g_input.stop_len, &line->matched, &line->differs, bytes, n);
    else
        spill(bytes, n);
}

void tov_line_reset(t_input_line *line) {
    free(line->bytes);
    *line = t_input_line{};
}

bool tov_line_is_stop(const t_input_line *line) {
    return g_input.stop != nullptr && !line->differs && line->matched == g_input.stop_len;
}

void tov_block_keyboard(sigset_t *before) {
    sigset_t keyboard;
    sigemptyset(&keyboard);
    sigaddset(&keyboard, SIGINT);
    sigaddset(&keyboard, SIGQUIT);
    sigprocmask(SIG_BLOCK, &keyboard, before);
}

void tov_input_spill_to(void (*to)(const char *bytes, std::size_t n)) {
    g_input.spill = to;
}

void tov_input_body(const char *stop, std::size_t len, bool leave) {
    g_input.stop = stop;
    g_input.stop_len = len;
    g_input.leave = stop != nullptr && leave;
}

bool tov_input_leaves(const char *bytes, std::size_t len) {
    if (!g_input.leave)
        return false;
    std::size_t matched = 0;
    bool differs = false;
    match(g_input.stop, g_input.stop_len, &matched, &differs, bytes, len);
    g_input.left = !differs && matched == g_input.stop_len;
    return g_input.left;
}

bool tov_input_leaves_whole(const t_input_line *line) {
    g_input.left = g_input.leave && tov_line_is_stop(line);
    return g_input.left;
}

int tov_input_left(void) {
    return g_input.left ? 1 : 0;
}

int tov_input_at_stop(void) {
    return g_input.at_stop ? 1 : 0;
}

t_dropped tov_input_dropped(void) {
    const t_dropped why = g_input.dropped;
    g_input.dropped = t_dropped::none;
    return why;
}

int tov_input_error(void) {
    return g_input.error;
}

t_take tov_input_take(t_input_line *line, bool wait) {
    if (g_input.failed)
        return drop(line, t_dropped::read_failed);
    g_input.left = false;
    g_input.at_stop = false;
    g_input.dropped = t_dropped::none;
    for (;;) {
        const t_take got = source_take(line, wait);
        if (got == t_take::later)
            return got;
        // A read that fails ends the input; a line it broke off is no line.
        if (got == t_take::failed) {
            g_input.failed = true;
            g_input.error = errno;
            spill(line->bytes, line->len);
            return drop(line, t_dropped::read_failed);
        }
        if (!line->started)
            return t_take::end;
        // The delimiter line ends the body, whatever came while it was read:
        // dropped, every line after it would be taken for body.
        g_input.at_stop = tov_line_is_stop(line);
        // A line that cannot be held is read to its newline and dropped
        // whole; whoever asked for it says so, and the input goes on.
        if (line->lost)
            return drop(line, t_dropped::lost);
        // A line that went wrong, or that an interrupt caught half read, is
        // dropped whole: no part of it may run as a line of its own. Its
        // bytes went to the spill, so that its here-document bodies go with
        // it; in a body it is one body line fewer.
        const bool broken = line->dropped || line->interrupts != *tov_get_interrupts();
        if (!broken || g_input.at_stop) {
            line->bytes[line->len] = '\0';
            return t_take::line;
        }
        if (g_input.stop == nullptr) {
            spill(line->bytes, line->len);
            return drop(line, t_dropped::broken);
        }
        tov_line_reset(line);
    }
}

void tov_input_track(t_input_mark *mark) {
    g_input.mark = mark;
    if (mark != nullptr) {
        mark->pending = 0;
        mark->last = '\0';
        mark->at = t_mark_state{};
        mark->next = t_mark_state{};
    }
}

char *tov_mark_cell(void) {
    return g_input.mark != nullptr ? const_cast<char *>(&g_input.mark->last) : nullptr;
}

// The order of the stores is what the shell relies on, should the reader die
// between any two of them: pending says which of at and next is true.
void tov_mark_before(const char *bytes, std::size_t n) {
    t_input_mark *mark = g_input.mark;
    if (mark == nullptr)
        return;
    mark->last = '\0';
    if (bytes != nullptr)
        mark->next = mark_step(mark->at, g_input.stop, g_input.stop_len, bytes, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    mark->pending = bytes != nullptr ? 1 : 2;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void tov_mark_after(const char *bytes, std::size_t n) {
    t_input_mark *mark = g_input.mark;
    if (mark == nullptr)
        return;
    if (mark->pending == 2) {
        // The byte is known now.
        mark->next = mark_step(mark->at, g_input.stop, g_input.stop_len, bytes, n);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        mark->pending = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    } else if (mark->last == '\0') {
        // Fewer bytes than were looked at, or none: the mark follows what
        // came.
        mark->next = mark_step(mark->at, g_input.stop, g_input.stop_len, bytes, n);
    }
    mark->at = mark->next;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    mark->pending = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

t_mark_state tov_input_settle(const t_input_mark *mark, const char *stop) {
    if (mark == nullptr || g_input.source != t_source::stream)
        return t_mark_state{};
    const char last = mark->last;
    if (mark->pending == 1 && last != '\0')
        return mark->next;
    if (mark->pending == 2 && last != '\0')
        return mark_step(mark->at, stop, std::strlen(stop), &last, 1);
    return mark->at;
}

t_mark_state tov_input_rest(t_mark_state at) {
    t_input_line line = {};
    line.started = true;
    line.interrupts = *tov_get_interrupts();
    line.matched = at.matched;
    line.differs = at.differs != 0;
    const t_take got = tov_input_take(&line, true);
    tov_line_reset(&line);
    t_mark_state after = {};
    after.past = (got == t_take::line || got == t_take::dropped) && g_input.at_stop ? 1 : 0;
    return after;
}

void tov_input_setup(void) {
    const bool terminal = isatty(STDIN_FILENO) != 0;
    tov_echo_setup(terminal);
    if (terminal)
        return;
    struct stat status = {};
    const mode_t kind = fstat(STDIN_FILENO, &status) == 0 ? status.st_mode & S_IFMT : 0;
    const off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (at != -1 && S_ISREG(kind)) {
        g_input.source = t_source::seekable;
        tov_seekable_setup(at);
        return;
    }
    g_input.source = t_source::stream;
    tov_stream_setup(kind);
}

int tov_input_is_terminal(void) {
    return g_input.source == t_source::terminal;
}

char *tov_input_line(const char *prompt) {
    g_input.dropped = t_dropped::none;
    if (g_input.source == t_source::terminal)
        return readline(prompt);
    return tov_echo_line(prompt);
}

void tov_input_hand_over(void) {
    if (g_input.source == t_source::seekable)
        tov_seekable_hand_over();
    else if (g_input.source == t_source::stream)
        tov_stream_hand_over();
}

void tov_input_end(void) {
    tov_input_hand_over();
    tov_echo_end();
}
