#pragma once

#include "nautil.hpp"

// The walk that the input and output redirection stages share; each stage
// describes itself by one t_redirect row.

extern "C" {

// One operator of a stage and how its operand is opened. open_operand may
// change the operand in place (file operands are unquoted) and gives a
// descriptor or -1.
typedef struct s_redirect_op {
    const char *word;
    int (*open_operand)(char *operand);
    // For a line abandoned before the operand was opened: what must still be
    // done with it (a here-document's body is read and dropped), or nullptr.
    void (*drop_operand)(const char *operand);
} t_redirect_op;

typedef struct s_redirect {
    char op_char;         // a word beginning with it is an operator word
    int default_fd;       // the descriptor when the line has no redirection
    t_redirect_op ops[2]; // the operator words that open something
} t_redirect;

// The words of line that the stage looks at, in order: every word that
// begins with its operator character and the word right after each. Checking
// and opening over this table give what they would give over all the words,
// and the table is empty exactly when the line holds no operator word of the
// stage. nullptr after writing "nautil: malloc failed\n" and setting
// exit_code to 1.
[[nodiscard]] char **tov_redirect_words(t_data *data, const char *line, const t_redirect *stage);
// 1 when no operator word ends the line; otherwise 0 after writing the
// message and setting exit_code to 2.
int tov_redirect_is_valid(t_data *data, char **words, const t_redirect *stage);
// Opens every redirection left to right, closing the one each replaces; the
// last one's descriptor, -1 when it failed, or the default; k_fd_abandoned,
// with nothing after it opened, when an interrupt broke an open off. Operands
// are changed in place.
[[nodiscard]] int tov_redirect_get(char **words, const t_redirect *stage);
// Walks the words as tov_redirect_get does, opening nothing, and drops
// every operand that has something to drop.
void tov_redirect_drop(char **words, const t_redirect *stage);
// Cuts every operator word and the word after it out of line, each with one
// separating space, in one pass; a line without operator words stays as it is.
void tov_redirect_remove(char *line, const t_redirect *stage);
}
