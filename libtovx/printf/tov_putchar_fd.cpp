#include <unistd.h>

#include "libtovx/printf/tov_printf_private.hpp"

int tov_putchar_fd_p(int fd, char c) {
    // The count is of bytes handed to write, whatever write makes of them.
    const ssize_t written = write(fd, &c, 1);
    static_cast<void>(written);
    return 1;
}
