#pragma once

#include <sys/types.h>

#include "input/take/line.hpp"

// The sources that fill a line, each in input/take/.

// Each source appends the next line's bytes to the line, and consumes
// exactly the line and its newline from the input. A source never waits
// and knows nothing of signals: when the rest of a line has yet to come it
// gives t_take::later, the bytes taken so far kept in the line. Only one
// read a byte at a time may block, and only when wait allows it.
void tov_seekable_setup(int fd, off_t at);
[[nodiscard]] t_take tov_seekable_take(t_input_line *line);
void tov_seekable_hand_over(void);

// kind: the input's file type bits from fstat.
void tov_stream_setup(int fd, mode_t kind);
[[nodiscard]] t_take tov_stream_take(t_input_line *line, bool wait);
// In input/take/stream_body.cpp: within a body, the whole lines of
// look[0, left) before the delimiter line, when there are two or more, read
// from fd in one read into scratch: their length; 0 when they were not read,
// or -1 when the input did not give those very bytes (someone else read it).
[[nodiscard]] ssize_t tov_stream_body_lines(int fd, const char *look, std::size_t left,
                                            char *scratch);
void tov_stream_hand_over(void);
// A socket of messages (type: SOCK_SEQPACKET or SOCK_DGRAM): whole messages
// taken into a look of the shell's own; false when no room for it can be
// had.
[[nodiscard]] bool tov_message_setup(int fd, int type);
[[nodiscard]] t_take tov_message_take(t_input_line *line);
// The first bytes waiting in a pipe (pipe) or a stream socket, up to want,
// copied into the look without taking them: their count, 0 at the end of the
// input, -1 with errno EAGAIN when nothing waits now, or -1 on an error.
// The largest look at a stream.
constexpr std::size_t k_look_most = std::size_t{64} * 1024;
[[nodiscard]] ssize_t tov_peek(int fd, bool pipe, std::size_t want);
// Where tov_peek puts what it saw: k_look_most bytes, the stream's look.
[[nodiscard]] char *tov_look(void);
// The type of the socket that the input is, or -1.
[[nodiscard]] int tov_socket_type(int fd);
// A command may have set a peek offset on the socket, from which every peek
// would start: the shell's look starts at the next byte of the input.
void tov_peek_from_start(int fd);
// Reads the n bytes that a look says are next into into: how many came,
// fewer when someone else read the input, or -1 when a read failed.
[[nodiscard]] ssize_t tov_read_looked(int fd, char *into, std::size_t n);
// A read error that says only that nothing waits now, or that the system is
// short of memory for a moment: the shell waits and reads again.
[[nodiscard]] bool tov_read_again(int error);
// A stream read one byte per read, to the newline; with wait false it gives
// t_take::later at once, as a read could block.
[[nodiscard]] t_take tov_take_bytes(int fd, t_input_line *line, bool wait);
