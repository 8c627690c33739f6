/*
 * The terminator ends the search unmatched, so searching for '\0' gives -1.
 */
#include "utils/utils.hpp"

ssize_t tov_strnchr(const char *str, char c) {
    for (ssize_t i = 0; str[i] != '\0'; ++i) {
        if (str[i] == c)
            return i;
    }
    return -1;
}
