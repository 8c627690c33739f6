#pragma once

#include <cstdarg>
#include <cstddef>

// The support library: strings, memory, numbers, descriptor output, lists,
// freeing and formatted output. No routine writes a diagnostic; failures are
// results (nullptr, -1) and the callers word the messages.

struct iovec;

extern "C" {

typedef struct s_list {
    void *content;       // owned by the node; may be null
    struct s_list *next; // null in the last node
} t_list;

// Character classes, plain ASCII.
int tov_isdigit(int c);
int tov_isalnum(int c);

// Length, search and comparison.
std::size_t tov_strlen(const char *s); // 0 for a null pointer
char *tov_strchr(const char *s, int c);
char *tov_strnstr(const char *big, const char *little, std::size_t len);
int tov_is_in(const char *str, char c);
// Bytes compared as unsigned char.
int tov_strncmp(const char *s1, const char *s2, std::size_t n);
// Bytes compared as signed char: 0x80 and above sort before ASCII.
int tov_strcmp(const char *s1, const char *s2);

// Memory.
void *tov_memset(void *s, int c, std::size_t n);
void tov_bzero(void *s, std::size_t n);
// Zero-filled block; nullptr when nmemb * size overflows or malloc fails.
[[nodiscard]] void *tov_calloc(std::size_t nmemb, std::size_t size);

// New heap strings, owned by the caller; nullptr when an allocation fails.
[[nodiscard]] char *tov_strdup(const char *s);
// nullptr for an empty src; otherwise at most n bytes of src.
[[nodiscard]] char *tov_strndup(const char *src, std::size_t n);
// nullptr for a null s; empty when start is at or past the end.
[[nodiscard]] char *tov_substr(const char *s, unsigned int start, std::size_t len);
// nullptr when either input is null. Inputs untouched.
[[nodiscard]] char *tov_strjoin(const char *s1, const char *s2);
// A null input counts as empty; both inputs are freed once the result is
// built, neither when the allocation fails.
[[nodiscard]] char *tov_strfjoin(char *s1, char *s2);
// The n (at least 2) strings joined; nullptr when any is null. Inputs untouched.
[[nodiscard]] char *tov_strmerger(std::size_t n, ...);
[[nodiscard]] char *tov_itoa(int n);
// Digits of n in base; nullptr for a null or invalid base. Delivered as the
// object module tov_ultoa.o, not linked into nautil.
[[nodiscard]] char *tov_ultoa_base(unsigned long long n, const char *base);
// Word table of the runs of bytes other than c; nullptr for a null s.
[[nodiscard]] char **tov_split(const char *s, char c);
// Frees the first len entries of tab, then tab; always returns nullptr.
void *tov_cancel(char **tab, std::size_t len);

// Number parsing: leading blanks, one sign, digits; wraps without checks.
int tov_atoi(const char *nptr);

// Descriptor output; write results are not looked at. The put routines
// write one byte per call.
void tov_putchar_fd(char c, int fd);
void tov_putstr_fd(const char *s, int fd);  // nothing for null
void tov_putendl_fd(const char *s, int fd); // nothing at all for null
// The count pieces in one call, for output that must not be split: a write
// of them joined when they are short, else a writev; after an interrupted or
// short write the rest goes on, and after a failed one it is dropped.
void tov_writev_fd(const struct iovec *iov, int count, int fd);
// All n bytes of bytes to fd, for output that must be whole (a file the
// shell makes): a write that a signal breaks off, or that falls short, goes
// on with the rest. 0, or the errno of the write that failed (ENOSPC for
// one that wrote nothing).
[[nodiscard]] int tov_write_all(int fd, const char *bytes, std::size_t n);
// At most n bytes of str on descriptor 1. Delivered as the object module
// tov_printn.o, not linked into nautil.
void tov_printn(const char *str, std::size_t n);

// Lists.
int tov_lstsize(t_list *lst);
void tov_lstdelone(t_list *lst, void (*del)(void *));
void tov_lstclear(t_list **lst, void (*del)(void *));

// Freeing.
void tov_freer_tab(char **tab);
void tov_freer_tab_ultimate(std::size_t len, ...);
void tov_freer_ultimate(std::size_t len, ...);

// Formatted output with the conversions "cspdiuxX%S"; digits between '%' and
// the conversion are skipped. Each gives the count of bytes handed to write,
// or -1.
int tov_printf(const char *format, ...);
int tov_eprintf(const char *format, ...);
int tov_dprintf(int fd, const char *format, ...);
int tov_vdprintf(int fd, const char *format, va_list ap);
}
