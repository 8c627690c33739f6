#include <cstdlib>
#include <cstring>
#include <sys/uio.h>

#include "builtins/builtins.hpp"
#include "builtins/echo_escape.hpp"
#include "builtins/message.hpp"

// echo writes its words as bash's builtin echo does: the words that lead and
// are options (-n, -e, -E and their runs, as -neE) are taken off, every
// other word is written as it stands, and with -e the backslash escapes are
// turned into the bytes they stand for. The whole output goes out in one
// write; one that cannot be written whole gives 1, after the message.

namespace {

// An output that fits in this many bytes is made without an allocation.
constexpr std::size_t k_small_output = 512;

struct t_echo_options {
    bool newline;
    bool escapes;
};

// Sets the options of an option word; checked first by check_argument.
void take_options(const char *word, t_echo_options *options) {
    for (std::size_t i = 1; word[i] != '\0'; ++i) {
        if (word[i] == 'n')
            options->newline = false;
        else
            options->escapes = word[i] == 'e';
    }
}

// Appends word to out at *len, its escapes turned when escapes is set. False
// once "\c" has stopped the output.
bool put_word(const char *word, bool escapes, char *out, std::size_t *len) {
    if (!escapes) {
        const std::size_t size = tov_strlen(word);
        memcpy(out + *len, word, size);
        *len += size;
        return true;
    }
    bool stop = false;
    for (std::size_t i = 0; word[i] != '\0' && !stop;) {
        if (word[i] != '\\') {
            out[(*len)++] = word[i++];
            continue;
        }
        ++i;
        *len += tov_echo_escape(word, &i, out + *len, &stop);
    }
    return !stop;
}

// An escape never gives more bytes than it is written with, except "\u"
// and "\U" written back in full, which give at most one and a half times as
// many ("\u80" as "\u0080").
std::size_t room_for(char **words, bool escapes) {
    std::size_t room = 1; // the newline
    for (std::size_t i = 0; words[i] != nullptr; ++i)
        room += tov_strlen(words[i]) * (escapes ? 2 : 1) + 1;
    return room;
}

} // namespace

int is_space(char c) {
    return c == ' ' || c == '\f' || c == '\v' || c == '\t' || c == '\r' || c == '\n';
}

// An option word is "-" and one or more of 'n', 'e' and 'E'; only one that
// holds an 'n' turns the final newline off.
int check_argument(const char *str, int *check) {
    if (str[0] != '-' || str[1] == '\0')
        return 1;
    int has_n = 0;
    for (std::size_t i = 1; str[i] != '\0'; ++i) {
        if (str[i] == 'n')
            has_n = 1;
        else if (str[i] != 'e' && str[i] != 'E')
            return 1;
    }
    if (has_n)
        *check = 1;
    return 0;
}

int echo(int fd, char **strs) {
    t_echo_options options = {true, false};
    std::size_t first = 0;
    int no_newline = 0;
    while (strs[first] != nullptr && check_argument(strs[first], &no_newline) == 0)
        take_options(strs[first++], &options);
    char **words = strs + first;
    // A short output is made on the stack, without an allocation.
    char small[k_small_output];
    const std::size_t room = room_for(words, options.escapes);
    char *out = room <= sizeof small ? small : static_cast<char *>(malloc(room));
    if (out == nullptr) {
        tov_eprintf("nautil: malloc failed\n");
        return 1;
    }
    std::size_t len = 0;
    bool going = true;
    for (std::size_t i = 0; words[i] != nullptr && going; ++i) {
        if (i > 0)
            out[len++] = ' ';
        going = put_word(words[i], options.escapes, out, &len);
    }
    if (going && options.newline)
        out[len++] = '\n';
    const struct iovec piece = {out, len};
    const int error = tov_output(fd, &piece, 1);
    if (out != small)
        free(out);
    return tov_output_status("echo", error);
}
