/*
 * Gathers output as pieces for one vectored write, flushing early when the pieces or the room run
 * out. Copied bytes go into room and are then added as pieces like any other text.
 */
#include <cstring>
#include <sys/uio.h>

#include "libtovx/libtovx.hpp"
#include "libtovx/printf/tov_printf_private.hpp"

void tov_sink_point(t_sink *sink, const char *bytes, std::size_t n) {
    if (n == 0)
        return;
    if (sink->count > 0) {
        struct iovec *last = &sink->pieces[sink->count - 1];
        // Bytes that follow the last piece in memory extend it, so "-" and "42" copied in turn
        // share one piece.
        if (static_cast<const char *>(last->iov_base) + last->iov_len == bytes) {
            last->iov_len += n;
            return;
        }
    }
    if (sink->count == k_sink_pieces)
        tov_sink_flush(sink);
    sink->pieces[sink->count++] = {const_cast<char *>(bytes), n};
}

void tov_sink_copy(t_sink *sink, const char *bytes, std::size_t n) {
    while (n > 0) {
        // Room and pieces are emptied together, so both must have space
        // before the copy goes in.
        if (sink->used == k_sink_room || sink->count == k_sink_pieces)
            tov_sink_flush(sink);
        std::size_t part = k_sink_room - sink->used;
        if (part > n)
            part = n;
        char *at = sink->room + sink->used;
        std::memcpy(at, bytes, part);
        sink->used += part;
        // A piece is free here, so this call cannot flush and reset room under the new bytes.
        tov_sink_point(sink, at, part);
        bytes += part;
        n -= part;
    }
}

void tov_sink_flush(t_sink *sink) {
    if (sink->count > 0)
        tov_writev_fd(sink->pieces, sink->count, sink->fd);
    sink->count = 0;
    sink->used = 0;
}
