#include "utils/tov_quote_scan.hpp"
#include "utils/utils.hpp"

// The rule itself is tov_quote_next, inline for the one-pass scans; this is
// its exported form.
int tov_quote_step(int q, char c) {
    return tov_quote_next(q, c);
}

// The opening quote reads as outside and its closing quote as inside, since
// the state of n covers positions 0 to n - 1 only.
int tov_is_in_quote(const char *str, std::size_t n) {
    int q = 0;
    for (std::size_t i = 0; i < n && str[i] != '\0'; ++i)
        q = tov_quote_next(q, str[i]);
    return q;
}
