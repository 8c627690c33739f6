#pragma once

#include <cstddef>

#include "input/take/dropped.hpp"
#include "signals/signals.hpp"

// The line being taken (input/take/line.cpp) and what taking it gives.

// Where the lines come from.
enum class t_source { terminal, seekable, stream };

// A line being taken: the bytes up to its newline, the newline left out.
struct t_input_line {
    char *bytes; // heap, NUL-terminated once taken whole; nullptr while empty
    std::size_t len;
    std::size_t capacity;
    bool started;            // a byte of the line has been taken
    bool consumed;           // a part of the line is gone from the input
    sig_atomic_t interrupts; // the interrupt count when it was
    bool dropped;            // a byte went missing: the line is dropped whole
    bool lost;               // no memory for the line: it is dropped whole
    // Within a body, the line so far against the delimiter, NUL bytes left
    // out: held or not, the line is known to be the delimiter or not.
    std::size_t matched;
    bool differs;
};

// Room for n more bytes at the end of the line; nullptr when none can be had,
// and the line is then lost: its bytes go on through tov_line_skip.
[[nodiscard]] char *tov_line_room(t_input_line *line, std::size_t n);
// Keeps the n bytes just written at the end of the line, without their NUL
// bytes. Marks the line started.
void tov_line_commit(t_input_line *line, std::size_t n);
// Both, for bytes held elsewhere.
void tov_line_add(t_input_line *line, const char *bytes, std::size_t n);
// Bytes of a lost line, taken from the input but not kept: still compared
// with the delimiter, or spilled.
void tov_line_skip(t_input_line *line, const char *bytes, std::size_t n);
// The line emptied for the next one; its bytes freed.
void tov_line_reset(t_input_line *line);
// Bytes of a command line that is dropped, NUL bytes left out, to the spill
// (tov_line_spill_to); within a body, nowhere.
void tov_line_spill(const char *bytes, std::size_t n);
// The delimiter compared with the next n bytes of a line, NUL bytes left
// out: *matched bytes of it matched so far, *differs once one did not.
void tov_match(const char *stop, std::size_t stop_len, std::size_t *matched, bool *differs,
               const char *bytes, std::size_t n);
// Whether bytes[0, n), NUL bytes left out, are the delimiter stop.
[[nodiscard]] bool tov_is_stop(const char *stop, std::size_t stop_len, const char *bytes,
                               std::size_t n);
// The bytes of every command line that is dropped go to spill as they are
// taken (nullptr: nowhere).
void tov_line_spill_to(void (*spill)(const char *bytes, std::size_t n));
// Until the next call: the lines taken are a body's, which ends at stop
// (nullptr: command lines again).
void tov_line_body(const char *stop, std::size_t len);
// Whether a body is being read, and its delimiter (nullptr: none).
[[nodiscard]] bool tov_line_in_body(void);
[[nodiscard]] const char *tov_line_stop(std::size_t *len);

// What a source, or tov_input_take, gives for a line.
enum class t_take {
    line,    // the line, whole, or the last bytes of the input without newline
    end,     // the input ended before a byte of a line
    later,   // no whole line waits, and the caller did not want to wait
    dropped, // the line was read to its newline and dropped (tov_take_dropped)
    failed,  // a read failed: the input cannot go on
};

// Whether the line, taken to its newline, is the delimiter of the body.
[[nodiscard]] bool tov_line_is_stop(const t_input_line *line);
