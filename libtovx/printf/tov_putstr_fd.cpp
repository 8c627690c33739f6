/*
 * Text is pointed at, not copied, so it must stay unchanged until the flush.
 */
#include "libtovx/libtovx.hpp"
#include "libtovx/printf/tov_printf_private.hpp"

int tov_putstr_fd_p(t_sink *sink, const char *str) {
    if (str == nullptr)
        str = "(null)";
    const std::size_t len = tov_strlen(str);
    tov_sink_point(sink, str, len);
    return static_cast<int>(len);
}
