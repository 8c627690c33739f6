#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <readline/readline.h>

#include "../nautil.hpp"
#include "input.hpp"

namespace {

enum class t_source { terminal, seekable, stream };

t_source g_source = t_source::terminal;
bool g_lost = false;
// The delimiter that the next take leaves in the input, or nullptr.
const char *g_leave = nullptr;
// The last line taken was left in the input.
bool g_left = false;

// Drops the line's NUL bytes among its last n, which begin at from.
std::size_t tov_without_nul(char *from, std::size_t n) {
    char *nul = static_cast<char *>(std::memchr(from, '\0', n));
    if (nul == nullptr)
        return n;
    char *out = nul;
    for (const char *in = nul + 1; in < from + n; ++in)
        if (*in != '\0')
            *out++ = *in;
    return static_cast<std::size_t>(out - from);
}

[[nodiscard]] t_take tov_source_take(t_input_line *line, bool wait) {
    if (g_source == t_source::seekable)
        return tov_seekable_take(line);
    return tov_stream_take(line, wait);
}

} // namespace

volatile sig_atomic_t *tov_get_interrupts(void) {
    static volatile sig_atomic_t interrupts = 0;
    return &interrupts;
}

char *tov_line_room(t_input_line *line, std::size_t n) {
    if (!line->started) {
        line->started = true;
        line->interrupts = *tov_get_interrupts();
    }
    if (line->lost)
        return nullptr;
    // One byte more for the NUL that ends the line once taken.
    if (line->capacity - line->len < n + 1) {
        std::size_t capacity = line->capacity * 2;
        if (capacity < line->len + n + 1)
            capacity = line->len + n + 1;
        auto *grown = static_cast<char *>(realloc(line->bytes, capacity));
        if (grown == nullptr) {
            line->lost = true;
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
    line->len += tov_without_nul(line->bytes + line->len, n);
}

void tov_line_add(t_input_line *line, const char *bytes, std::size_t n) {
    char *room = tov_line_room(line, n);
    if (room == nullptr)
        return;
    std::memcpy(room, bytes, n);
    tov_line_commit(line, n);
}

void tov_line_reset(t_input_line *line) {
    free(line->bytes);
    *line = t_input_line{};
}

void tov_block_keyboard(sigset_t *before) {
    sigset_t keyboard;
    sigemptyset(&keyboard);
    sigaddset(&keyboard, SIGINT);
    sigaddset(&keyboard, SIGQUIT);
    sigprocmask(SIG_BLOCK, &keyboard, before);
}

void tov_input_leave(const char *stop) {
    g_leave = stop;
}

bool tov_input_leaves(const char *bytes, std::size_t len) {
    g_left =
        g_leave != nullptr && std::strlen(g_leave) == len && std::memcmp(g_leave, bytes, len) == 0;
    return g_left;
}

int tov_input_left(void) {
    return g_left ? 1 : 0;
}

t_take tov_input_take(t_input_line *line, bool wait) {
    if (g_lost)
        return t_take::end;
    g_left = false;
    for (;;) {
        const t_take got = tov_source_take(line, wait);
        if (got == t_take::later)
            return got;
        g_leave = nullptr;
        if (!line->started)
            return t_take::end;
        // A line that went wrong, or that an interrupt caught half read, is
        // dropped whole: no part of it may run as a line of its own.
        const bool broken = line->dropped || line->interrupts != *tov_get_interrupts();
        // A line that cannot be held ends the input: the shell cannot go on
        // without knowing what the line said. Whoever asked for the line
        // reports it.
        if (line->lost) {
            tov_line_reset(line);
            g_lost = true;
            return t_take::end;
        }
        if (!broken) {
            line->bytes[line->len] = '\0';
            return t_take::line;
        }
        tov_line_reset(line);
    }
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
        g_source = t_source::seekable;
        tov_seekable_setup(at);
        return;
    }
    g_source = t_source::stream;
    tov_stream_setup(kind);
}

int tov_input_lost(void) {
    return g_lost ? 1 : 0;
}

int tov_input_is_terminal(void) {
    return g_source == t_source::terminal;
}

char *tov_input_line(const char *prompt) {
    if (g_source == t_source::terminal)
        return readline(prompt);
    return tov_echo_line(prompt);
}

void tov_input_hand_over(void) {
    if (g_source == t_source::seekable)
        tov_seekable_hand_over();
    else if (g_source == t_source::stream)
        tov_stream_hand_over();
}

void tov_input_end(void) {
    tov_input_hand_over();
    tov_echo_end();
}
