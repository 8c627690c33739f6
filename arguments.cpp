#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nautil.hpp"

// What the shell's arguments ask for. With none, the lines come from
// standard input. `-c TEXT` runs the lines of TEXT and `FILE` those of a
// file, both read as a file on standard input is read, but from a
// descriptor of their own, so that standard input stays the commands'. The
// language has no positional parameters: words after TEXT or FILE are taken
// and left alone. A login shell's argv[0] starts with '-', which changes
// nothing, as nautil reads no profile.

namespace {

constexpr char k_usage[] = "Usage: nautil [FILE]\n"
                           "       nautil -c TEXT [WORD]...\n"
                           "       nautil --help | --version\n";

constexpr char k_help[] =
    "Runs command lines: from standard input when no argument is given (with\n"
    "Readline at a terminal), from FILE, or from TEXT cut at its newlines.\n"
    "Words after TEXT or FILE are ignored.\n";

constexpr t_invocation done(int status) {
    return t_invocation{t_run::done, -1, status, false};
}

// A script's lines, read from fd.
constexpr t_invocation script(int fd, bool text) {
    return t_invocation{t_run::script, fd, 0, text};
}

// The text of -c in a file of memory, at its start: the shell reads it as it
// reads a file, and a here-document's reader stops in it where the shell
// goes on.
t_invocation from_text(const char *text) {
    const int fd = memfd_create("nautil -c", MFD_CLOEXEC);
    if (fd == -1) {
        tov_eprintf("nautil: -c: %s\n", strerror(errno));
        return done(k_status_failure);
    }
    if (const int error = tov_write_all(fd, text, strlen(text)); error != 0) {
        tov_eprintf("nautil: -c: %s\n", strerror(error));
        close(fd);
        return done(k_status_failure);
    }
    (void)lseek(fd, 0, SEEK_SET);
    return script(fd, true);
}

// A script file, as sh opens one: 127 when it cannot be opened, 126 when it
// is a directory.
t_invocation from_file(const char *path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1) {
        tov_eprintf("nautil: %s: %s\n", path, strerror(errno));
        return done(k_status_not_found);
    }
    struct stat status = {};
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        tov_eprintf("nautil: %s: %s\n", path, strerror(EISDIR));
        close(fd);
        return done(k_status_cannot_execute);
    }
    return script(fd, false);
}

} // namespace

t_invocation tov_arguments(int ac, char **av) {
    for (int i = 1; i < ac; ++i) {
        const char *word = av[i];
        if (word[0] != '-')
            return from_file(word);
        if (strcmp(word, "--") == 0)
            return i + 1 < ac ? from_file(av[i + 1]) : t_invocation{t_run::input, -1, 0, false};
        if (strcmp(word, "-c") == 0) {
            if (i + 1 < ac)
                return from_text(av[i + 1]);
            tov_eprintf("nautil: -c: option requires an argument\n%s", k_usage);
            return done(k_status_refused);
        }
        if (strcmp(word, "--help") == 0) {
            tov_printf("%s%s", k_usage, k_help);
            return done(0);
        }
        if (strcmp(word, "--version") == 0) {
            tov_printf("nautil %s\n", NAUTIL_VERSION);
            return done(0);
        }
        tov_eprintf("nautil: %s: unknown option\n%s", word, k_usage);
        return done(k_status_refused);
    }
    return t_invocation{t_run::input, -1, 0, false};
}
