#include "libtovx/libtovx.hpp"
#include "utils/utils.hpp"

// Inside quotes the stretch ends at the quotes, outside at the spaces; the
// quote state comes from tov_is_in_quote so that the module needs nothing
// else of the utilities.
char *tov_getstr(const char *str, std::size_t n) {
    int q = tov_is_in_quote(str, n);
    char delimiter = ' ';
    if (q == 1)
        delimiter = '\'';
    else if (q == 2)
        delimiter = '"';
    std::size_t start = n;
    while (start > 0 && str[start - 1] != delimiter)
        --start;
    std::size_t stop = n;
    while (str[stop] != '\0' && str[stop] != delimiter)
        ++stop;
    return tov_strndup(str + start, stop - start);
}
