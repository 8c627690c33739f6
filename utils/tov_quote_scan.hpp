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

// The libc searches go through long stretches many bytes at a time, but each
// call has a set-up that costs as much as looking at a dozen bytes one by
// one; quoted words and references are short. So every search first looks
// at this many bytes itself and hands only a longer stretch to libc.
constexpr std::size_t k_scan_by_hand = 16;

// A set of bytes to stop at, the terminator always among them, as bits of a
// 256-bit mask.
typedef struct s_stops {
    unsigned long long bits[4];
    char list[8]; // the same bytes but the terminator, for strcspn
} t_stops;

inline bool tov_stops_hold(const t_stops *stops, unsigned char c) {
    return ((stops->bits[c >> 6] >> (c & 63)) & 1ULL) != 0;
}

// The stops: the two quotes and set, which holds at most five bytes and no
// quote.
inline t_stops tov_stops_of(const char *set) {
    t_stops stops = {{1ULL, 0, 0, 0}, {'\'', '"'}};
    std::size_t n = 2;
    for (; set[n - 2] != '\0' && n + 1 < sizeof stops.list; ++n)
        stops.list[n] = set[n - 2];
    stops.list[n] = '\0';
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(stops.list[i]);
        stops.bits[c >> 6] |= 1ULL << (c & 63);
    }
    return stops;
}

// The first position from i on that holds a stop.
inline std::size_t tov_scan_span(const char *s, std::size_t i, const t_stops *stops) {
    for (const std::size_t by_hand = i + k_scan_by_hand; i < by_hand; ++i)
        if (tov_stops_hold(stops, static_cast<unsigned char>(s[i])))
            return i;
    return i + strcspn(s + i, stops->list);
}

// Passes over the inside of a quoted stretch and its closing quote, or stops
// at the terminator of a quote that never closes. Outside quotes it does
// nothing.
inline void tov_scan_skip_quoted(t_scan *scan) {
    if (scan->q == 0)
        return;
    const char quote = scan->q == 1 ? '\'' : '"';
    const char *s = scan->str;
    std::size_t i = scan->i;
    const std::size_t by_hand = i + k_scan_by_hand;
    while (i < by_hand && s[i] != quote && s[i] != '\0')
        ++i;
    if (i == by_hand)
        i = static_cast<std::size_t>(strchrnul(s + i, quote) - s);
    scan->i = i;
    if (s[i] != '\0') {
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
// Words between spaces are short, and a byte loop with the stops as one
// mask is all they need; the stretches between other separators may be
// long, and tov_scan_span hands those to strcspn.
inline void tov_scan_skip_word(t_scan *scan, char c) {
    const char *s = scan->str;
    const char set[] = {c, '\0'};
    const t_stops stops = tov_stops_of(set);
    for (;;) {
        tov_scan_skip_quoted(scan);
        if (scan->q != 0)
            return; // at the terminator, inside a quote that never closes
        std::size_t i = scan->i;
        if (c == ' ') {
            while (!tov_scan_stops_at_space(static_cast<unsigned char>(s[i])))
                ++i;
        } else {
            i = tov_scan_span(s, i, &stops);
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
    const t_stops stops = tov_stops_of(set);
    const char *s = scan->str;
    for (;;) {
        tov_scan_skip_quoted(scan);
        if (scan->q != 0)
            return;
        scan->i = tov_scan_span(s, scan->i, &stops);
        const char c = s[scan->i];
        if (c != '\'' && c != '"')
            return;
        scan->q = c == '\'' ? 1 : 2;
        ++scan->i;
    }
}
}
