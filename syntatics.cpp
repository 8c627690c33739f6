#include "libtovx/libtovx.hpp"
#include "nautil.hpp"
#include "utils/utils.hpp"

namespace {

constexpr int k_status_refused = 2;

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

int tov_quote_verif(const char *str) {
    if (tov_is_in_quote(str, tov_strlen(str)) != 0) {
        tov_eprintf("nautil: Quote is not closed\n");
        return 1;
    }
    return 0;
}

} // namespace

// Only the space counts as blank: a line of one tab goes on to the stages.
int tov_empty_verif(const char *str) {
    std::size_t i = 0;
    while (str[i] == ' ')
        ++i;
    return str[i] == '\0';
}

namespace {

// A scan over the line that knows the quote state of the position it stands
// on, so that no check asks for it from the start of the line again.
struct t_scan {
    const char *str;
    std::size_t i;
    int q; // quote state of position i
};

void scan_next(t_scan *scan) {
    scan->q = tov_quote_step(scan->q, scan->str[scan->i]);
    ++scan->i;
}

// Passes over the inside of a quoted stretch and its closing quote. The
// terminator stops it too, although the checks that use it only see lines
// whose quotes are all closed.
void skip_quoted(t_scan *scan) {
    while (scan->str[scan->i] != '\0' && scan->q != 0)
        scan_next(scan);
}

void pipe_message() {
    tov_eprintf("nautil: Pipe must be followed and ");
    tov_eprintf("preced by a command or redirection\n");
}

// A redirection or a quoted stretch counts as a command on either side of a
// pipe; spaces do not.
int tov_pipe_is_alone(const char *str) {
    t_scan scan = {str, 0, 0};
    bool check = false;
    while (str[scan.i] != '\0') {
        while (str[scan.i] == ' ')
            scan_next(&scan);
        skip_quoted(&scan);
        if (str[scan.i] == '\0')
            break;
        if (str[scan.i] != '|') {
            check = true;
        } else if (!check) {
            pipe_message();
            return 1;
        } else {
            check = false;
        }
        scan_next(&scan);
    }
    if (!check) {
        pipe_message();
        return 1;
    }
    return 0;
}

bool is_operator(char c) {
    return c == '|' || c == '<' || c == '>';
}

// "<<" and ">>" are operators, "<<<" is none; a doubled "|" has already been
// refused by tov_pipe_is_alone when the checks run in their order.
int tov_special_char_dub(const char *str) {
    t_scan scan = {str, 0, 0};
    while (str[scan.i] != '\0') {
        skip_quoted(&scan);
        if (str[scan.i] == '\0')
            return 0;
        char c = str[scan.i];
        if (!is_operator(c)) {
            scan_next(&scan);
            continue;
        }
        std::size_t run = 0;
        while (str[scan.i + run] == c)
            ++run;
        if ((run > 2 && c != '|') || (run > 1 && c == '|')) {
            tov_eprintf("nautil: too many %c in a row\n", c);
            return 1;
        }
        // An operator is no quote, so the state stays 0 across the run.
        scan.i += run;
    }
    return 0;
}

} // namespace
