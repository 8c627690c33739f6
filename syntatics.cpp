#include <cstring>

#include "libtovx/libtovx.hpp"
#include "nautil.hpp"
#include "utils/tov_quote_scan.hpp"
#include "utils/utils.hpp"

namespace {

int quote_verif(const char *str);
void pipe_message();
void run_message(char c);

// What one walk over the operators of a line found, and the quote state at
// its end when it got there.
typedef struct s_operators {
    bool pipe_alone; // a "|" without a command or redirection on one side
    char run;        // the first run of too many of one operator, or '\0'
    bool at_end;     // the walk reached the end of the line
    int end_quote;   // the quote state there
} t_operators;

t_operators operators(const char *str);

} // namespace

// The order matters: the pipe and run checks expect closed quotes and a line
// that holds more than spaces, and at most one message is written. One walk
// over the operators serves both of them, and when it reaches the end of the
// line it also tells whether the quotes closed; only a walk that stopped at
// a lone pipe leaves that to a walk of its own.
int tov_syntatic_verif(t_data *data, const char *str) {
    const t_operators found = operators(str);
    const bool quote_open =
        found.at_end ? found.end_quote != 0 && quote_verif(str) != 0 : quote_verif(str) != 0;
    bool refused = quote_open || tov_empty_verif(str) != 0;
    if (!refused && found.pipe_alone) {
        pipe_message();
        refused = true;
    } else if (!refused && found.run != '\0') {
        run_message(found.run);
        refused = true;
    }
    if (refused)
        data->exit_code = k_status_refused;
    return refused ? 1 : 0;
}

namespace {

// One walk to the end of the line gives the quote state at its length.
int quote_verif(const char *str) {
    t_scan scan = {str, 0, 0};
    tov_scan_skip_word(&scan, '\0');
    if (scan.q != 0) {
        tov_eprintf("nautil: Quote is not closed\n");
        return 1;
    }
    return 0;
}

} // namespace

// Only the space counts as blank: a line of one tab goes on to the stages.
int tov_empty_verif(const char *str) {
    return tov_str_is_empty(str);
}

namespace {

void pipe_message() {
    tov_eprintf("nautil: Pipe must be followed and ");
    tov_eprintf("preced by a command or redirection\n");
}

void run_message(char c) {
    tov_eprintf("nautil: too many %c in a row\n", c);
}

// A redirection or a quoted stretch counts as a command on either side of a
// pipe; spaces do not. At the start of the line and just after a "|", the
// first character that is no space tells whether a command stands before
// the next "|"; an opening quote counts as one. A lone pipe ends the walk,
// since its message comes before that of any run. "<<" and ">>" are
// operators, "<<<" is none, and a doubled "|" is a lone pipe. An operator is
// no quote, so the state stays 0 across a run.
t_operators operators(const char *str) {
    t_operators found = {false, '\0', false, 0};
    t_scan scan = {str, 0, 0};
    bool after_pipe = true;
    for (;;) {
        if (after_pipe) {
            while (str[scan.i] == ' ')
                ++scan.i;
            if (str[scan.i] == '\0' || str[scan.i] == '|') {
                found.pipe_alone = true;
                return found;
            }
            after_pipe = false;
        }
        // The walk stands outside quotes here: with neither an operator nor
        // a quote left, it would only go on to the end of the line.
        if (strpbrk(str + scan.i, "|<>'\"") == nullptr) {
            found.at_end = true;
            return found;
        }
        tov_scan_find(&scan, "|<>");
        const char c = str[scan.i];
        if (c == '\0') {
            found.at_end = true;
            found.end_quote = scan.q;
            return found;
        }
        if (c == '|') {
            ++scan.i;
            after_pipe = true;
            continue;
        }
        std::size_t run = 1;
        while (str[scan.i + run] == c)
            ++run;
        if (run > 2 && found.run == '\0')
            found.run = c;
        scan.i += run;
    }
}

} // namespace
