#include "input/rl_load.hpp"

#include "input/terminal/parts.hpp"

// Vi mode's kills at a terminal. In vi mode a kill that follows a kill of
// the same command, or of the command before, takes the kill ring's last
// slot without freeing the text there: `x` twice loses a character, and `~`
// with a count, which Readline makes of a kill and an insert for each
// character, two bytes per character. Each command of vi's two keymaps that
// kills starts as one that follows no kill, so that each kill takes a slot
// of its own and the ring frees the oldest as it always does; the shell's
// `~` changes one character at a time, each a kill of its own. (Readline
// binds the terminal's own erase keys, Ctrl-W and Ctrl-U, again at every
// line, over any binding made here.)

namespace {

constexpr int k_keys = KEYMAP_SIZE;

// The killing commands of vi's keymaps as Readline or the user's inputrc
// bound them, by keymap and key.
struct t_vi_keymap {
    const char *name;
    Keymap map;
    rl_command_func_t *bound[KEYMAP_SIZE];
};

t_vi_keymap g_vi[] = {{"vi-move", nullptr, {}}, {"vi-insert", nullptr, {}}};

int after_no_kill(int count, int key) {
    _rl_last_command_was_kill = 0;
    if (key < 0 || key >= k_keys)
        return 0;
    Keymap now = rl_get_keymap();
    for (const t_vi_keymap &vi : g_vi)
        if (vi.map == now && vi.bound[key] != nullptr)
            return vi.bound[key](count, key);
    for (const t_vi_keymap &vi : g_vi)
        if (vi.bound[key] != nullptr)
            return vi.bound[key](count, key);
    return 0;
}

// Readline's commands that kill text, which vi's keymaps bind. The list is
// made at the call, as the addresses come from the loaded library.
[[nodiscard]] bool kills(rl_command_func_t *command) {
    rl_command_func_t *const killers[] = {
        rl_vi_delete,           rl_vi_rubout,          rl_vi_delete_to,
        rl_vi_change_to,        rl_vi_yank_to,         rl_vi_subst,
        rl_kill_line,           rl_vi_change_char,     rl_unix_line_discard,
        rl_vi_unix_word_rubout, rl_unix_word_rubout,   rl_backward_kill_word,
        rl_kill_word,           rl_backward_kill_line,
    };
    for (rl_command_func_t *killer : killers)
        if (command == killer)
            return true;
    return false;
}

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

void tov_vi_kill_setup(void) {
    for (t_vi_keymap &vi : g_vi) {
        vi.map = rl_get_keymap_by_name(vi.name);
        if (vi.map == nullptr)
            continue;
        for (int key = 0; key < k_keys; ++key) {
            KEYMAP_ENTRY *entry = &vi.map[key];
            if (entry->type != ISFUNC)
                continue;
            if (entry->function == rl_vi_change_case)
                entry->function = change_case;
            else if (kills(entry->function))
                vi.bound[key] = entry->function;
            if (vi.bound[key] != nullptr)
                entry->function = after_no_kill;
        }
    }
}
