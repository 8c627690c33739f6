#include <unistd.h>

#include "libtovx/libtovx.hpp"

void tov_putchar_fd(char c, int fd) {
    // A lost byte is not reported: output is best effort by design.
    const ssize_t written = write(fd, &c, 1);
    static_cast<void>(written);
}
