#include <atomic>
#include <cstring>

#include "source.hpp"

// The mark of a here-document's reader: where it stands in a stream, moved
// by the very reads that take the bytes (tov_input_track). The order of the
// stores below is what the shell relies on, should the reader die between
// any two of them: pending says which of at and next is true.

namespace {

t_input_mark *g_mark = nullptr;

// Where n more bytes of the input, from state s, leave a reader of the body
// that ends at stop.
t_mark_state step(t_mark_state s, const char *stop, std::size_t stop_len, const char *bytes,
                  std::size_t n) {
    for (std::size_t i = 0; i < n && s.past == 0; ++i) {
        const char *newline = static_cast<const char *>(std::memchr(bytes + i, '\n', n - i));
        const std::size_t end = newline == nullptr ? n : static_cast<std::size_t>(newline - bytes);
        if (end > i) {
            bool differs = s.differs != 0;
            tov_match(stop, stop_len, &s.matched, &differs, bytes + i, end - i);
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

// The same within the body being read.
t_mark_state step_in_body(t_mark_state s, const char *bytes, std::size_t n) {
    std::size_t stop_len = 0;
    const char *stop = tov_line_stop(&stop_len);
    return stop == nullptr ? s : step(s, stop, stop_len, bytes, n);
}

void fence() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

} // namespace

void tov_input_track(t_input_mark *mark) {
    g_mark = mark;
    if (mark != nullptr) {
        mark->pending = 0;
        mark->last = '\0';
        mark->at = t_mark_state{};
        mark->next = t_mark_state{};
    }
}

char *tov_mark_cell(void) {
    return g_mark != nullptr ? const_cast<char *>(&g_mark->last) : nullptr;
}

void tov_mark_before(const char *bytes, std::size_t n) {
    if (g_mark == nullptr)
        return;
    g_mark->last = '\0';
    if (bytes != nullptr)
        g_mark->next = step_in_body(g_mark->at, bytes, n);
    fence();
    g_mark->pending = bytes != nullptr ? 1 : 2;
    fence();
}

void tov_mark_after(const char *bytes, std::size_t n) {
    if (g_mark == nullptr)
        return;
    if (g_mark->pending == 2) {
        // The byte is known now.
        g_mark->next = step_in_body(g_mark->at, bytes, n);
        fence();
        g_mark->pending = 1;
        fence();
    } else if (g_mark->last == '\0') {
        // Fewer bytes than were looked at, or none: the mark follows what
        // came.
        g_mark->next = step_in_body(g_mark->at, bytes, n);
    }
    g_mark->at = g_mark->next;
    fence();
    g_mark->pending = 0;
    fence();
}

// A file the shell can seek in, and a socket of messages, are read without
// the mark, which then stays where tov_input_track put it.
t_mark_state tov_input_settle(const t_input_mark *mark, const char *stop) {
    const char last = mark->last;
    if (mark->pending == 1 && last != '\0')
        return mark->next;
    if (mark->pending == 2 && last != '\0')
        return step(mark->at, stop, std::strlen(stop), &last, 1);
    return mark->at;
}
