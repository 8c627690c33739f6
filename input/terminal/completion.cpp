#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input/rl_load.hpp"

#include "input/terminal/parts.hpp"
#include "libtovx/libtovx.hpp"
#include "utils/utils.hpp"

// Completion's hooks. Readline finds the word to complete by its own rules: a word
// starts at an unclosed quote, a backslash outside single quotes escapes the
// byte after it, and the shell decides through hooks whether a break
// character is quoted and how a name is quoted and unquoted. nautil has no
// escape character: a word ends at an unquoted space, `|`, `<` or `>`, and
// may be made of adjacent quoted and unquoted parts. When Readline's word is
// nautil's word (almost always), Readline completes it with nautil's hooks.
// When it is not, because quoted parts come before an unclosed quote in the
// word, or a backslash made Readline see a quote where nautil sees none,
// nautil completes its own word and gives Readline a replacement for the
// stretch Readline will replace. So it does for every word whose names are
// not file names (input/terminal/complete_word.cpp says which).

namespace {

// ---- Quoting ------------------------------------------------------------

// What ends a word outside quotes.
constexpr char k_word_breaks[] = " |<>";

[[nodiscard]] int state_of_quote(char quote) {
    if (quote == '\'')
        return 1;
    return quote == '"' ? 2 : 0;
}

// ---- Completion -------------------------------------------------------

struct t_completion {
    bool own_word;
    t_own_word own;
};

// The quote state of each position of the line, made on the first question
// of a completion and dropped when the completion starts to match.
struct t_states {
    unsigned char *state;
    std::size_t len;
};

struct t_completing {
    t_completion word;
    t_states states;
    // Every byte but the terminator: with it as the quote characters
    // Readline asks nautil to quote every match, which own-word completion
    // needs.
    char every_byte[256];
    // Readline's own order of the matches, which command names do not keep.
    int sort;
    // The matches are being shown, and an interrupt has cut that short.
    bool showing;
    bool cut;
};

t_completing g_comp = {{false, {nullptr, 0, false, false}}, {nullptr, 0}, {}, 1, false, false};
void forget_states() {
    free(g_comp.states.state);
    g_comp.states = {nullptr, 0};
}

// Readline's question: is the break character at index quoted? Readline asks
// for one position after the other walking back from the cursor, so the
// states of the whole line are worked out once.
int char_is_quoted(char *text, int index) {
    if (index < 0)
        return 0;
    const auto at = static_cast<std::size_t>(index);
    if (g_comp.states.state == nullptr) {
        const std::size_t len = std::strlen(text);
        g_comp.states.state = static_cast<unsigned char *>(malloc(len + 1));
        if (g_comp.states.state == nullptr)
            return tov_is_in_quote(text, at) != 0;
        g_comp.states.len = len;
        int q = 0;
        for (std::size_t i = 0; i <= len; ++i) {
            g_comp.states.state[i] = static_cast<unsigned char>(q);
            if (i < len)
                q = tov_quote_step(q, text[i]);
        }
    }
    if (at > g_comp.states.len)
        return 0;
    return g_comp.states.state[at] != 0;
}

// Readline's unquoting of a word, or part of one, that starts inside quote
// (0 when it starts outside quotes).
char *dequote_word(char *text, int quote) {
    return tov_unquote(text, std::strlen(text), state_of_quote(static_cast<char>(quote)));
}

// Readline's quoting of a match. Readline replaces the text from its word's
// start, and from the unclosed quote before it when there is one: the
// replacement stands for that whole stretch, the completed name quoted
// whole, so no closing quote is to be added to it.
char *quote_match(char *match, int match_type, char *quote) {
    const char open = *quote;
    rl_completion_suppress_quote = 1;
    const char *name = match;
    const char *lead = "";
    if (g_comp.word.own_word) {
        lead = g_comp.word.own.lead != nullptr ? g_comp.word.own.lead : "";
        // The match starts with the unquoted text before Readline's stretch,
        // which stays in the line.
        if (std::strlen(match) < g_comp.word.own.kept)
            return nullptr;
        name += g_comp.word.own.kept;
    }
    const bool closes = g_comp.word.own.close && match_type == SINGLE_MATCH;
    char *quoted = g_comp.word.own.variable ? tov_strjoin(match, closes ? "\"" : "")
                                            : tov_quote_name(name, open, match_type == MULT_MATCH);
    if (quoted == nullptr)
        return nullptr;
    char *replacement = quoted;
    if (*lead != '\0') {
        replacement = tov_strjoin(lead, quoted);
        free(quoted);
        if (replacement == nullptr)
            return nullptr;
    }
    // Readline takes its unclosed quote into the replaced stretch when the
    // quote given back is the replacement's first byte, or differs from the
    // one it found.
    if (open != '\0')
        *quote = replacement[0] == open ? open : '\0';
    return replacement;
}

// ---- Showing the matches ---------------------------------------------

constexpr int k_abort_key = 'G' & 0x1f; // Ctrl-G
constexpr int k_rubout = 0x7f;

// The answer to the question before a long list, read as Readline reads
// it: y, Y or space shows the list; n, N, Rubout, Ctrl-G or an interrupt
// does not; any other key rings the bell.
[[nodiscard]] bool answer_is_yes() {
    for (;;) {
        RL_SETSTATE(RL_STATE_MOREINPUT);
        const int c = rl_read_key();
        RL_UNSETSTATE(RL_STATE_MOREINPUT);
        if (g_comp.cut)
            return false;
        if (c == 'y' || c == 'Y' || c == ' ')
            return true;
        if (c == 'n' || c == 'N' || c == k_rubout || c < 0)
            return false;
        rl_ding();
    }
}

// Readline's display of the matches, with the question of a long list
// asked here. Readline's own question and its Ctrl-G leave the list to an
// abort that loses it, and its handling of an interrupt frees the list the
// question then shows: here every way out comes back to Readline, which
// frees the list once.
void show_matches(char **matches, int len, int max) {
    g_comp.showing = true;
    g_comp.cut = false;
    bool show = true;
    if (rl_completion_query_items > 0 && len >= rl_completion_query_items) {
        rl_crlf();
        (void)std::fprintf(rl_outstream, "Display all %d possibilities? (y or n)", len);
        (void)std::fflush(rl_outstream);
        show = answer_is_yes();
        if (!show)
            rl_crlf();
    }
    if (show)
        rl_display_match_list(matches, len, max);
    g_comp.showing = false;
    g_comp.cut = false;
    rl_forced_update_display();
}

void setup_completion() {
    for (int c = 1; c < 256; ++c)
        g_comp.every_byte[c - 1] = static_cast<char>(c);
    g_comp.every_byte[255] = '\0';
    rl_completer_word_break_characters = k_word_breaks;
    rl_completer_quote_characters = "'\"";
    rl_filename_quote_characters = tov_needs_quotes;
    rl_filename_quoting_function = quote_match;
    rl_filename_dequoting_function = dequote_word;
    rl_char_is_quoted_p = char_is_quoted;
    rl_completion_display_matches_hook = show_matches;
    g_comp.sort = rl_sort_completion_matches;
}
} // namespace

bool tov_completion_showing(void) {
    return g_comp.showing;
}

bool tov_completion_cut_short(void) {
    return g_comp.showing && g_comp.cut;
}

int tov_completion_key(int key) {
    if (g_comp.cut || key < 0)
        return 'n';
    if (key == k_abort_key) {
        rl_ding();
        return 'n';
    }
    return key;
}

bool tov_completion_interrupted(void) {
    if (!g_comp.showing)
        return false;
    g_comp.cut = true;
    rl_replace_line("", 0);
    rl_point = 0;
    rl_mark = 0;
    return true;
}

void tov_completion_setup(void) {
    setup_completion();
}

void tov_completion_reset(void) {
    forget_states();
    free(g_comp.word.own.lead);
    g_comp.word = {false, {nullptr, 0, false, false}};
    rl_filename_quote_characters = tov_needs_quotes;
    rl_filename_stat_hook = nullptr;
    rl_sort_completion_matches = g_comp.sort;
}

void tov_completion_own(t_own_word word) {
    g_comp.word = {true, word};
    rl_filename_quote_characters = g_comp.every_byte;
    rl_filename_completion_desired = 1;
}
