#pragma once

#include <csignal>
#include <cstddef>
#include <sys/types.h>
#include <termios.h>

#include "nautil.hpp"

// What the here-document files share: the stage in the shell (heredoc.cpp),
// the reader child it forks at a terminal and the reading of a body in the
// shell off a terminal (heredoc_reader.cpp), and the shell's wait for the
// reader (heredoc_wait.cpp).

constexpr char k_heredoc_prompt[] = "> ";
// How the reader ends: the body read to its delimiter or to the end of the
// input and written whole, or read but not all written.
constexpr int k_status_reader_done = 0;
constexpr int k_status_body_lost = 1;
constexpr int k_status_no_memory = 2; // a body line could not be held

// What the reader at a terminal leaves for the shell in a page that both
// share. When the reader fails or dies before the end of the body, the shell
// reads the rest of the body and drops it, so that no body line runs.
struct t_reader_news {
    // The body has been read to its end.
    volatile sig_atomic_t past_body;
};

// The terminal's settings before the body, put back after a reader that may
// have left it raw. Nothing is kept off a terminal.
struct t_terminal {
    bool kept;
    struct termios settings;
};
[[nodiscard]] t_terminal tov_terminal_now(void);
void tov_terminal_restore(const t_terminal *terminal);

// Waits for the reader and gives its status (-1 when it cannot be had). A
// termination or a hang-up of the shell ends both, and at a terminal a stop
// of the reader stops the shell.
[[nodiscard]] int tov_reader_wait(pid_t reader, const t_terminal *terminal,
                                  const t_endings *endings);
// The reader's life at a terminal, in the forked child: the body read into
// body, and the process ended with one of the statuses above.
[[noreturn]] void tov_reader_run(const char *stop, int body, t_reader_news *news,
                                 const t_endings *shell_endings);
// A body off a terminal, read by the shell itself into body, each line shown
// as a command line is (a script's with no prompt and no echo), the
// delimiter line taken with it: one of the reader's statuses above.
[[nodiscard]] int tov_reader_in_shell(const char *stop, int body);
