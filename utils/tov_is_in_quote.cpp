#include "utils/utils.hpp"

namespace {

constexpr char k_single_quote = '\'';
constexpr char k_double_quote = '"';
constexpr int k_outside = 0;
constexpr int k_in_single = 1;
constexpr int k_in_double = 2;

} // namespace

// A quote of the other kind inside quotes is an ordinary character; there is
// no escape character.
int tov_quote_step(int q, char c) {
    if (q == k_outside) {
        if (c == k_single_quote)
            return k_in_single;
        if (c == k_double_quote)
            return k_in_double;
        return k_outside;
    }
    if ((q == k_in_single && c == k_single_quote) || (q == k_in_double && c == k_double_quote))
        return k_outside;
    return q;
}

// The opening quote reads as outside and its closing quote as inside, since
// the state of n covers positions 0 to n - 1 only.
int tov_is_in_quote(const char *str, std::size_t n) {
    int q = k_outside;
    for (std::size_t i = 0; i < n && str[i] != '\0'; ++i)
        q = tov_quote_step(q, str[i]);
    return q;
}
