#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nautil.hpp"

// What the shell's arguments ask for, read as sh reads them: the words that
// begin with '-' (or '+', which turns a letter off) are options until the
// first other word, "--" or "-"; letters combine in one word (-ec, -lc,
// -le). With no operand, or with -s, the lines come from standard input.
// `-c` runs the lines of its text, the first operand, and a FILE operand
// those of a file, both read as a file on standard input is read, but from
// a descriptor of their own, so that standard input stays the commands'.
// -e ends the shell at the first line that fails. -i and -l (--login) are
// accepted and change nothing: a terminal is interactive in any case, and a
// login shell, like one whose argv[0] starts with '-', reads no profile.
// The language has no positional parameters: words after TEXT or FILE, or
// after -s, are taken and left alone.

namespace {

constexpr char k_usage[] = "Usage: nautil [-eil] [--login] [FILE [WORD ...]]\n"
                           "       nautil [-eil] [--login] -s [WORD ...]\n"
                           "       nautil [-eil] [--login] -c TEXT [WORD ...]\n"
                           "       nautil --help | --version\n";

constexpr char k_help[] =
    "Runs command lines: from standard input when no argument is given (with\n"
    "Readline at a terminal), from FILE, or from TEXT cut at its newlines.\n"
    "Words after TEXT or FILE are ignored.\n"
    "  -c TEXT       run the lines of TEXT\n"
    "  -s            read the lines from standard input\n"
    "  -e            end at the first line that fails, with its status\n"
    "  -i            accepted: a terminal is interactive in any case\n"
    "  -l, --login   accepted: no profile is read\n"
    "Letters combine as in sh (-ec TEXT, -le FILE); +e turns -e off.\n";

// The options met so far.
struct t_options {
    bool text;    // -c
    bool input;   // -s
    bool errexit; // -e
};

constexpr t_invocation done(int status) {
    return t_invocation{t_run::done, -1, status, false, false};
}

// A script's lines, read from fd.
constexpr t_invocation script(int fd, bool text) {
    return t_invocation{t_run::script, fd, 0, text, false};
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

t_invocation unknown(const char *sign, char letter) {
    tov_eprintf("nautil: %s%c: unknown option\n%s", sign, letter, k_usage);
    return done(k_status_refused);
}

// One word of letters after '-' or '+': on is false for '+'. A word with a
// letter that names no option gives the refusal, else run stays input.
t_invocation letters(const char *word, t_options *options) {
    const bool on = word[0] == '-';
    for (const char *letter = word + 1; *letter != '\0'; ++letter) {
        switch (*letter) {
        case 'c':
            if (!on)
                return unknown("+", *letter);
            options->text = true;
            break;
        case 's':
            options->input = on;
            break;
        case 'e':
            options->errexit = on;
            break;
        case 'i':
        case 'l':
            break;
        default:
            return unknown(on ? "-" : "+", *letter);
        }
    }
    return t_invocation{t_run::input, -1, 0, false, false};
}

// A word of two dashes and a name; "--" itself ends the options before.
t_invocation long_option(const char *word) {
    if (strcmp(word, "--help") == 0) {
        tov_printf("%s%s", k_usage, k_help);
        return done(0);
    }
    if (strcmp(word, "--version") == 0) {
        tov_printf("nautil %s\n", NAUTIL_VERSION);
        return done(0);
    }
    if (strcmp(word, "--login") == 0)
        return t_invocation{t_run::input, -1, 0, false, false};
    tov_eprintf("nautil: %s: unknown option\n%s", word, k_usage);
    return done(k_status_refused);
}

// What the operands after the options say: -c takes the first as its text
// (-c wins over -s, as in bash), -s or no operand reads standard input, and
// else the first is the FILE.
t_invocation operands(int first, int ac, char **av, const t_options &options) {
    t_invocation invocation = {t_run::input, -1, 0, false, false};
    if (options.text) {
        if (first >= ac) {
            tov_eprintf("nautil: -c: option requires an argument\n%s", k_usage);
            return done(k_status_refused);
        }
        invocation = from_text(av[first]);
    } else if (!options.input && first < ac) {
        invocation = from_file(av[first]);
    }
    invocation.errexit = options.errexit;
    return invocation;
}

} // namespace

t_invocation tov_arguments(int ac, char **av) {
    t_options options = {false, false, false};
    int i = 1;
    for (; i < ac; ++i) {
        const char *word = av[i];
        if (strcmp(word, "--") == 0 || strcmp(word, "-") == 0) {
            ++i;
            break;
        }
        if ((word[0] != '-' && word[0] != '+') || word[1] == '\0')
            break;
        const t_invocation read =
            word[0] == '-' && word[1] == '-' ? long_option(word) : letters(word, &options);
        if (read.run == t_run::done)
            return read;
    }
    return operands(i, ac, av, options);
}
