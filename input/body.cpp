#include <cstdlib>
#include <cstring>

#include "input/body.hpp"
#include "input/input.hpp"
#include "input/take/take.hpp"

// A here-document's body read through the input: the body's delimiter is
// held by the take for one line at a time, and never stays set after it.

int tov_body_at_terminal(void) {
    return tov_input_is_terminal();
}

int tov_body_start(void) {
    tov_input_hand_over();
    return tov_input_is_script() == 0 ? 1 : 0;
}

t_body_line tov_body_line(const char *prompt, const char *stop, std::size_t len, char **line) {
    *line = nullptr;
    if (tov_input_is_terminal() != 0) {
        char *text = tov_input_line(prompt);
        if (text == nullptr)
            return t_body_line::end;
        if (std::strncmp(text, stop, len) == 0 && text[len] == '\0') {
            free(text);
            return t_body_line::stop;
        }
        *line = text;
        return t_body_line::line;
    }
    tov_line_body(stop, len);
    char *text = tov_input_line(prompt);
    const bool at_stop = tov_take_at_stop();
    const bool lost = text == nullptr && tov_input_dropped() == t_dropped::lost;
    tov_line_body(nullptr, 0);
    if (text != nullptr && !at_stop) {
        *line = text;
        return t_body_line::line;
    }
    free(text);
    if (lost)
        return at_stop ? t_body_line::lost_stop : t_body_line::lost;
    return at_stop ? t_body_line::stop : t_body_line::end;
}
