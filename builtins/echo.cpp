#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <langinfo.h>
#include <sys/uio.h>

#include "builtins/builtins.hpp"
#include "builtins/message.hpp"

// echo writes its words as bash's builtin echo does: the words that lead and
// are options (-n, -e, -E and their runs, as -neE) are taken off, every
// other word is written as it stands, and with -e the backslash escapes are
// turned into the bytes they stand for. The whole output goes out in one
// write; one that cannot be written whole gives 1, after the message.

namespace {

constexpr char k_escape = 0x1b;
constexpr unsigned long k_last_ascii = 0x7f;
constexpr std::size_t k_octal_digits = 3; // after "\0"
constexpr std::size_t k_hex_digits = 2;   // after "\x"
constexpr std::size_t k_short_unicode_digits = 4;
constexpr std::size_t k_long_unicode_digits = 8;
// The most bytes one escape can give: "\U" with eight digits written back
// as "\U" and eight digits, or six bytes of UTF-8.
constexpr std::size_t k_longest_escape = 10;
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

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Up to most hex digits of text from *at on, into *value; the count taken.
std::size_t take_hex(const char *text, std::size_t *at, std::size_t most, unsigned long *value) {
    std::size_t taken = 0;
    *value = 0;
    while (taken < most && hex_value(text[*at]) >= 0) {
        *value = *value * 16 + static_cast<unsigned long>(hex_value(text[*at]));
        ++*at;
        ++taken;
    }
    return taken;
}

// code in UTF-8, in the long forms up to six bytes that bash writes for any
// code below 2^31; 0 bytes for a larger one.
std::size_t utf8_of(unsigned long code, char *out) {
    if (code <= k_last_ascii) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    std::size_t count = 0;
    constexpr unsigned long k_limits[] = {0x7ff, 0xffff, 0x1fffff, 0x3ffffff, 0x7fffffff};
    while (count < std::size(k_limits) && code > k_limits[count])
        ++count;
    if (count == std::size(k_limits))
        return 0;
    const std::size_t size = count + 2;
    constexpr unsigned char k_lead[] = {0xc0, 0xe0, 0xf0, 0xf8, 0xfc};
    for (std::size_t i = size - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (code & 0x3f));
        code >>= 6;
    }
    out[0] = static_cast<char>(k_lead[count] | code);
    return size;
}

// Whether the locale's characters are UTF-8. A shell that reads with
// Readline has LC_CTYPE from the environment, as Readline takes it when it
// starts; a shell that runs a script or a -c text never starts Readline, and
// takes it here instead, the first time a character beyond ASCII asks, so
// that no other start pays for it. A locale that someone already chose stays.
bool utf8_characters() {
    static bool taken = false;
    if (!taken) {
        taken = true;
        const char *now = setlocale(LC_CTYPE, nullptr);
        if (now != nullptr && strcmp(now, "C") == 0)
            (void)setlocale(LC_CTYPE, "");
    }
    return strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// "\u" or "\U" with its digits: the character in UTF-8 when the locale's
// characters are, else the escape written back with the digits in upper
// case and in full, as bash does.
std::size_t unicode_of(unsigned long code, char kind, char *out) {
    char bytes[k_longest_escape];
    const std::size_t size = utf8_of(code, bytes);
    if (size == 0)
        return 0;
    if (code <= k_last_ascii || utf8_characters()) {
        memcpy(out, bytes, size);
        return size;
    }
    const std::size_t digits = code > 0xffff ? k_long_unicode_digits : k_short_unicode_digits;
    out[0] = '\\';
    out[1] = digits == k_long_unicode_digits ? 'U' : kind;
    for (std::size_t i = 0; i < digits; ++i)
        out[2 + i] = "0123456789ABCDEF"[(code >> (4 * (digits - 1 - i))) & 0xf];
    return 2 + digits;
}

char simple_escape(char c) {
    switch (c) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'e':
    case 'E':
        return k_escape;
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    case '\\':
        return '\\';
    default:
        return 0;
    }
}

// The escape whose letter stands at text[*at] (just past its backslash), into
// out; *at steps past it. The count of bytes made; *stop is set by "\c",
// after which nothing more is written.
std::size_t escape_of(const char *text, std::size_t *at, char *out, bool *stop) {
    const char c = text[*at];
    if (c == '\0') {
        out[0] = '\\';
        return 1;
    }
    ++*at;
    if (c == 'c') {
        *stop = true;
        return 0;
    }
    if (const char simple = simple_escape(c); simple != 0) {
        out[0] = simple;
        return 1;
    }
    unsigned long value = 0;
    if (c == '0') {
        for (std::size_t taken = 0; taken < k_octal_digits && text[*at] >= '0' && text[*at] <= '7';
             ++taken)
            value = value * 8 + static_cast<unsigned long>(text[(*at)++] - '0');
        out[0] = static_cast<char>(value & 0xff);
        return 1;
    }
    if (c == 'x' && take_hex(text, at, k_hex_digits, &value) > 0) {
        out[0] = static_cast<char>(value);
        return 1;
    }
    const std::size_t most = c == 'u' ? k_short_unicode_digits : k_long_unicode_digits;
    if ((c == 'u' || c == 'U') && take_hex(text, at, most, &value) > 0)
        return unicode_of(value, c, out);
    // Any other letter, and "\x", "\u" or "\U" without a digit, stay as
    // written.
    out[0] = '\\';
    out[1] = c;
    return 2;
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
        *len += escape_of(word, &i, out + *len, &stop);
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
