#include <cstdlib>

#include "nautil.hpp"
#include "utils/tov_quote_scan.hpp"
#include "utils/utils.hpp"

namespace {

// The word as it is rebuilt: everything before the read position of the input,
// with the values already in. Grown geometrically, so a word costs time linear
// in its length and in what it expands to.
struct t_expansion {
    char *text;
    std::size_t len;
    std::size_t cap;
    int quote; // quote state of the next position, taken on the text with values in
};

[[nodiscard]] bool expansion_grow(t_expansion *out, std::size_t extra) {
    if (out->len + extra < out->cap)
        return true;
    std::size_t cap = out->cap * 2;
    while (cap <= out->len + extra)
        cap *= 2;
    auto *grown = static_cast<char *>(realloc(out->text, cap));
    if (grown == nullptr) {
        tov_eprintf("nautil: malloc failed\n");
        return false;
    }
    out->text = grown;
    out->cap = cap;
    return true;
}

// Appends n bytes (false after the message when memory runs out) and steps the quote state over
// each of them, so that a quote brought in by a value counts for the rest of the word exactly as a
// typed one does.
[[nodiscard]] bool expansion_append(t_expansion *out, const char *bytes, std::size_t n) {
    if (!expansion_grow(out, n))
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        out->text[out->len++] = bytes[i];
        out->quote = tov_quote_next(out->quote, bytes[i]);
    }
    out->text[out->len] = '\0';
    return true;
}

bool ends_key(char c) {
    return c == '\0' || c == '$' || c == ' ' || c == '"';
}

// str starts at a "$". Every character up to a terminator, "$", space or
// double quote belongs to the key, quotes and slashes included.
[[nodiscard]] char *reference_key(const char *str) {
    char *key;
    if (str[1] == '$')
        key = tov_strdup("$");
    else if (str[1] == ' ' || str[1] == '\0')
        key = tov_strdup("");
    else if (str[1] == '?')
        key = tov_strdup("?");
    else {
        std::size_t len = 0;
        while (!ends_key(str[1 + len]))
            ++len;
        // Bounded by the key: the rest of the word is never measured.
        key = tov_strndup(str + 1, len);
    }
    if (key == nullptr)
        tov_eprintf("nautil: malloc failed\n");
    return key;
}

// The text stays its owner's: the constant "$", exit_code_str or the store's.
const char *reference_value(t_data *data, const char *key) {
    if (key[0] == '\0')
        return "$";
    if (tov_strcmp(key, "?") == 0)
        return data->exit_code_str;
    return get_value_by_key(key, data->env);
}

} // namespace

int tov_gen_exit_code_var(t_data *data) {
    char *text = tov_itoa(data->exit_code);
    if (text == nullptr) {
        tov_printf("nautil: malloc failed");
        return 1;
    }
    free(data->exit_code_str);
    data->exit_code_str = text;
    return 0;
}

char *tov_env_filler(t_data *data, const char *str) {
    t_expansion out = {nullptr, 0, tov_strlen(str) + 1, 0};
    out.text = static_cast<char *>(malloc(out.cap));
    if (out.text == nullptr) {
        tov_eprintf("nautil: malloc failed\n");
        return nullptr;
    }
    out.text[0] = '\0';
    std::size_t at = 0;
    bool failed = false;
    while (str[at] != '\0' && !failed) {
        // The inside of a single-quoted stretch and its closing quote pass
        // unchanged; the opening quote itself stands outside.
        while (str[at] != '\0' && out.quote == 1 && !failed)
            failed = !expansion_append(&out, &str[at++], 1);
        // A "$" right after an inserted value starts the next reference at
        // once, whatever quote the value brought in.
        while (str[at] == '$' && !failed) {
            char *key = reference_key(&str[at]);
            if (key == nullptr) {
                failed = true;
                break;
            }
            const char *value = reference_value(data, key);
            const std::size_t replaced = 1 + tov_strlen(key);
            free(key);
            // Only $? with no exit-code text yet; the driver never lets it happen.
            if (value == nullptr) {
                free(out.text);
                return nullptr;
            }
            if (!expansion_append(&out, value, tov_strlen(value)))
                failed = true;
            at += replaced;
        }
        if (str[at] != '\0' && !failed)
            failed = !expansion_append(&out, &str[at++], 1);
    }
    if (failed) {
        free(out.text);
        return nullptr;
    }
    return out.text;
}
