#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "input/take/sources.hpp"
#include "input/take/take.hpp"

// A file the shell can seek in (a regular file) is read in blocks. Lines are
// cut out of the block; the file offset is left alone until a hand-over puts
// it at the end of what the shell has used.
//
// A hand-over means that a command, an output file of the line or the
// here-document reader may read the file, or write it: the block is then
// forgotten, and the shell reads on from the offset those left, as the file
// now stands.

namespace {

constexpr std::size_t k_block = std::size_t{64} * 1024;
// The first read after a hand-over: a command or a here-document often
// follows a few lines on, and all that was read past them is read again.
// Each further block is twice as large, up to k_block.
constexpr std::size_t k_first_block = std::size_t{4} * 1024;

struct t_seekable {
    int fd; // the file
    // block[pos, len) holds the file from offset at + pos on.
    off_t at;
    std::size_t pos;
    std::size_t len;
    std::size_t window; // the size of the next read
    bool handed_over;
    off_t handed_at;
    char block[k_block];
};

t_seekable g_seekable = {};

// After a hand-over, the block is read again from the offset that whoever
// used the file after the shell left it at.
void take_back() {
    g_seekable.handed_over = false;
    const off_t now = lseek(g_seekable.fd, 0, SEEK_CUR);
    g_seekable.at = now == -1 ? g_seekable.handed_at : now;
    g_seekable.pos = 0;
    g_seekable.len = 0;
    g_seekable.window = k_first_block;
}

enum class t_block { read, end, failed };

// The next block, or the end of the file, or a read that failed.
[[nodiscard]] t_block next_block() {
    const off_t next = g_seekable.at + static_cast<off_t>(g_seekable.len);
    for (;;) {
        const ssize_t got = pread(g_seekable.fd, g_seekable.block, g_seekable.window, next);
        if (got > 0) {
            g_seekable.at = next;
            g_seekable.pos = 0;
            g_seekable.len = static_cast<std::size_t>(got);
            if (g_seekable.window < k_block)
                g_seekable.window *= 2;
            return t_block::read;
        }
        if (got == 0)
            return t_block::end;
        if (errno != EINTR)
            return t_block::failed;
    }
}

} // namespace

void tov_seekable_setup(int fd, off_t at) {
    g_seekable.fd = fd;
    g_seekable.at = at;
    g_seekable.window = k_first_block;
}

t_take tov_seekable_take(t_input_line *line) {
    if (g_seekable.handed_over)
        take_back();
    for (;;) {
        const char *start = g_seekable.block + g_seekable.pos;
        const std::size_t left = g_seekable.len - g_seekable.pos;
        const char *newline = static_cast<const char *>(std::memchr(start, '\n', left));
        if (newline != nullptr) {
            const auto len = static_cast<std::size_t>(newline - start);
            tov_line_add(line, start, len);
            g_seekable.pos += len + 1;
            return t_take::line;
        }
        if (left > 0)
            tov_line_add(line, start, left);
        g_seekable.pos = g_seekable.len;
        switch (next_block()) {
        case t_block::read:
            break;
        case t_block::end:
            return line->started ? t_take::line : t_take::end;
        case t_block::failed:
            return t_take::failed;
        }
    }
}

bool tov_seekable_at_end(void) {
    const off_t used = g_seekable.handed_over ? lseek(g_seekable.fd, 0, SEEK_CUR)
                                              : g_seekable.at + static_cast<off_t>(g_seekable.pos);
    struct stat status = {};
    return used != -1 && fstat(g_seekable.fd, &status) == 0 && status.st_size <= used;
}

void tov_seekable_hand_over(void) {
    if (g_seekable.handed_over)
        return;
    const off_t used = g_seekable.at + static_cast<off_t>(g_seekable.pos);
    g_seekable.handed_over = true;
    g_seekable.handed_at = used;
    (void)lseek(g_seekable.fd, used, SEEK_SET);
}
