/*
 * Frees heap blocks and null-terminated pointer tables, singly or as a counted run of arguments in
 * which a null one is passed over.
 */
#include <cstdarg>
#include <cstdlib>

#include "libtovx/libtovx.hpp"

void tov_freer_tab(char **tab) {
    if (tab == nullptr)
        return;
    for (std::size_t i = 0; tab[i] != nullptr; ++i)
        std::free(tab[i]);
    std::free(tab);
}

// len must match the number of char ** arguments, since va_arg cannot check it.
void tov_freer_tab_ultimate(std::size_t len, ...) {
    va_list ap;
    va_start(ap, len);
    for (std::size_t i = 0; i < len; ++i)
        tov_freer_tab(va_arg(ap, char **));
    va_end(ap);
}

void tov_freer_ultimate(std::size_t len, ...) {
    va_list ap;
    va_start(ap, len);
    for (std::size_t i = 0; i < len; ++i)
        std::free(va_arg(ap, void *));
    va_end(ap);
}
