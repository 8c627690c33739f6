#include <cstdlib>
#include <cstring>

#include "libtovx/libtovx.hpp"
#include "nautil.hpp"
#include "utils/tov_quote_scan.hpp"
#include "utils/utils.hpp"

// Each step walks its input once and passes over every quoted stretch whole;
// an inserting step counts its spaces in one walk, allocates once and fills
// in a second. A pasted line of a few hundred KiB must cost a few passes,
// never one per inserted or deleted space.

namespace {

char *spacer_around(const char *str);
void space_simplifier(char *str);

} // namespace

char *tov_normalizer(const char *str) {
    if (tov_str_is_empty(str))
        return tov_strdup(" ");
    // Without an operator character the spacing walk would copy the line as
    // it is.
    char *out = strpbrk(str, "|<>") != nullptr ? spacer_around(str) : tov_strdup(str);
    if (out == nullptr)
        return nullptr;
    // A text without two spaces in a row has no run of spaces to shorten.
    if (strstr(out, "  ") != nullptr)
        space_simplifier(out);
    const std::size_t len = strlen(out);
    if (len > 0 && out[len - 1] == ' ')
        out[len - 1] = '\0';
    return out;
}

namespace {

// The spacing walk: it goes from one unquoted operator run to the next,
// copies what lies between them whole, and puts one space after every run
// that does not end the text and one before every run that does not start
// it. An operator is no quote, so each character of a run stands outside
// quotes like its first one, and a run ends where the next character
// differs. Without out it only counts; either way it gives the length of the
// spaced text. Spaces put after the runs in one walk and then before them in
// another would give the same text: a space never joins or splits a run,
// and a run starts the text in both walks or in neither.
template <bool k_write> std::size_t spacing_walk(const char *str, char *out) {
    t_scan scan = {str, 0, 0};
    std::size_t w = 0;
    for (;;) {
        const std::size_t from = scan.i;
        tov_scan_find(&scan, "|<>");
        const std::size_t run = scan.i;
        if constexpr (k_write)
            memcpy(out + w, str + from, run - from);
        w += run - from;
        const char c = str[run];
        if (c == '\0')
            return w;
        std::size_t end = run + 1;
        while (str[end] == c)
            ++end;
        const bool before = run > 0;
        const bool after = str[end] != '\0';
        if constexpr (k_write) {
            if (before)
                out[w] = ' ';
            memset(out + w + before, c, end - run);
            if (after)
                out[w + before + (end - run)] = ' ';
        }
        w += static_cast<std::size_t>(before) + (end - run) + static_cast<std::size_t>(after);
        scan.i = end;
    }
}

// One walk counts, one allocation, one walk fills. A space goes around
// every run even when one is already there; the simplifier takes the
// surplus out.
char *spacer_around(const char *str) {
    const std::size_t len = spacing_walk<false>(str, nullptr);
    auto *out = static_cast<char *>(malloc(len + 1));
    if (out == nullptr)
        return nullptr;
    spacing_walk<true>(str, out);
    out[len] = '\0';
    return out;
}

// Every run of spaces outside quotes keeps its first space, also at the very
// start of the line; spaces inside quotes are never touched. Until the first
// run of two, nothing moves.
void space_simplifier(char *str) {
    t_scan scan = {str, 0, 0};
    std::size_t w = 0;
    for (;;) {
        const std::size_t from = scan.i;
        tov_scan_skip_word(&scan, ' ');
        if (w != from)
            memmove(str + w, str + from, scan.i - from);
        w += scan.i - from;
        if (str[scan.i] == '\0')
            break;
        str[w++] = ' ';
        while (str[++scan.i] == ' ') {
        }
    }
    str[w] = '\0';
}

} // namespace
