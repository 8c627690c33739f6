#pragma once

#include <cstddef>
#include <cstring>

// The one quote scan of the shell: a walk over a text that carries the quote
// state of the position it stands on, so that no stage asks for it from the
// start of the text again. Everything here is inline, because the stages call
// it for every character of lines that may be hundreds of KiB long; the
// quote rule itself is tov_quote_next, which tov_quote_step exports.

extern "C" {

// A scan over str that knows the quote state of the position it stands on.
typedef struct s_scan {
    const char *str;
    std::size_t i;
    int q; // quote state of position i
} t_scan;

// The state after reading c in state q. A quote of the other kind inside
// quotes is an ordinary character; there is no escape character.
inline int tov_quote_next(int q, char c) {
    if (q == 0)
        return c == '\'' ? 1 : (c == '"' ? 2 : 0);
    if ((q == 1 && c == '\'') || (q == 2 && c == '"'))
        return 0;
    return q;
}

inline void tov_scan_next(t_scan *scan) {
    scan->q = tov_quote_next(scan->q, scan->str[scan->i]);
    ++scan->i;
}

// Passes over the inside of a quoted stretch and its closing quote, or stops
// at the terminator of a quote that never closes. Outside quotes it does
// nothing.
inline void tov_scan_skip_quoted(t_scan *scan) {
    if (scan->q == 0)
        return;
    const char *close = strchrnul(scan->str + scan->i, scan->q == 1 ? '\'' : '"');
    scan->i = static_cast<std::size_t>(close - scan->str);
    if (*close != '\0') {
        ++scan->i;
        scan->q = 0;
    }
}

// Passes over unquoted separators c and over anything quoted. With the
// separators the callers use (never a quote) this is exactly a run of
// unquoted separators.
inline void tov_scan_skip_separators(t_scan *scan, char c) {
    for (;;) {
        tov_scan_skip_quoted(scan);
        if (scan->q != 0 || scan->str[scan->i] != c)
            return;
        ++scan->i;
    }
}

// The characters that end a stretch of unquoted text between spaces: the
// terminator, the space and the two quotes, as bits of one mask.
inline bool tov_scan_stops_at_space(unsigned char c) {
    constexpr unsigned long long k_stops =
        (1ULL << 0) | (1ULL << ' ') | (1ULL << '"') | (1ULL << '\'');
    return c <= '\'' && ((k_stops >> c) & 1ULL) != 0;
}

// Stops at the next unquoted separator c or at the terminator. With c the
// terminator it walks to the end, where q is the state of the text's length.
// Words between spaces are short, and a byte loop beats the set-up of
// strcspn; the stretches between other separators are long, and strcspn
// goes through them many bytes at a time.
inline void tov_scan_skip_word(t_scan *scan, char c) {
    const char *s = scan->str;
    const char stops[] = {'\'', '"', c, '\0'};
    for (;;) {
        tov_scan_skip_quoted(scan);
        if (scan->q != 0)
            return; // at the terminator, inside a quote that never closes
        std::size_t i = scan->i;
        if (c == ' ') {
            while (!tov_scan_stops_at_space(static_cast<unsigned char>(s[i])))
                ++i;
        } else {
            i += strcspn(s + i, stops);
        }
        scan->i = i;
        if (s[i] != '\'' && s[i] != '"')
            return;
        scan->q = s[i] == '\'' ? 1 : 2;
        ++scan->i;
    }
}

// Moves to the next unquoted character of the set, or to the terminator;
// quoted stretches are passed over whole. set must not hold a quote.
inline void tov_scan_find(t_scan *scan, const char *set) {
    char stops[8] = {'\'', '"'};
    std::size_t n = 2;
    for (; set[n - 2] != '\0' && n + 1 < sizeof stops; ++n)
        stops[n] = set[n - 2];
    stops[n] = '\0';
    const char *s = scan->str;
    for (;;) {
        tov_scan_skip_quoted(scan);
        if (scan->q != 0)
            return;
        scan->i += strcspn(s + scan->i, stops);
        const char c = s[scan->i];
        if (c != '\'' && c != '"')
            return;
        scan->q = c == '\'' ? 1 : 2;
        ++scan->i;
    }
}
}
