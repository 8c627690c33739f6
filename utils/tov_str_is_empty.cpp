#include "utils/utils.hpp"

// Only the space counts as blank: a tab is content.
int tov_str_is_empty(const char *str) {
    std::size_t i = 0;
    while (str[i] == ' ')
        ++i;
    return str[i] == '\0';
}
