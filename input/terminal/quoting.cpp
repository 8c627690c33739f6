#include <cstdlib>
#include <cstring>

#include "input/terminal/parts.hpp"
#include "libtovx/libtovx.hpp"
#include "utils/utils.hpp"

// A file name as nautil reads it back as one word: quoted only where it must
// be, in the quotes that it can be.

const char tov_needs_quotes[] = " |<>'\"$";

namespace {

// Writes part[0, len) into out from at in the given quotes, the closing one
// left off when open; gives the new end.
std::size_t put_quoted(char *out, std::size_t at, const char *part, std::size_t len, char quote,
                       bool open) {
    out[at++] = quote;
    std::memcpy(out + at, part, len);
    at += len;
    if (!open)
        out[at++] = quote;
    return at;
}

// The name in adjacent parts: each run without a single quote in single
// quotes, each run of single quotes in double quotes.
[[nodiscard]] char *quote_parts(const char *name, std::size_t len, bool leave_open) {
    // At worst every byte takes its own part: three bytes for one.
    auto *out = static_cast<char *>(malloc(3 * len + 1));
    if (out == nullptr)
        return nullptr;
    std::size_t at = 0;
    std::size_t i = 0;
    while (i < len) {
        const bool singles = name[i] == '\'';
        std::size_t run = i;
        while (run < len && (name[run] == '\'') == singles)
            ++run;
        at = put_quoted(out, at, name + i, run - i, singles ? '"' : '\'', leave_open && run == len);
        i = run;
    }
    out[at] = '\0';
    return out;
}

} // namespace

char *tov_quote_name(const char *name, char open, int leave_open) {
    const std::size_t len = std::strlen(name);
    const bool single = std::strchr(name, '\'') != nullptr;
    const bool double_ok = std::strpbrk(name, "\"$\\") == nullptr;
    // The quote asked for when it can hold the name; else none when none is
    // needed; else single quotes, double quotes, or parts of both.
    const bool open_fits = (open == '\'' && !single) || (open == '"' && double_ok);
    if (!open_fits && std::strpbrk(name, tov_needs_quotes) == nullptr)
        return tov_strdup(name);
    const char quote = open_fits ? open : (!single ? '\'' : '"');
    if (!open_fits && single && !double_ok)
        return quote_parts(name, len, leave_open != 0);
    auto *out = static_cast<char *>(malloc(len + 3));
    if (out == nullptr)
        return nullptr;
    out[put_quoted(out, 0, name, len, quote, leave_open != 0)] = '\0';
    return out;
}

// text[0, len) with its quotes taken out, read from quote state q on.
char *tov_unquote(const char *text, std::size_t len, int q) {
    auto *out = static_cast<char *>(malloc(len + 1));
    if (out == nullptr)
        return nullptr;
    std::size_t at = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const int next = tov_quote_step(q, text[i]);
        if (next == q)
            out[at++] = text[i];
        q = next;
    }
    out[at] = '\0';
    return out;
}
