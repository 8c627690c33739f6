#include "libtovx/printf/tov_printf_private.hpp"

int tov_putchar_fd_p(t_sink *sink, char c) {
    // The count is of bytes handed to write, whatever write makes of them.
    tov_sink_copy(sink, &c, 1);
    return 1;
}
