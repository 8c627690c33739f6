#include <cstdlib>

#include "env_store.hpp"

namespace {

constexpr char k_malloc_failed[] = "nautil: malloc failed\n";

} // namespace

// Room for the whole entry and a terminator, so an entry without "=" still
// fits; only the bytes after the first "=" are copied.
char *get_value(const char *str) {
    auto *value = static_cast<char *>(tov_calloc(tov_strlen(str) + 1, 1));
    if (value == nullptr)
        return nullptr;
    ssize_t equal = get_index(str, '=');
    if (equal < 0)
        return value;
    std::size_t length = 0;
    for (const char *rest = str + equal + 1; rest[length] != '\0'; ++length)
        value[length] = rest[length];
    return value;
}

// Stops at the first "=", so "A=b=c" gives "A" here and "b=c" from get_value; without "=" the
// whole text is the key.
char *get_key(const char *str) {
    auto *key = static_cast<char *>(tov_calloc(tov_strlen(str) + 1, 1));
    if (key == nullptr)
        return nullptr;
    for (std::size_t i = 0; str[i] != '\0' && str[i] != '='; ++i)
        key[i] = str[i];
    return key;
}

int create_value_by_key_dup(const char *key, const char *value, t_list **env) {
    char *key_copy = tov_strdup(key);
    if (key_copy == nullptr) {
        tov_eprintf(k_malloc_failed);
        return 1;
    }
    char *value_copy = tov_strdup(value);
    if (value_copy == nullptr) {
        free(key_copy);
        tov_eprintf(k_malloc_failed);
        return 1;
    }
    // An existing record keeps its own key text; the copy only serves a new one.
    int key_taken = 0;
    if (env_index_put(key_copy, value_copy, env, &key_taken) != 0) {
        free(key_copy);
        free(value_copy);
        tov_eprintf(k_malloc_failed);
        return 1;
    }
    if (key_taken == 0)
        free(key_copy);
    return 0;
}

int delete_by_key(const char *key, t_list **head) {
    return env_index_remove(key, head);
}

// Returns 1 for an acceptable name: "A#1" passes, "1A" and "A-B" do not.
int possible_key(const char *key) {
    if (tov_isdigit(key[0]) || key[0] == '@')
        return 0;
    for (std::size_t i = 0; key[i] != '\0'; ++i) {
        if (!tov_isalnum(key[i]) && key[i] != '_' && key[i] != '#' && key[i] != '@')
            return 0;
    }
    return 1;
}
