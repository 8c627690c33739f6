#pragma once

#include <climits>
#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

// The steps of a walk to the history file's folder
// (input/history/history_walk.cpp), which input/history/history_folder.cpp
// takes from "/" to the folder. A reason is "NAME[/entry] what" (or
// "NAME[/entry]: what"), a static text good until the next step.

// A walk: the folder reached, its status, and its name as walked.
struct t_walk {
    int dir;
    struct stat seen;
    char name[PATH_MAX];
    std::size_t len;
    bool entered; // a folder of the user has been entered
    uid_t user;   // the shell's effective user
};

// Whether owner is the user or root.
[[nodiscard]] bool tov_walk_trusted(const t_walk *walk, uid_t owner);
// The reason entry of the walk's folder (nullptr: the folder) is refused:
// what, or with error an error's text after a colon.
[[nodiscard]] const char *tov_walk_say(const t_walk *walk, const char *entry, const char *what,
                                       bool error = false);
[[nodiscard]] const char *tov_walk_say_error(const t_walk *walk, const char *entry, int error);
// The walk moved into fd, whose status is seen, named by entry; false, with
// fd still the caller's, when the name is too long to hold.
[[nodiscard]] bool tov_walk_enter(t_walk *walk, int fd, const struct stat *seen, const char *entry);
// The walk at "/"; false with errno when it cannot be opened.
[[nodiscard]] bool tov_walk_at_root(t_walk *walk);
// The walk up to the folder above, whose name ends one step shorter;
// nullptr, or the reason.
[[nodiscard]] const char *tov_walk_go_up(t_walk *walk);
// Why the walk's folder may not be used as the folder a name is looked up
// in, or nullptr. sticky_ok: a folder that others may write passes when it
// has the sticky bit (the entry is checked once it is opened).
[[nodiscard]] const char *tov_walk_folder_refusal(const t_walk *walk, bool sticky_ok);
// entry opened in the walk's folder, not followed, made as a folder when
// missing: its descriptor and status, or -1 with *reason.
[[nodiscard]] int tov_walk_open_entry(const t_walk *walk, const char *entry, int flags,
                                      struct stat *seen, const char **reason);
