/*
 * Routes nautil's uses of Readline through one table of pointers. Two lists of names drive it:
 * here they give the table its members, and in input/rl_load.cpp its starting values, the cells
 * behind the variables and the dlsym lookups. Readline's headers are read first, for the types;
 * then the table is declared from the plain names; last come macros that turn each name into a
 * dereference of its entry. That order matters, since the macros would rewrite any declaration
 * that came after them. A Readline function may be called only once tov_rl_load has returned true.
 */
#pragma once

#include <cstdio>

#include <readline/history.h>
#include <readline/readline.h>

// Readline, loaded when the shell first needs it rather than by the dynamic
// loader at every start: the program is not linked with libreadline, so a
// script or -c TEXT never maps it, nor the terminal library it brings.
//
// A file that uses Readline includes this header in place of Readline's own:
// after them, each name of Readline that nautil uses stands for its entry in
// one table, which tov_rl_load fills with dlsym. The call sites read as plain
// Readline; a name left out of the lists below is an undefined reference when
// the program is linked, as no libreadline is there to give it.

// Readline's own note that the last command killed text: exported by
// Readline, though no header of its declares it (see input/terminal/vi_kill.cpp).
extern "C" int _rl_last_command_was_kill;

// Readline's variables that nautil reads or sets.
#define TOV_RL_VARIABLES(X)                                                                        \
    X(rl_attempted_completion_function)                                                            \
    X(rl_attempted_completion_over)                                                                \
    X(rl_catch_signals)                                                                            \
    X(rl_catch_sigwinch)                                                                           \
    X(rl_char_is_quoted_p)                                                                         \
    X(rl_completer_quote_characters)                                                               \
    X(rl_completer_word_break_characters)                                                          \
    X(rl_completion_display_matches_hook)                                                          \
    X(rl_completion_found_quote)                                                                   \
    X(rl_completion_query_items)                                                                   \
    X(rl_completion_quote_character)                                                               \
    X(rl_completion_suppress_quote)                                                                \
    X(rl_deprep_term_function)                                                                     \
    X(rl_display_prompt)                                                                           \
    X(rl_editing_mode)                                                                             \
    X(rl_end)                                                                                      \
    X(rl_filename_completion_desired)                                                              \
    X(rl_filename_dequoting_function)                                                              \
    X(rl_filename_quote_characters)                                                                \
    X(rl_filename_quoting_function)                                                                \
    X(rl_filename_stat_hook)                                                                       \
    X(rl_getc_function)                                                                            \
    X(rl_input_available_hook)                                                                     \
    X(rl_instream)                                                                                 \
    X(_rl_last_command_was_kill)                                                                   \
    X(rl_line_buffer)                                                                              \
    X(rl_mark)                                                                                     \
    X(rl_outstream)                                                                                \
    X(rl_point)                                                                                    \
    X(rl_pre_input_hook)                                                                           \
    X(rl_prep_term_function)                                                                       \
    X(rl_prompt)                                                                                   \
    X(rl_readline_state)                                                                           \
    X(rl_redisplay_function)                                                                       \
    X(rl_signal_event_hook)                                                                        \
    X(rl_sort_completion_matches)                                                                  \
    X(rl_startup_hook)

// Readline's functions that nautil calls.
#define TOV_RL_FUNCTIONS(X)                                                                        \
    X(add_history)                                                                                 \
    X(readline)                                                                                    \
    X(rl_backward_kill_line)                                                                       \
    X(rl_backward_kill_word)                                                                       \
    X(rl_bind_key_in_map)                                                                          \
    X(rl_bracketed_paste_begin)                                                                    \
    X(rl_callback_handler_install)                                                                 \
    X(rl_callback_handler_remove)                                                                  \
    X(rl_callback_read_char)                                                                       \
    X(rl_check_signals)                                                                            \
    X(rl_clear_history)                                                                            \
    X(rl_completion_matches)                                                                       \
    X(rl_crlf)                                                                                     \
    X(rl_deprep_terminal)                                                                          \
    X(rl_ding)                                                                                     \
    X(rl_display_match_list)                                                                       \
    X(rl_filename_completion_function)                                                             \
    X(rl_forced_update_display)                                                                    \
    X(rl_free_keymap)                                                                              \
    X(rl_function_of_keyseq)                                                                       \
    X(rl_get_keymap)                                                                               \
    X(rl_get_keymap_by_name)                                                                       \
    X(rl_get_screen_size)                                                                          \
    X(rl_get_termcap)                                                                              \
    X(rl_initialize)                                                                               \
    X(rl_insert_text)                                                                              \
    X(rl_kill_line)                                                                                \
    X(rl_kill_word)                                                                                \
    X(rl_make_bare_keymap)                                                                         \
    X(rl_newline)                                                                                  \
    X(rl_on_new_line)                                                                              \
    X(rl_pending_signal)                                                                           \
    X(rl_prep_terminal)                                                                            \
    X(rl_read_key)                                                                                 \
    X(rl_redisplay)                                                                                \
    X(rl_replace_line)                                                                             \
    X(rl_reset_screen_size)                                                                        \
    X(rl_resize_terminal)                                                                          \
    X(rl_set_keymap)                                                                               \
    X(rl_set_prompt)                                                                               \
    X(rl_set_screen_size)                                                                          \
    X(rl_unix_line_discard)                                                                        \
    X(rl_unix_word_rubout)                                                                         \
    X(rl_variable_bind)                                                                            \
    X(rl_variable_value)                                                                           \
    X(rl_vi_change_case)                                                                           \
    X(rl_vi_change_char)                                                                           \
    X(rl_vi_change_to)                                                                             \
    X(rl_vi_delete)                                                                                \
    X(rl_vi_delete_to)                                                                             \
    X(rl_vi_rubout)                                                                                \
    X(rl_vi_subst)                                                                                 \
    X(rl_vi_unix_word_rubout)                                                                      \
    X(rl_vi_yank_to)

// One entry per name: the address of the variable or of the function.
#define TOV_RL_ENTRY(name) decltype(&::name) name; // NOLINT(bugprone-macro-parentheses)
// Each member takes its type from Readline's header through decltype: for the int rl_end an int *,
// for readline a char *(*)(const char *). decltype evaluates nothing, so naming ::rl_end here
// leaves the linker no reference to resolve. tov_rl_load fills a local table of this type and
// assigns it to tov_rl as a whole, so a failed lookup changes no entry in use.
struct t_rl_table {
    // Variables come first and functions after, because the initializer of tov_rl in
    // input/rl_load.cpp gives its values by position: the cells' addresses, then the nullptrs.
    // Within one list the order is free, as both places expand the same list. Nothing separates
    // the two expansions here, since each entry brings its own semicolon.
    TOV_RL_VARIABLES(TOV_RL_ENTRY)
    TOV_RL_FUNCTIONS(TOV_RL_ENTRY)
};
#undef TOV_RL_ENTRY

extern "C" {

// Until Readline is loaded, each variable's entry is a cell of the shell's
// own, which a variable set or read in a shell that never loads Readline (a
// script's) reaches harmlessly; each function's is nullptr.
extern t_rl_table tov_rl;

// Readline loaded and the table filled, at the first call; later calls give
// the first one's result. When the library cannot be loaded or lacks a name,
// the table stays as it was, "nautil: cannot load Readline: " and the
// loader's reason go to standard error, once, and the result is false.
[[nodiscard]] bool tov_rl_load(void);
// Whether Readline is loaded.
[[nodiscard]] bool tov_rl_loaded(void);
}

// The loader fills the entries by their names, which it must see as they are.
#ifndef TOV_RL_LOADER
#define rl_attempted_completion_function (*tov_rl.rl_attempted_completion_function)
// A macro is not expanded again inside its own replacement, so the name after "tov_rl." stays the
// member's name. A new name needs both an entry in a list above and a line here: with the entry
// alone its uses would still refer to the library's symbol and fail to link; with the line alone
// they would name a member the table lacks and fail to compile.
#define rl_attempted_completion_over (*tov_rl.rl_attempted_completion_over)
// When a variable is set decides where the value lands. Before loading, rl_catch_signals = 0
// writes the shell's cell; tov_rl_load then points the entry at Readline's own variable without
// copying the cell, and that variable still holds its default of 1. A setting meant for Readline
// has to be made after the load.
#define rl_catch_signals (*tov_rl.rl_catch_signals)
#define rl_catch_sigwinch (*tov_rl.rl_catch_sigwinch)
#define rl_char_is_quoted_p (*tov_rl.rl_char_is_quoted_p)
#define rl_completer_quote_characters (*tov_rl.rl_completer_quote_characters)
#define rl_completer_word_break_characters (*tov_rl.rl_completer_word_break_characters)
#define rl_completion_display_matches_hook (*tov_rl.rl_completion_display_matches_hook)
#define rl_completion_found_quote (*tov_rl.rl_completion_found_quote)
// The cells start at zero, so before loading this reads 0 and not Readline's default of 100.
#define rl_completion_query_items (*tov_rl.rl_completion_query_items)
#define rl_completion_quote_character (*tov_rl.rl_completion_quote_character)
#define rl_completion_suppress_quote (*tov_rl.rl_completion_suppress_quote)
#define rl_deprep_term_function (*tov_rl.rl_deprep_term_function)
#define rl_display_prompt (*tov_rl.rl_display_prompt)
// Before loading, the cell's 0 is also Readline's value for vi mode, so this says which mode is in
// use only when tov_rl_loaded is true.
#define rl_editing_mode (*tov_rl.rl_editing_mode)
#define rl_end (*tov_rl.rl_end)
#define rl_filename_completion_desired (*tov_rl.rl_filename_completion_desired)
#define rl_filename_dequoting_function (*tov_rl.rl_filename_dequoting_function)
#define rl_filename_quote_characters (*tov_rl.rl_filename_quote_characters)
// A hook is itself a pointer held by the library, so its entry is a pointer to that pointer: the
// one dereference here gives the hook, which can be assigned or called. A null hook means that
// none is set; the entry of a variable is not null, before loading or after.
#define rl_filename_quoting_function (*tov_rl.rl_filename_quoting_function)
#define rl_filename_stat_hook (*tov_rl.rl_filename_stat_hook)
#define rl_getc_function (*tov_rl.rl_getc_function)
#define rl_input_available_hook (*tov_rl.rl_input_available_hook)
// A FILE *, which Readline's headers expect to be declared already: <cstdio> therefore stays ahead
// of them at the top.
#define rl_instream (*tov_rl.rl_instream)
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#define _rl_last_command_was_kill (*tov_rl._rl_last_command_was_kill)
// The parentheses are needed: rl_line_buffer[3] becomes (*tov_rl.rl_line_buffer)[3], the fourth
// byte of the line, where without them the index would apply to the table's pointer first. The
// entry points at Readline's variable and not at the text, so each use finds the current buffer,
// even after Readline has reallocated it.
#define rl_line_buffer (*tov_rl.rl_line_buffer)
#define rl_mark (*tov_rl.rl_mark)
#define rl_outstream (*tov_rl.rl_outstream)
// With rl_point at 5, rl_point-- leaves 4 in Readline's variable. Without the parentheses the
// decrement would move the table's pointer, and later uses would read other memory.
#define rl_point (*tov_rl.rl_point)
#define rl_pre_input_hook (*tov_rl.rl_pre_input_hook)
#define rl_prep_term_function (*tov_rl.rl_prep_term_function)
#define rl_prompt (*tov_rl.rl_prompt)
// Readline's header builds RL_ISSTATE and its companions on this name. They are expanded where
// they are used, after this line, so they go through the table too and need no entries of their
// own.
#define rl_readline_state (*tov_rl.rl_readline_state)
// This is the variable that holds the hook, while rl_redisplay below is a function. The variable
// can be assigned and has a cell before loading; the function can only be called or passed on,
// once loaded. rl_prep_term_function and rl_prep_terminal differ in the same way.
#define rl_redisplay_function (*tov_rl.rl_redisplay_function)
#define rl_signal_event_hook (*tov_rl.rl_signal_event_hook)
#define rl_sort_completion_matches (*tov_rl.rl_sort_completion_matches)
#define rl_startup_hook (*tov_rl.rl_startup_hook)
// From here on the names are functions, and calling one before a successful load goes through a
// null pointer. One check of tov_rl_loaded covers them all, since a load succeeds only when every
// name in both lists was found. This one is declared by history.h, the reason that header is
// included as well.
#define add_history (*tov_rl.add_history)
// At a terminal, tov_input_line's readline(prompt) becomes (*tov_rl.readline)(prompt), so the load
// must have succeeded by then. The macro replaces the word wherever it stands alone, also as the
// name of a local variable or a member.
#define readline (*tov_rl.readline)
#define rl_backward_kill_line (*tov_rl.rl_backward_kill_line)
#define rl_backward_kill_word (*tov_rl.rl_backward_kill_word)
// A command passed here by name, such as rl_kill_line, is read from the table at the time of the
// call. A file-scope array of such names would be filled at program start, and a later load would
// not update it.
#define rl_bind_key_in_map (*tov_rl.rl_bind_key_in_map)
#define rl_bracketed_paste_begin (*tov_rl.rl_bracketed_paste_begin)
#define rl_callback_handler_install (*tov_rl.rl_callback_handler_install)
#define rl_callback_handler_remove (*tov_rl.rl_callback_handler_remove)
#define rl_callback_read_char (*tov_rl.rl_callback_read_char)
#define rl_check_signals (*tov_rl.rl_check_signals)
#define rl_clear_history (*tov_rl.rl_clear_history)
#define rl_completion_matches (*tov_rl.rl_completion_matches)
#define rl_crlf (*tov_rl.rl_crlf)
#define rl_deprep_terminal (*tov_rl.rl_deprep_terminal)
#define rl_ding (*tov_rl.rl_ding)
#define rl_display_match_list (*tov_rl.rl_display_match_list)
// It ends like the hook variables above but is a function itself: it can be handed to
// rl_completion_matches as the generator, and cannot be assigned.
#define rl_filename_completion_function (*tov_rl.rl_filename_completion_function)
#define rl_forced_update_display (*tov_rl.rl_forced_update_display)
#define rl_free_keymap (*tov_rl.rl_free_keymap)
#define rl_function_of_keyseq (*tov_rl.rl_function_of_keyseq)
#define rl_get_keymap (*tov_rl.rl_get_keymap)
#define rl_get_keymap_by_name (*tov_rl.rl_get_keymap_by_name)
#define rl_get_screen_size (*tov_rl.rl_get_screen_size)
#define rl_get_termcap (*tov_rl.rl_get_termcap)
#define rl_initialize (*tov_rl.rl_initialize)
#define rl_insert_text (*tov_rl.rl_insert_text)
#define rl_kill_line (*tov_rl.rl_kill_line)
#define rl_kill_word (*tov_rl.rl_kill_word)
#define rl_make_bare_keymap (*tov_rl.rl_make_bare_keymap)
#define rl_newline (*tov_rl.rl_newline)
#define rl_on_new_line (*tov_rl.rl_on_new_line)
// A function, not a flag: without its call parentheses the name is an address, which tests true
// once Readline is loaded, whether or not a signal is pending.
#define rl_pending_signal (*tov_rl.rl_pending_signal)
#define rl_prep_terminal (*tov_rl.rl_prep_terminal)
#define rl_read_key (*tov_rl.rl_read_key)
#define rl_redisplay (*tov_rl.rl_redisplay)
#define rl_replace_line (*tov_rl.rl_replace_line)
#define rl_reset_screen_size (*tov_rl.rl_reset_screen_size)
#define rl_resize_terminal (*tov_rl.rl_resize_terminal)
#define rl_set_keymap (*tov_rl.rl_set_keymap)
#define rl_set_prompt (*tov_rl.rl_set_prompt)
#define rl_set_screen_size (*tov_rl.rl_set_screen_size)
#define rl_unix_line_discard (*tov_rl.rl_unix_line_discard)
#define rl_unix_word_rubout (*tov_rl.rl_unix_word_rubout)
// Settings given as text go through this function and have no cell to fall back on: unlike an
// assignment to a variable above, a call needs Readline loaded.
#define rl_variable_bind (*tov_rl.rl_variable_bind)
#define rl_variable_value (*tov_rl.rl_variable_value)
// The vi commands are looked up like any other name, so a Readline that lacks one of them is
// refused whole, even for a user who edits in emacs mode.
#define rl_vi_change_case (*tov_rl.rl_vi_change_case)
#define rl_vi_change_char (*tov_rl.rl_vi_change_char)
#define rl_vi_change_to (*tov_rl.rl_vi_change_to)
#define rl_vi_delete (*tov_rl.rl_vi_delete)
#define rl_vi_delete_to (*tov_rl.rl_vi_delete_to)
#define rl_vi_rubout (*tov_rl.rl_vi_rubout)
#define rl_vi_subst (*tov_rl.rl_vi_subst)
#define rl_vi_unix_word_rubout (*tov_rl.rl_vi_unix_word_rubout)
// The macros stay in force for the rest of the including file, headers included later among it.
// Readline's own headers can be named again there, as their guards skip a second reading.
#define rl_vi_yank_to (*tov_rl.rl_vi_yank_to)
#endif
