#include "utils/utils.hpp"

// Callers pass a pointer into the middle of a text to delete at that place;
// the deleted count must not exceed what follows the pointer.
void tov_strshift(char *str, int shift) {
    if (shift >= 0)
        return;
    // Negated in unsigned arithmetic so that INT_MIN does not overflow.
    std::size_t k = static_cast<std::size_t>(-(shift + 1)) + 1;
    std::size_t i = 0;
    while (str[i + k] != '\0') {
        str[i] = str[i + k];
        ++i;
    }
    str[i] = '\0';
}
