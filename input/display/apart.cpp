#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "input/rl_load.hpp"

#include "input/display/readline.hpp"
#include "libtovx/libtovx.hpp"
#include "signals/signals.hpp"

// Readline at its edges: its display buffers made ready before it shows a
// line that is not plain, and a line too long for the shell to let Readline
// keep buffers for, shown by Readline in a child.

// Readline's display buffers made large enough for the line after prompt,
// before Readline shows it, by its echo of a longer plain line, which is
// dropped. Readline's redisplay compares a screen line's worth of cells from
// where the part of a line it shows starts, past the end of a line that ends
// near the end of its buffers, and reads cells of them that no line wrote
// yet; shown after a longer line, it finds them there. The longer line is
// drawn with the cursor at its start, where that comparison stays within the
// line: drawn with the cursor at its end, it would read past its own end.
void tov_prime(const char *prompt, const char *line, std::size_t len, std::size_t *primed) {
    int rows = 0;
    int cols = 0;
    rl_get_screen_size(&rows, &cols);
    // At most the cells a byte may take: a tab eight, a byte shown in octal
    // four, a control character two.
    std::size_t cells =
        std::strlen(prompt) + 2 * static_cast<std::size_t>(cols < 0 ? 0 : cols) + 16;
    for (std::size_t i = 0; i < len; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        cells += c == '\t' ? 8 : c >= 0x7f ? 4 : c < 0x20 ? 2 : 1;
    }
    // The longer line may not fill its last screen line exactly, which has
    // Readline read a cell past it that no line wrote yet (a screen under
    // four columns is drawn four wide).
    const std::size_t width = static_cast<std::size_t>(cols < 4 ? 4 : cols);
    if (cells % width == 0)
        ++cells;
    if (cells <= *primed)
        return;
    // The plain line is mapped for the moment only, so that it holds no
    // memory between lines; a line it cannot be had for is shown all the
    // same.
    void *room =
        mmap(nullptr, cells + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED)
        return;
    auto *longer = static_cast<char *>(room);
    std::memset(longer, 'x', cells);
    longer[cells] = '\0';
    // The first is drawn after a short prompt first: a prompt that fills
    // its last screen line exactly, drawn first into buffers that no line
    // wrote yet, would have Readline read cells of them that hold nothing.
    // (An empty prompt there would change how Readline scrolls the lines
    // after it.)
    if (*primed == 0)
        (void)tov_rl_prime("$ ", longer);
    if (tov_rl_prime(prompt, longer))
        *primed = cells;
    (void)munmap(room, cells + 1);
}

// A line over k_apart_from shown by Readline in a child; false when the
// child could not show it.
bool tov_show_apart(const char *prompt, const char *line, const char *shown,
                    std::size_t shown_len) {
    constexpr int k_nothing_written = 1;
    tov_rl_drain();
    // The child never runs the shell's handlers: a signal waits for the
    // shell, which takes it once the child has ended.
    sigset_t before;
    tov_block_keyboard(&before);
    const pid_t child = fork();
    if (child == 0) {
        char *echo = nullptr;
        std::size_t size = 0;
        if (!tov_rl_capture(prompt, line, &echo, &size))
            _exit(k_nothing_written);
        std::size_t same = 0;
        while (same < size && same < shown_len && echo[same] == shown[same])
            ++same;
        struct iovec rest = {echo + same, size - same};
        tov_writev_fd(&rest, 1, STDOUT_FILENO);
        _exit(0);
    }
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
    if (child < 0)
        return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return true;
    return !WIFEXITED(status) || WEXITSTATUS(status) != k_nothing_written;
}
