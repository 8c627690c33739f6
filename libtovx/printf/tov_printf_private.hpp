#pragma once

#include <cstdarg>
#include <cstddef>
#include <sys/uio.h>

// The formatted-output engine's inner routines, shared by the files of this
// folder. The argument list travels by pointer so that every reader advances
// the one list of the call.

// A message being made, gathered for one writev: text of the format and of
// the arguments is pointed at where it stands, and the bytes the engine makes
// (digits, characters) are kept in room. It allocates nothing, so that a
// child of vfork may write through it too. However long the message, it goes
// out in one call while its pieces fit in pieces; one of more pieces (a long
// word table) goes out in as many calls as it needs, every byte in order.
constexpr int k_sink_pieces = 64;
constexpr std::size_t k_sink_room = 512;
struct t_sink {
    int fd;
    int count;        // pieces held
    std::size_t used; // bytes of room held
    struct iovec pieces[k_sink_pieces];
    char room[k_sink_room];
};

extern "C" {
// Appends n bytes that stay where they are until the sink is flushed.
void tov_sink_point(t_sink *sink, const char *bytes, std::size_t n);
// Appends a copy of n bytes.
void tov_sink_copy(t_sink *sink, const char *bytes, std::size_t n);
// Writes what the sink holds, in one call, and empties it.
void tov_sink_flush(t_sink *sink);

int tov_skipflag(const char *str);
int tov_isarg(int c);
int tov_dprintflag(t_sink *sink, const char *flag, va_list *ap);
int tov_dprintarg(t_sink *sink, int arg, va_list *ap);
int tov_putchar_fd_p(t_sink *sink, char c);
int tov_putstr_fd_p(t_sink *sink, const char *str);
int tov_dprintul_base(t_sink *sink, unsigned long long n, const char *base);
int tov_dprintl_base(t_sink *sink, long long n, const char *base);
int tov_dprintul(t_sink *sink, unsigned long long n);
int tov_dprintx(t_sink *sink, unsigned int n);
int tov_dprint_upperx(t_sink *sink, unsigned int n);
int tov_dprintptr(t_sink *sink, void *ptr);
int tov_dprintstrtab(t_sink *sink, char **tab);
}
