#include <cstdlib>

#include "env_store.hpp"
#include "utils/utils.hpp"

namespace {

// The environment texts of the last store a child was started with, kept
// until any store changes: starting a command then costs no rebuilding.
struct t_kept_texts {
    t_list **head;
    unsigned long version;
    char **texts;
};

struct t_env_texts {
    // Moves on at every change of any store, so kept texts of a store that
    // has since changed, or has been freed and its address reused, are never
    // given.
    unsigned long store_version;
    t_kept_texts kept;
};

t_env_texts g_env_texts = {0, {nullptr, 0, nullptr}};

} // namespace

void env_changed(void) {
    ++g_env_texts.store_version;
}

char **env_texts(t_list **head) {
    if (g_env_texts.kept.texts != nullptr && g_env_texts.kept.head == head &&
        g_env_texts.kept.version == g_env_texts.store_version)
        return g_env_texts.kept.texts;
    env_texts_release();
    char **texts = env_to_strs(head);
    if (texts != nullptr)
        g_env_texts.kept = {head, g_env_texts.store_version, texts};
    return texts;
}

void env_texts_release(void) {
    tov_freer_tab(g_env_texts.kept.texts);
    g_env_texts.kept = {nullptr, 0, nullptr};
}

ssize_t get_index(const char *s, char c) {
    return tov_strnchr(s, c);
}

void swap_env_3(void **a, void **b, void **c) {
    void *first = *a;
    *a = *b;
    *b = *c;
    *c = first;
}

void swap_env(void **a, void **b) {
    void *first = *a;
    *a = *b;
    *b = first;
}

void env_del(void *var) {
    env_changed();
    if (var == nullptr)
        return;
    auto *record = static_cast<t_env *>(var);
    if (record->key != nullptr)
        free(record->key);
    if (record->value != nullptr)
        free(record->value);
    free(record);
}

char **env_to_strs(t_list **head) {
    // The sentinel node is counted too: its slot ends the table.
    auto size = static_cast<std::size_t>(tov_lstsize(*head));
    auto **strs = static_cast<char **>(tov_calloc(size, sizeof(char *)));
    if (strs == nullptr)
        return nullptr;
    std::size_t i = 0;
    for (t_list *node = *head; node->content != nullptr; node = node->next) {
        const auto *var = static_cast<const t_env *>(node->content);
        strs[i] = tov_strmerger(3, static_cast<const char *>(var->key), "=",
                                static_cast<const char *>(var->value));
        // A hole would silently cut the environment short and strand the
        // texts after it, so the table is given up whole.
        if (strs[i] == nullptr) {
            tov_freer_tab(strs);
            return nullptr;
        }
        ++i;
    }
    return strs;
}
