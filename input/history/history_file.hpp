#pragma once

#include <cstddef>
#include <sys/types.h>

// The history file of a shell at a terminal (input/history/history.cpp and its
// neighbours). Every shell appends to it under an exclusive flock and
// rewrites it under the same lock; each looks at what the folder's entry
// names once it holds the lock, and opens that file when it no longer holds
// it. The file and its folder are open only while a line is read or written,
// so that the shell holds no descriptor between lines; the folder is reached
// and checked again for every line (input/history/history_folder.cpp), and every
// open, look and rename of that line goes through its descriptor, never
// through a path.
struct t_history_file {
    int fd;            // the file while a line is read or written, else -1
    int dir;           // its folder, checked, while the file is open, else -1
    char *start;       // the absolute path walked to first, links followed as checked (heap)
    const char *below; // the folders under it, "a/b", walked without links and made (static)
    bool own;          // NAUTIL_HISTFILE: no link once a folder of the user is entered
    char *leaf;        // the file's name in its folder, or nullptr when none is used (heap)
    char *path;        // as the messages give it (heap)
    dev_t dev;         // the file that the counts are of
    ino_t ino;
    off_t known;          // the bytes of it counted so far
    std::size_t newlines; // the newlines among them
    bool ends_line;       // the known bytes end with a newline, or are none
    bool trim_failed;     // a rewrite failed: no other is tried
};
constexpr t_history_file k_no_history_file = {-1, -1, nullptr, "", false, nullptr, nullptr,
                                              0,  0,  0,       0,  true,  false};
// The lines the file is cut to, and the count it is cut past.
constexpr std::size_t k_history_kept = 10000;
constexpr std::size_t k_history_most = 20000;

// What a step of the file layer found, for input/history/history.cpp to say:
// the layer itself never writes a message, nor lets the history go.
enum class t_history_outcome {
    none,      // done, or nothing to tell
    refused,   // the file may not or cannot be used: reason says why
    failed,    // the file was not written (or rewritten): error is the errno
    no_memory, // a step was given up for want of memory; the file stays in use
};
struct t_history_result {
    t_history_outcome news;
    const char *reason; // refused: a static text, good until the next call
    int error;          // failed
};

// In input/history/history_folder.cpp: the file's folder reached from "/" and checked step by step,
// its missing folders made with mode 0700: an O_PATH descriptor of it, or -1 with *reason naming
// the folder and why it is not used (a static text, good until the next call).
[[nodiscard]] int tov_history_folder(const t_history_file *file, const char **reason);
// In input/history/history_open.cpp: the folder reached again into file->dir
// and the file opened in it: the
// file's descriptor, or -1 with *reason saying why it is not used and
// file->dir closed.
[[nodiscard]] int tov_history_open(t_history_file *file, const char **reason);
// The file opened again in file->dir, which stays open, with O_NOFOLLOW,
// created with mode 0600 when missing, and checked on the descriptor: the
// descriptor, or -1 with *reason saying why it is not used.
[[nodiscard]] int tov_history_reopen(const t_history_file *file, const char **reason);
// The file and its folder let go, for the next line to reach again.
void tov_history_close(t_history_file *file);
// Why the open file fd may not be used (not a regular file, another user's,
// writable by group or others), or nullptr when it may.
[[nodiscard]] const char *tov_history_refusal(int fd);
// In input/history/history_file.cpp: the file opened and its last lines
// given to Readline's history, under a shared lock; refused when it is not
// to be used.
[[nodiscard]] t_history_result tov_history_load(t_history_file *file);
// The line and its newline appended in one write, under the lock, and the
// file rewritten to its last lines once it holds too many. A failure leaves
// the file as it was; refused: the file may no longer be used.
[[nodiscard]] t_history_result tov_history_append(t_history_file *file, const char *line);
// In input/history/history_trim.cpp, under the exclusive lock, with every
// byte of the file known: a new file of
// its last k_history_kept lines put in its place, and held from then on.
[[nodiscard]] t_history_result tov_history_trim(t_history_file *file);
// Where the last keep lines of the first size bytes of fd start (0 when
// they hold fewer), the newlines among those bytes and whether they end with
// one; false with errno when a read fails.
[[nodiscard]] bool tov_history_tail(int fd, off_t size, std::size_t keep, off_t *start,
                                    std::size_t *newlines, bool *ends_line);
// n bytes of fd from at into into; false with errno when they cannot be read.
[[nodiscard]] bool tov_history_read(int fd, char *into, std::size_t n, off_t at);
