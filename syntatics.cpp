#include "libtovx/libtovx.hpp"
#include "nautil.hpp"
#include "utils/tov_quote_scan.hpp"
#include "utils/utils.hpp"

namespace {

int tov_quote_verif(const char *str);
int tov_pipe_is_alone(const char *str);
int tov_special_char_dub(const char *str);

} // namespace

// The order matters: the last two checks expect closed quotes and a line
// that holds more than spaces, and at most one message is written.
int tov_syntatic_verif(t_data *data, const char *str) {
    if (tov_quote_verif(str) != 0 || tov_empty_verif(str) != 0 || tov_pipe_is_alone(str) != 0 ||
        tov_special_char_dub(str) != 0) {
        data->exit_code = k_status_refused;
        return 1;
    }
    return 0;
}

namespace {

// One walk to the end of the line gives the quote state at its length.
int tov_quote_verif(const char *str) {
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

// A redirection or a quoted stretch counts as a command on either side of a
// pipe; spaces do not.
int tov_pipe_is_alone(const char *str) {
    t_scan scan = {str, 0, 0};
    for (;;) {
        // At the start of the line or just after a "|": the first character
        // that is no space tells whether a command stands before the next
        // "|". An opening quote counts as one.
        while (str[scan.i] == ' ')
            ++scan.i;
        if (str[scan.i] == '\0' || str[scan.i] == '|')
            break;
        tov_scan_find(&scan, "|");
        if (str[scan.i] == '\0')
            return 0;
        ++scan.i;
    }
    pipe_message();
    return 1;
}

// "<<" and ">>" are operators, "<<<" is none; a doubled "|" has already been
// refused by tov_pipe_is_alone when the checks run in their order.
int tov_special_char_dub(const char *str) {
    t_scan scan = {str, 0, 0};
    for (;;) {
        tov_scan_find(&scan, "|<>");
        const char c = str[scan.i];
        if (c == '\0')
            return 0;
        std::size_t run = 1;
        while (str[scan.i + run] == c)
            ++run;
        if ((run > 2 && c != '|') || (run > 1 && c == '|')) {
            tov_eprintf("nautil: too many %c in a row\n", c);
            return 1;
        }
        // An operator is no quote, so the state stays 0 across the run.
        scan.i += run;
    }
}

} // namespace
