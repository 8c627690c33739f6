#include <dlfcn.h>
#include <link.h>

#define TOV_RL_LOADER
#include "input/rl_load.hpp"
#include "libtovx/libtovx.hpp"

// Readline loaded by its soname, the one the build found (CMakeLists.txt), as
// the dynamic loader would load it for a program linked with it. RTLD_NOW
// binds all of it and of the terminal library at once, as the program's own
// -z now binds the rest of it; RTLD_LOCAL keeps their names out of the way of
// anything loaded later. RTLD_NODELETE keeps them mapped to the end, also
// through the C library's clean-up at exit under valgrind, which closes what
// it loaded itself (the unwinder) and with it anything no longer held open:
// what Readline and the terminal library hold would then look lost.

namespace {

namespace cells {
#define TOV_RL_CELL(name) decltype(::name) name{}; // NOLINT(bugprone-macro-parentheses)
TOV_RL_VARIABLES(TOV_RL_CELL)
#undef TOV_RL_CELL
} // namespace cells

enum class t_load { untried, loaded, failed };

t_load g_load = t_load::untried;

// The address of name in library into *entry; false when it has none.
template <typename T> [[nodiscard]] bool find(void *library, const char *name, T *entry) {
    void *address = dlsym(library, name);
    if (address == nullptr)
        return false;
    *entry = reinterpret_cast<T>(address);
    return true;
}

// The libraries that came with Readline (the terminal library) kept mapped
// to the end as Readline is: they follow it in the loader's chain.
void keep_what_came_with(void *library) {
    struct link_map *map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0)
        return;
    for (map = map->l_next; map != nullptr; map = map->l_next)
        if (map->l_name != nullptr && map->l_name[0] != '\0')
            (void)dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

[[nodiscard]] bool refuse(void) {
    const char *reason = dlerror();
    tov_eprintf("nautil: cannot load Readline: %s\n", reason != nullptr ? reason : "unknown error");
    g_load = t_load::failed;
    return false;
}

} // namespace

#define TOV_RL_AT_CELL(name) &cells::name,
#define TOV_RL_NONE(name) nullptr,
t_rl_table tov_rl = {TOV_RL_VARIABLES(TOV_RL_AT_CELL) TOV_RL_FUNCTIONS(TOV_RL_NONE)};
#undef TOV_RL_AT_CELL
#undef TOV_RL_NONE

bool tov_rl_load(void) {
    if (g_load != t_load::untried)
        return g_load == t_load::loaded;
    void *library = dlopen(NAUTIL_READLINE_SONAME, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr)
        return refuse();
    // The table changes only once every name is found: a library that lacks
    // one leaves the shell without Readline, not with half of it.
    t_rl_table found = {};
#define TOV_RL_FIND(name)                                                                          \
    if (!find(library, #name, &found.name))                                                        \
        return refuse();
    TOV_RL_VARIABLES(TOV_RL_FIND)
    TOV_RL_FUNCTIONS(TOV_RL_FIND)
#undef TOV_RL_FIND
    keep_what_came_with(library);
    tov_rl = found;
    g_load = t_load::loaded;
    return true;
}

bool tov_rl_loaded(void) {
    return g_load == t_load::loaded;
}
