#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/rl_load.hpp"

#include "input/terminal/parts.hpp"
#include "input/terminal/terminal.hpp"
#include "libtovx/libtovx.hpp"

// The names Tab completion offers for a command and for a variable. Each
// completion reads PATH's directories again, so that a program added,
// removed or made executable, or a PATH changed, counts at the next Tab; only
// the entries that start with the text typed are looked at beyond their name.

namespace {

const t_name_source *g_names = nullptr;

// A name found, with the place of its source: 0 for the builtins and the
// store, n for the n-th directory of PATH.
struct t_found {
    char *name;
    std::size_t place;
};

struct t_found_list {
    t_found *items;
    std::size_t len;
    std::size_t cap;
};

// The names of the completion under way, handed to Readline one per call.
struct t_handing {
    t_found_list found;
    std::size_t next;
};

t_handing g_handing = {{nullptr, 0, 0}, 0};

void found_clear(t_found_list *list) {
    for (std::size_t i = 0; i < list->len; ++i)
        free(list->items[i].name);
    free(list->items);
    *list = {nullptr, 0, 0};
}

// A copy of name with prefix before it, kept; false when memory ran out.
[[nodiscard]] bool found_add(t_found_list *list, const char *prefix, const char *name,
                             std::size_t place) {
    if (list->len == list->cap) {
        const std::size_t cap = list->cap == 0 ? 64 : list->cap * 2;
        auto *grown = static_cast<t_found *>(realloc(list->items, cap * sizeof(t_found)));
        if (grown == nullptr)
            return false;
        list->items = grown;
        list->cap = cap;
    }
    char *copy = tov_strjoin(prefix, name);
    if (copy == nullptr)
        return false;
    list->items[list->len++] = {copy, place};
    return true;
}

int by_name(const void *a, const void *b) {
    const auto *x = static_cast<const t_found *>(a);
    const auto *y = static_cast<const t_found *>(b);
    const int order = std::strcmp(x->name, y->name);
    if (order != 0)
        return order;
    return x->place < y->place ? -1 : (x->place > y->place ? 1 : 0);
}

int by_place(const void *a, const void *b) {
    const auto *x = static_cast<const t_found *>(a);
    const auto *y = static_cast<const t_found *>(b);
    if (x->place != y->place)
        return x->place < y->place ? -1 : 1;
    return std::strcmp(x->name, y->name);
}

// Each name once, where it is first found, in the order of the places and
// by name within a place.
void found_settle(t_found_list *list) {
    if (list->len == 0)
        return;
    std::qsort(list->items, list->len, sizeof(t_found), by_name);
    std::size_t kept = 1;
    for (std::size_t i = 1; i < list->len; ++i) {
        if (std::strcmp(list->items[i].name, list->items[kept - 1].name) == 0)
            free(list->items[i].name);
        else
            list->items[kept++] = list->items[i];
    }
    list->len = kept;
    std::qsort(list->items, list->len, sizeof(t_found), by_place);
}

// An entry of dir that a command may name: an executable regular file.
[[nodiscard]] bool is_runnable(int dir, const dirent64 *entry) {
    if (entry->d_type == DT_DIR || faccessat(dir, entry->d_name, X_OK, 0) != 0)
        return false;
    if (entry->d_type == DT_REG)
        return true;
    struct stat st;
    return fstatat(dir, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// The runnable entries of path that start with text; false when memory ran
// out. A directory that cannot be read holds none. Its entries are read into
// a buffer of this frame, so that only the names kept take memory.
[[nodiscard]] bool scan_dir(t_found_list *list, const char *path, const char *text,
                            std::size_t place) {
    const int dir = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return true;
    const std::size_t len = std::strlen(text);
    alignas(dirent64) char entries[8192];
    bool held = true;
    ssize_t got = 0;
    while (held && (got = getdents64(dir, entries, sizeof entries)) > 0) {
        for (ssize_t at = 0; held && at < got;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(entries + at);
            at += entry->d_reclen;
            if (std::strncmp(entry->d_name, text, len) == 0 && is_runnable(dir, entry))
                held = found_add(list, "", entry->d_name, place);
        }
    }
    close(dir);
    return held;
}

// The directories of PATH in order; an empty entry stands for none, as in
// the lookup.
[[nodiscard]] bool scan_path(t_found_list *list, const char *path, const char *text) {
    std::size_t place = 0;
    while (*path != '\0') {
        const char *colon = std::strchr(path, ':');
        const std::size_t len =
            colon != nullptr ? static_cast<std::size_t>(colon - path) : std::strlen(path);
        if (len > 0) {
            char *dir = tov_strndup(path, len);
            if (dir == nullptr)
                return false;
            const bool held = scan_dir(list, dir, text, ++place);
            free(dir);
            if (!held)
                return false;
        }
        path += len;
        if (*path == ':')
            ++path;
    }
    return true;
}

[[nodiscard]] bool find_commands(t_found_list *list, const char *text) {
    const std::size_t len = std::strlen(text);
    for (std::size_t n = 0; const char *name = g_names->builtin(n); ++n)
        if (std::strncmp(name, text, len) == 0 && !found_add(list, "", name, 0))
            return false;
    return scan_path(list, g_names->path(g_names->store), text);
}

// The store's names after text's $ that a reference reads whole at the end of
// a word: none that needs quotes.
[[nodiscard]] bool find_variables(t_found_list *list, const char *text) {
    const char *start = text + 1;
    const std::size_t len = std::strlen(start);
    void *at = nullptr;
    for (const char *name = g_names->next_name(g_names->store, &at); name != nullptr;
         name = g_names->next_name(g_names->store, &at)) {
        if (*name != '\0' && std::strncmp(name, start, len) == 0 &&
            std::strpbrk(name, tov_needs_quotes) == nullptr && !found_add(list, "$", name, 0))
            return false;
    }
    return true;
}

// Readline's generator over the names find makes on the first call.
[[nodiscard]] char *hand_out(const char *text, int state,
                             bool (*find)(t_found_list *, const char *)) {
    if (state == 0) {
        found_clear(&g_handing.found);
        g_handing.next = 0;
        if (g_names == nullptr)
            return nullptr;
        if (!find(&g_handing.found, text)) {
            found_clear(&g_handing.found);
            return nullptr;
        }
        found_settle(&g_handing.found);
    }
    // A name handed over is Readline's.
    if (g_handing.next < g_handing.found.len) {
        char *name = g_handing.found.items[g_handing.next].name;
        g_handing.found.items[g_handing.next++].name = nullptr;
        return name;
    }
    found_clear(&g_handing.found);
    return nullptr;
}

} // namespace

void tov_input_names(const t_name_source *source) {
    g_names = source;
}

bool tov_names_given(void) {
    return g_names != nullptr;
}

char *tov_command_names(const char *text, int state) {
    return hand_out(text, state, find_commands);
}

char *tov_variable_names(const char *text, int state) {
    return hand_out(text, state, find_variables);
}

char *tov_directory_names(const char *text, int state) {
    for (char *name = rl_filename_completion_function(text, state); name != nullptr;
         name = rl_filename_completion_function(text, 1)) {
        struct stat st;
        if (stat(name, &st) == 0 && S_ISDIR(st.st_mode))
            return name;
        free(name);
    }
    return nullptr;
}
