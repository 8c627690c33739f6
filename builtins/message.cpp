#include <sys/uio.h>

#include "builtins/message.hpp"
#include "libtovx/libtovx.hpp"

namespace {

// More pieces than any message of the builtins has.
constexpr std::size_t k_most_pieces = 8;

} // namespace

void tov_say(int fd, const char *const *texts, std::size_t count) {
    struct iovec pieces[k_most_pieces];
    if (count > k_most_pieces)
        count = k_most_pieces;
    for (std::size_t i = 0; i < count; ++i)
        pieces[i] = {const_cast<char *>(texts[i]), tov_strlen(texts[i])};
    tov_writev_fd(pieces, static_cast<int>(count), fd);
}
