#pragma once

#include <cstddef>
#include <sys/types.h>

// Quote-aware text tools and small helpers of the shell. Quote state: 0
// outside quotes, 1 inside single quotes, 2 inside double quotes. None of
// these routines writes a message.

extern "C" {

// The quote rule in one place: the state after reading c in state q. Every
// one-pass scan carries its state forward with this step.
int tov_quote_step(int q, char c);
// State of position n of str (the state after reading positions 0 to n - 1).
int tov_is_in_quote(const char *str, std::size_t n);

// Number of words of str between separators c that stand outside quotes.
std::size_t tov_seglen_quoted(const char *str, char c);
// New word table of those words, quotes kept; nullptr for a null s or when an
// allocation fails.
[[nodiscard]] char **tov_split_quoted(const char *s, char c);
// Removes matched quote pairs in place; returns str.
char *tov_quote_remover(char *str);
// A negative shift deletes the first -shift characters of str in place.
void tov_strshift(char *str, int shift);
// New text: str with [start, stop) replaced by fill; nullptr when the
// allocation fails. Inputs untouched.
[[nodiscard]] char *tov_strreplace(const char *str, const char *fill, std::size_t start,
                                   std::size_t stop);
// Copies exactly n bytes; returns n.
std::size_t tov_strncpy(char *dst, const char *src, std::size_t n);
// Index of the first c in str, or -1.
ssize_t tov_strnchr(const char *str, char c);
// 1 when str is empty or holds only spaces.
int tov_str_is_empty(const char *str);
// New text: the stretch of str around position n; nullptr when it begins at
// the terminator or the allocation fails. Delivered as the object module
// tov_getstr.o, not linked into nautil.
[[nodiscard]] char *tov_getstr(const char *str, std::size_t n);

// 1 when nptr is a decimal number within the range of int.
int tov_atoi_check(const char *nptr);
}
