#include <cstdlib>

#include "libtovx/libtovx.hpp"
#include "nautil.hpp"
#include "utils/utils.hpp"

// Each step walks its input with a running quote state; an inserting step
// counts its spaces in one walk, allocates once and fills in a second. A
// pasted line of a few hundred KiB must cost a few passes, never one per
// inserted or deleted space.

namespace {

char *tov_spacer_after(const char *str);
char *tov_spacer_before(const char *str);
void tov_space_simplifier(char *str);

} // namespace

char *tov_normalizer(const char *str) {
    if (tov_str_is_empty(str))
        return tov_strdup(" ");
    char *temp = tov_spacer_after(str);
    if (temp == nullptr)
        return nullptr;
    char *out = tov_spacer_before(temp);
    free(temp);
    if (out == nullptr)
        return nullptr;
    tov_space_simplifier(out);
    std::size_t len = tov_strlen(out);
    if (len > 0 && out[len - 1] == ' ')
        out[len - 1] = '\0';
    return out;
}

namespace {

bool is_operator(char c) {
    return c == '|' || c == '<' || c == '>';
}

// An operator is no quote, so every character of an operator run has the
// state of its first one, and a run ends where the next character differs.
bool ends_run(const char *str, std::size_t i, int q) {
    return q == 0 && is_operator(str[i]) && str[i + 1] != str[i];
}

bool starts_run(const char *str, std::size_t i, int q) {
    return q == 0 && is_operator(str[i]) && (i == 0 || str[i - 1] != str[i]);
}

// A space goes after every run that does not end the text, even when one is
// already there; the simplifier takes the surplus out.
char *tov_spacer_after(const char *str) {
    std::size_t len = 0;
    std::size_t inserted = 0;
    int q = 0;
    for (; str[len] != '\0'; ++len) {
        if (ends_run(str, len, q) && str[len + 1] != '\0')
            ++inserted;
        q = tov_quote_step(q, str[len]);
    }
    auto *out = static_cast<char *>(malloc(len + inserted + 1));
    if (out == nullptr)
        return nullptr;
    std::size_t w = 0;
    q = 0;
    for (std::size_t i = 0; str[i] != '\0'; ++i) {
        out[w++] = str[i];
        if (ends_run(str, i, q) && str[i + 1] != '\0')
            out[w++] = ' ';
        q = tov_quote_step(q, str[i]);
    }
    out[w] = '\0';
    return out;
}

char *tov_spacer_before(const char *str) {
    std::size_t len = 0;
    std::size_t inserted = 0;
    int q = 0;
    for (; str[len] != '\0'; ++len) {
        if (starts_run(str, len, q) && len > 0)
            ++inserted;
        q = tov_quote_step(q, str[len]);
    }
    auto *out = static_cast<char *>(malloc(len + inserted + 1));
    if (out == nullptr)
        return nullptr;
    std::size_t w = 0;
    q = 0;
    for (std::size_t i = 0; str[i] != '\0'; ++i) {
        if (starts_run(str, i, q) && i > 0)
            out[w++] = ' ';
        out[w++] = str[i];
        q = tov_quote_step(q, str[i]);
    }
    out[w] = '\0';
    return out;
}

// Every run of spaces outside quotes keeps its first space, also at the very
// start of the line; spaces inside quotes are never touched. A space is no
// quote, so a run of spaces is wholly inside or wholly outside.
void tov_space_simplifier(char *str) {
    std::size_t w = 0;
    int q = 0;
    bool after_free_space = false;
    for (std::size_t r = 0; str[r] != '\0'; ++r) {
        bool free_space = str[r] == ' ' && q == 0;
        q = tov_quote_step(q, str[r]);
        if (free_space && after_free_space)
            continue;
        after_free_space = free_space;
        str[w++] = str[r];
    }
    str[w] = '\0';
}

} // namespace
