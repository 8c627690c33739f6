#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/rl_load.hpp"

#include "input/history/history.hpp"
#include "input/history/history_file.hpp"
#include "libtovx/libtovx.hpp"

// Where the history file is, and the one message of a session about it: the
// file layer below returns what it found, and only this file says it. The
// opening and checks are in input/history/history_open.cpp, the walk to its
// folder in input/history/history_folder.cpp, the locked reads and writes in
// input/history/history_file.cpp, the rewrite in input/history/history_trim.cpp.

namespace {

// The folders under the base folder, and the file's name in the last.
constexpr char k_default_below[] = ".local/state/nautil";
constexpr char k_xdg_below[] = "nautil";
constexpr char k_leaf[] = "history";

t_history_file g_history = k_no_history_file;
// A session says one thing about its history file at most.
bool g_told = false;

// Whether the session may still say something about its history file: the
// first time only.
[[nodiscard]] bool first_word() {
    const bool first = !g_told;
    g_told = true;
    return first;
}

void tell(const char *message) {
    if (first_word())
        tov_eprintf("%s\n", message);
}

// path from the directory the shell started in: a new heap text, or
// nullptr when it cannot be made.
[[nodiscard]] char *absolute(const char *path) {
    if (*path == '/')
        return tov_strdup(path);
    char *here = getcwd(nullptr, 0);
    if (here == nullptr)
        return nullptr;
    char *whole = tov_strmerger(3, here, "/", path);
    free(here);
    return whole;
}

// NAUTIL_HISTFILE's file into g_history: the folder it names, walked from "/",
// and its last name.
void place_own(const char *own) {
    g_history.own = true;
    g_history.path = tov_strdup(own);
    char *whole = absolute(own);
    if (whole == nullptr)
        return;
    const char *slash = strrchr(whole, '/');
    const auto folder = static_cast<std::size_t>(slash == whole ? 1 : slash - whole);
    g_history.start = tov_strndup(whole, folder);
    g_history.leaf = tov_strdup(slash + 1);
    free(whole);
}

// The file's place from the environment as the shell found it at start, into
// g_history; false with *none set when no file is to be used (with its message
// told, when there is one), false alone when memory ran short.
[[nodiscard]] bool place_file(bool *none) {
    *none = false;
    if (const char *own = getenv("NAUTIL_HISTFILE")) {
        *none = *own == '\0';
        if (!*none)
            place_own(own);
    } else if (const char *state = getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0') {
        g_history.path = tov_strmerger(4, state, "/", k_xdg_below, "/history");
        g_history.start = absolute(state);
        g_history.below = k_xdg_below;
        g_history.leaf = tov_strdup(k_leaf);
    } else {
        const char *home = getenv("HOME");
        struct stat seen = {};
        *none = true;
        if (home == nullptr || *home == '\0') {
            tell("nautil: history file not used: HOME is not set");
            return false;
        }
        if (stat(home, &seen) != 0 || !S_ISDIR(seen.st_mode)) {
            tell("nautil: history file not used: HOME is missing");
            return false;
        }
        *none = false;
        g_history.path = tov_strmerger(4, home, "/", k_default_below, "/history");
        g_history.start = absolute(home);
        g_history.below = k_default_below;
        g_history.leaf = tov_strdup(k_leaf);
    }
    return !*none && g_history.path != nullptr && g_history.start != nullptr &&
           g_history.leaf != nullptr;
}

// What the file layer found said, the session's one word about the file:
// false when the file is not to be used any more.
bool say(t_history_result result) {
    switch (result.news) {
    case t_history_outcome::none:
        break;
    case t_history_outcome::refused:
        if (first_word())
            tov_eprintf("nautil: history file %s not used: %s\n", g_history.path, result.reason);
        return false;
    case t_history_outcome::failed:
        if (first_word())
            tov_eprintf("nautil: history file %s not written: %s\n", g_history.path,
                        strerror(result.error));
        break;
    case t_history_outcome::no_memory:
        tell("nautil: malloc failed");
        break;
    }
    return true;
}

} // namespace

void tov_history_setup(void) {
    bool none = false;
    if (!place_file(&none)) {
        if (!none)
            tell("nautil: malloc failed");
        tov_history_end();
        return;
    }
    if (!say(tov_history_load(&g_history)))
        tov_history_end();
}

void tov_history_add(const char *line) {
    add_history(line);
    // A line that holds a newline would read back as two: it stays in
    // memory only.
    if (g_history.leaf != nullptr && strchr(line, '\n') == nullptr)
        if (!say(tov_history_append(&g_history, line)))
            tov_history_end();
}

void tov_history_end(void) {
    tov_history_close(&g_history);
    free(g_history.start);
    free(g_history.leaf);
    free(g_history.path);
    g_history = k_no_history_file;
}
