#include <cstdlib>
#include <cstring>

#include "input/rl_load.hpp"

#include "input/display/display.hpp"
#include "input/display/readline.hpp"
#include "libtovx/libtovx.hpp"

// Readline off a terminal. No key is ever read: the shell gives Readline a
// prompt and a line's text, and Readline shows them as it shows text
// inserted at once. Its one key is then the newline that accepts the line,
// through a keymap that binds nothing else, so that no byte of the input can
// act as an editing key. What Readline writes goes into a stream of the
// shell's own (input/display/rl_out.cpp).

namespace {

// Readline's emacs mode, its default.
constexpr int k_emacs_mode = 1;
// A longer prompt than this is given to Readline at once.
constexpr std::size_t k_held_most = 4096;

struct t_session {
    bool decided;      // the first line has read Readline's settings
    bool quick;        // plain lines may be shown without Readline
    std::size_t width; // the widest prompt and line that still fit
    bool armed;        // Readline's next key is the newline
    Keymap bare;       // binds the newline alone
    Keymap before;     // Readline's keymap while it shows a line
    const char *text;  // the text a readline() call inserts
    bool at_start;     // the cursor goes back to the line's start before it is drawn
    // The prompt of the line last shown without Readline, while it is not
    // yet given to Readline.
    bool held;
    char prompt[k_held_most];
};

t_session g_rl = {};

[[nodiscard]] bool variable_is(const char *name, const char *value) {
    const char *set = rl_variable_value(name);
    return set != nullptr && std::strcmp(set, value) == 0;
}

// Readline's only key is the newline, once a line is in; otherwise the input
// has ended.
int only_key(FILE *stream) {
    (void)stream;
    if (!g_rl.armed)
        return EOF;
    g_rl.armed = false;
    return '\n';
}

int key_waits() {
    return g_rl.armed ? 1 : 0;
}

// Readline's preparation of the terminal only finds that there is none,
// which it notes for good; asked again for every line, it would ask the
// system again each time.
void prep_once(int meta) {
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    rl_prep_terminal(meta);
}

void deprep_nothing() {}

// Readline's hook at the start of the first line, once it has read its
// settings: whether Readline would show a plain line that fits as it is.
// It does in emacs mode, with neither horizontal scrolling nor a mode shown in
// the prompt, on a screen of at least three columns.
int first_line() {
    rl_startup_hook = nullptr;
    g_rl.decided = true;
    int rows = 0;
    int cols = 0;
    rl_get_screen_size(&rows, &cols);
    // Off a terminal the screen keeps its width, known from here on.
    tov_screen_setup();
    // Two columns short of the width: Readline starts to wrap or scroll at
    // the last column or the one before it.
    g_rl.quick = cols >= 3 && rl_editing_mode == k_emacs_mode &&
                 variable_is("horizontal-scroll-mode", "off") &&
                 variable_is("show-mode-in-prompt", "off");
    g_rl.width = g_rl.quick ? static_cast<std::size_t>(cols) - 2 : 0;
    return 0;
}

// Readline's next and only key is the newline.
void arm() {
    g_rl.before = rl_get_keymap();
    if (g_rl.bare != nullptr)
        rl_set_keymap(g_rl.bare);
    g_rl.armed = true;
}

// Readline's hook once the prompt is shown: the text goes in whole and is
// shown, and the newline follows.
int insert_text() {
    if (g_rl.at_start && *g_rl.text != '\0') {
        rl_insert_text(g_rl.text);
        rl_point = 0;
        (*rl_redisplay_function)();
    } else {
        tov_rl_insert(g_rl.text);
    }
    arm();
    return 0;
}

void line_done(char *line) {
    free(line);
    rl_callback_handler_remove();
}

// Readline is given a held prompt only when it is to draw it: it reads the
// whole prompt when it is given one, at a cost that a multibyte locale makes
// larger than that of the shell's line, and a line shown without Readline
// draws nothing of Readline's.
void give_held_prompt() {
    if (g_rl.held)
        rl_set_prompt(g_rl.prompt);
    g_rl.held = false;
}

// Readline is given a prompt by the call that shows a line: a held one is
// given no more.
void drop_held_prompt() {
    g_rl.held = false;
}

} // namespace

void tov_rl_setup(void) {
    // No key can be typed: the shell's own handlers run for a signal,
    // without Readline installing and removing its handlers around every
    // line.
    rl_catch_signals = 0;
    rl_catch_sigwinch = 0;
    rl_prep_term_function = prep_once;
    rl_deprep_term_function = deprep_nothing;
    rl_getc_function = only_key;
    tov_rl_out_setup();
    rl_input_available_hook = key_waits;
    rl_startup_hook = first_line;
    g_rl.bare = rl_make_bare_keymap();
    if (g_rl.bare != nullptr)
        rl_bind_key_in_map('\n', rl_newline, g_rl.bare);
}

bool tov_rl_decided(void) {
    return g_rl.decided;
}

std::size_t tov_rl_quick_width(void) {
    return g_rl.quick ? g_rl.width : 0;
}

bool tov_rl_capture(const char *prompt, const char *text, char **out, std::size_t *size) {
    *out = nullptr;
    *size = 0;
    if (!tov_rl_capture_begin())
        return false;
    g_rl.text = text;
    g_rl.armed = false;
    rl_pre_input_hook = insert_text;
    drop_held_prompt();
    char *echoed = readline(prompt);
    rl_pre_input_hook = nullptr;
    rl_set_keymap(g_rl.before);
    const bool whole = echoed != nullptr && std::strcmp(echoed, text) == 0;
    free(echoed);
    if (!tov_rl_capture_end(out, size) || !whole) {
        free(*out);
        *out = nullptr;
        *size = 0;
        return false;
    }
    return true;
}

bool tov_rl_prime(const char *prompt, const char *text) {
    char *dropped = nullptr;
    std::size_t size = 0;
    g_rl.at_start = true;
    const bool shown = tov_rl_capture(prompt, text, &dropped, &size);
    g_rl.at_start = false;
    free(dropped);
    return shown;
}

void tov_rl_begin(const char *prompt) {
    g_rl.armed = false;
    drop_held_prompt();
    rl_callback_handler_install(prompt, line_done);
}

void tov_rl_insert(const char *text) {
    if (*text == '\0')
        return;
    rl_insert_text(text);
    (*rl_redisplay_function)();
}

void tov_rl_finish(bool accept) {
    if (accept)
        arm();
    rl_callback_read_char();
    if (accept)
        rl_set_keymap(g_rl.before);
    tov_rl_keep();
    tov_rl_drain();
}

void tov_rl_hold_prompt(const char *prompt) {
    const char *now = g_rl.held ? g_rl.prompt : rl_prompt;
    if (now != nullptr && std::strcmp(now, prompt) == 0)
        return;
    const std::size_t size = std::strlen(prompt) + 1;
    if (size > k_held_most) {
        drop_held_prompt();
        rl_set_prompt(prompt);
        return;
    }
    std::memcpy(g_rl.prompt, prompt, size);
    g_rl.held = true;
}

void tov_rl_redraw(void) {
    tov_rl_drain();
    give_held_prompt();
    rl_replace_line("", 0);
    rl_on_new_line();
    tov_putchar_fd('\n', 1);
    (*rl_redisplay_function)();
    tov_rl_drain();
}

void tov_rl_end(void) {
    tov_rl_drain();
    if (g_rl.bare != nullptr)
        rl_free_keymap(g_rl.bare);
    g_rl.bare = nullptr;
    g_rl.held = false;
}
