#include <readline/readline.h>

#include "source.hpp"

// Vi mode's change of case (~) at a terminal. Readline changes each
// character by a kill and an insert, and in vi mode a kill that follows a
// kill of the same command, or of the command before, takes the kill ring's
// last slot without freeing the text there: two bytes lost per character
// of a count. The shell's ~ changes one character at a time, each kill the
// first of its own, so that each takes a slot of its own and the ring frees
// the oldest as it always does.

// Readline's own note that the last command killed text; the ring appends
// to that slot or, in vi mode, takes it over.
extern "C" int _rl_last_command_was_kill;

namespace {

int change_case(int count, int key) {
    if (count < 1)
        count = 1;
    for (int i = 0; i < count && rl_point < rl_end; ++i) {
        _rl_last_command_was_kill = 0;
        (void)rl_vi_change_case(1, key);
    }
    return 0;
}

} // namespace

void tov_vi_case_setup(void) {
    Keymap map = rl_get_keymap_by_name("vi-move");
    if (map == nullptr)
        return;
    // A binding of the user's own stays.
    KEYMAP_ENTRY *tilde = &map[static_cast<unsigned char>('~')];
    if (tilde->type == ISFUNC && tilde->function == rl_vi_change_case)
        tilde->function = change_case;
}
