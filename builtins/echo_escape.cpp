#include <clocale>
#include <cstring>
#include <iterator>
#include <langinfo.h>

#include "builtins/echo_escape.hpp"

// The backslash escapes of echo -e, each turned into the bytes it stands for
// as bash's echo turns it.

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

} // namespace

std::size_t tov_echo_escape(const char *text, std::size_t *at, char *out, bool *stop) {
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
