#pragma once

#include <cstddef>

// What the terminal's files share: completion, the kinds and names of words,
// quoting and vi mode's kills (input/terminal/).

// Tab completion at a terminal, in nautil's own quoting: Readline's hooks
// set, once Readline has read the user's settings.
void tov_completion_setup(void);
// While the matches of a completion are shown, with their question or
// Readline's --More-- pager: the key read from the terminal as these take
// it. Ctrl-G, an end of the input and a read that failed answer "no", as
// does any key once an interrupt has cut the showing short.
[[nodiscard]] bool tov_completion_showing(void);
[[nodiscard]] int tov_completion_key(int key);
[[nodiscard]] bool tov_completion_cut_short(void);
// An interrupt while matches are shown ends their showing as "no" does, the
// line emptied, and the prompt is then drawn afresh by Readline: true. False
// when no matches are shown.
[[nodiscard]] bool tov_completion_interrupted(void);
// What a name may not hold bare: the word breaks, the quotes and $.
extern const char tov_needs_quotes[];

// A word that nautil completes itself (input/terminal/complete_word.cpp) is replaced
// as this says by nautil's quoting hook (input/terminal/completion.cpp). lead: the
// bytes Readline replaces before nautil's word starts, given back as they
// are (nullptr: none); kept: the length of the word's text, unquoted, that
// lies before the stretch Readline replaces. A variable reference is put
// after lead as it is, and a unique one closes the double quotes it stands
// in when close is set.
struct t_own_word {
    char *lead;
    std::size_t kept;
    bool variable;
    bool close;
};
// Before each completion: no word of nautil's own, Readline's settings back.
void tov_completion_reset(void);
// The matches of this completion are for word, which takes word.lead.
void tov_completion_own(t_own_word word);
// Readline's first step of a completion.
char **tov_attempt_completion(const char *text, int start, int end);
// text[0, len) with its quotes taken out, read from quote state q on; a new
// text, nullptr when it cannot be made.
[[nodiscard]] char *tov_unquote(const char *text, std::size_t len, int q);

// What the word being completed names, by the words and operators before it
// (input/terminal/complete_kind.cpp): a command's name, the file of a <, > or >>, the
// directory of cd, any other file, or nothing (the delimiter of a <<).
enum class t_word_kind { command, file, directory, none };
// The kind of the word that starts at start, after a word break, in line.
[[nodiscard]] t_word_kind tov_word_kind(const char *line, std::size_t start);
// Where the variable reference that line[start, end) ends with starts: the
// index of its $, outside single quotes and followed by nothing that a name
// offered may not hold; -1 when the word does not end with one.
[[nodiscard]] long tov_variable_at(const char *line, std::size_t start, std::size_t end);

// Readline's generators of the names that complete text
// (input/terminal/complete_names.cpp), each a new text handed to Readline. When
// memory runs out on the way, none: every name is found before the first is
// given. Commands: the builtins, then the executable files of the
// directories of PATH in PATH order, each name once; nothing without a name
// source. Variables: text is $ and the start of a name. Directories: the
// file names that name a directory.
[[nodiscard]] char *tov_command_names(const char *text, int state);
[[nodiscard]] char *tov_variable_names(const char *text, int state);
[[nodiscard]] char *tov_directory_names(const char *text, int state);
// Whether a name source was given.
[[nodiscard]] bool tov_names_given(void);

// Vi mode's commands that kill text at a terminal start as commands that
// follow no kill, and ~ changes case one character at a time, so that
// Readline's kill ring loses none of the text they kill (input/terminal/vi_kill.cpp);
// a binding of the user's own stays.
void tov_vi_kill_setup(void);

extern "C" {

// A new text that nautil reads back as the one word name: name itself when
// nothing in it needs quoting, else single quotes, double quotes, or for a
// name with both kinds of quote adjacent quoted parts. open is a quote the
// text should use when it can ('\'' or '"', 0 for none); with leave_open the
// last quoted part stays open, for more to be typed into it. nullptr when the
// text cannot be made.
[[nodiscard]] char *tov_quote_name(const char *name, char open, int leave_open);
}
