#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "nautil.hpp"

// Command lookup: a name written as a path ("." or "/" first) is taken as it
// is; any other is searched for in the directories of PATH, in order, for a
// file that may be executed.

namespace {

// The value a refused command gives the line, set at once so that the lookups
// and starts of the line, made in list order, leave the last one standing.
[[nodiscard]] char *refuse(t_data *data, int status, t_lookup *outcome) {
    data->exit_code = status;
    *outcome = t_lookup::refused;
    return nullptr;
}

// A path that leads to no file gives 127, as a name not found does; one that
// reaches a file or a directory without execute access, or is stopped by a
// directory on the way that may not be searched, gives 126.
int status_of_refused_path(int error) {
    if (error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG)
        return k_status_not_found;
    return k_status_cannot_execute;
}

// A name written as a path is never searched; every reason for failing the
// access test reads as "permission denied", whatever status it gives.
[[nodiscard]] char *path_as_written(t_data *data, const char *name, t_lookup *outcome) {
    char *path = tov_strdup(name);
    if (path == nullptr) {
        tov_eprintf("nautil: malloc failed\n");
        return refuse(data, k_status_failure, outcome);
    }
    if (access(path, X_OK) == 0) {
        *outcome = t_lookup::found;
        return path;
    }
    const int error = errno;
    tov_eprintf("nautil: %s: permission denied\n", name);
    free(path);
    return refuse(data, status_of_refused_path(error), outcome);
}

// Empty PATH entries never stand for the current directory: tov_split makes
// none of them.
[[nodiscard]] char *search_path(t_data *data, const char *name, t_lookup *outcome) {
    char **dirs = tov_split(get_value_by_key("PATH", data->env), ':');
    if (dirs == nullptr) {
        tov_eprintf("nautil: malloc failed\n");
        return refuse(data, k_status_failure, outcome);
    }
    for (std::size_t i = 0; dirs[i] != nullptr; ++i) {
        char *candidate = tov_strmerger(3, dirs[i], "/", name);
        if (candidate == nullptr) {
            tov_eprintf("nautil: malloc failed\n");
            tov_freer_tab(dirs);
            return refuse(data, k_status_failure, outcome);
        }
        if (access(candidate, X_OK) == 0) {
            tov_freer_tab(dirs);
            *outcome = t_lookup::found;
            return candidate;
        }
        free(candidate);
    }
    tov_eprintf("%s: command not found\n", name);
    tov_freer_tab(dirs);
    return refuse(data, k_status_not_found, outcome);
}

} // namespace

char *tov_lookup(t_data *data, const char *name, t_lookup *outcome) {
    *outcome = t_lookup::without_words;
    if (name == nullptr)
        return nullptr;
    if (name[0] == '.' || name[0] == '/')
        return path_as_written(data, name, outcome);
    return search_path(data, name, outcome);
}

char *tov_get_executable_path(t_data *data, const char *executable_name) {
    t_lookup outcome;
    return tov_lookup(data, executable_name, &outcome);
}
