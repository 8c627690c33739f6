#include "utils/utils.hpp"

namespace {

bool is_quote(char c) {
    return c == '\'' || c == '"';
}

} // namespace

// One pass, compacting in place: on an opening quote the scan looks ahead for
// its partner, so a quote that never closes is known before anything of it
// is moved, and it stays with everything after it. Inside a pair the other
// kind of quote is an ordinary character, as in the quote state.
char *tov_quote_remover(char *str) {
    // Nothing moves before the first quote, and most words hold none.
    std::size_t r = 0;
    while (str[r] != '\0' && !is_quote(str[r]))
        ++r;
    std::size_t w = r;
    while (str[r] != '\0') {
        if (!is_quote(str[r])) {
            str[w++] = str[r++];
            continue;
        }
        std::size_t close = r + 1;
        while (str[close] != '\0' && str[close] != str[r])
            ++close;
        if (str[close] == '\0') {
            while (str[r] != '\0')
                str[w++] = str[r++];
            break;
        }
        for (std::size_t i = r + 1; i < close; ++i)
            str[w++] = str[i];
        r = close + 1;
    }
    str[w] = '\0';
    return str;
}
