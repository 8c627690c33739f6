#include <readline/readline.h>

#include "source.hpp"

// The face of the input: it chooses how the input is read, and gives the
// rest of the shell its lines, each shown as Readline shows it.

void tov_input_setup(void) {
    const t_source source = tov_take_setup();
    tov_echo_setup(source == t_source::terminal);
}

int tov_input_is_terminal(void) {
    return tov_take_source() == t_source::terminal;
}

char *tov_input_line(const char *prompt) {
    tov_take_forget_dropped();
    if (tov_take_source() == t_source::terminal)
        return readline(prompt);
    return tov_echo_line(prompt);
}

void tov_input_hand_over(void) {
    tov_take_hand_over();
}

void tov_input_end(void) {
    tov_input_hand_over();
    tov_echo_end();
}
