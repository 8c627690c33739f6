#pragma once

#include <cstdarg>
#include <cstddef>

// The formatted-output engine's inner routines, shared by the files of this
// folder. The argument list travels by pointer so that every reader advances
// the one list of the call.

extern "C" {
int tov_skipflag(const char *str);
int tov_isarg(int c);
int tov_dprintflag(int fd, const char *flag, va_list *ap);
int tov_dprintarg(int fd, int arg, va_list *ap);
int tov_putchar_fd_p(int fd, char c);
int tov_putstr_fd_p(int fd, const char *str);
int tov_dprintul_base(int fd, unsigned long long n, const char *base);
int tov_dprintl_base(int fd, long long n, const char *base);
int tov_dprintul(int fd, unsigned long long n);
int tov_dprintx(int fd, unsigned int n);
int tov_dprint_upperx(int fd, unsigned int n);
int tov_dprintptr(int fd, void *ptr);
int tov_dprintstrtab(int fd, char **tab);
}
