#include "libtovx/printf/tov_printf_private.hpp"

namespace {

int dprintline(t_sink *sink, const char *str) {
    const int count = tov_putstr_fd_p(sink, str);
    return count + tov_putchar_fd_p(sink, '\n');
}

} // namespace

int tov_dprintstrtab(t_sink *sink, char **tab) {
    // A null table is shown the way %s shows a null text, on a line of its own,
    // so that it stays distinct from an empty table.
    if (tab == nullptr)
        return dprintline(sink, nullptr);
    int count = 0;
    for (std::size_t i = 0; tab[i] != nullptr; ++i)
        count += dprintline(sink, tab[i]);
    return count;
}
