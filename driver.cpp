#include <cstdlib>
#include <unistd.h>

#include "input/input.hpp"
#include "nautil.hpp"

// The line driver: the steps of one line in their order, and what each step
// made freed and closed once the line is done, whichever step ended it.

namespace {

// What one line holds while the driver works on it: the normalised text,
// the two descriptors of its redirections and its command list. Each step
// fills one field; release_line frees and closes whatever was filled, so a
// step that fails only returns.
struct t_line {
    char *clean;
    int outfile;
    int infile;
    t_list **cmds;
};

void release_line(t_line *line) {
    if (line->cmds != nullptr) {
        tov_lstclear(line->cmds, tov_cmddel);
        free(line->cmds);
    }
    tov_close_above_std(line->outfile);
    tov_close_above_std(line->infile);
    free(line->clean);
}

// A stage failed for want of memory: the line is dropped and gives 1. A
// stage that writes nothing for its own failure gets its message here.
enum class t_report { reported, unreported };

t_line_end drop_line(t_data *data, t_report report) {
    if (report == t_report::unreported)
        tov_eprintf("nautil: malloc failed\n");
    data->exit_code = k_status_failure;
    return t_line_end::dropped;
}

// An interrupt broke off an open of the line's redirections: nothing more of
// the line is opened, read or run, and it gives 130, as a command that Ctrl-C
// ends does. The handler drew no prompt, so the loop's next prompt comes once,
// on a line of its own after the ^C that the terminal echoed.
t_line_end abandon_line(t_data *data) {
    data->exit_code = k_status_interrupted;
    // A script shows no prompt, so its output gets no line for one.
    if (tov_input_is_script() == 0)
        tov_putchar_fd('\n', 1);
    return t_line_end::dropped;
}

// A line refused before its input stage read any here-document: the bodies
// of its "<<" still stand in the input after it. They are read and dropped,
// each to its delimiter, so that none of their lines runs as a command; the
// refusal's message and exit code stay.
t_line_end refuse_line(const char *text) {
    tov_infile_drop_refused(text);
    return t_line_end::dropped;
}

// The steps after the syntax check, in order.
t_line_end drive_line(t_data *data, const char *text, t_line *line) {
    line->clean = tov_normalizer(text);
    // The normaliser writes nothing for its own failure.
    if (line->clean == nullptr) {
        drop_line(data, t_report::unreported);
        return refuse_line(text);
    }
    // Output files are created before any input file is opened or any
    // here-document is read.
    const int outfile = tov_outfile(data, line->clean);
    if (outfile == k_fd_refused)
        return refuse_line(text);
    if (outfile == k_fd_abandoned) {
        tov_infile_drop(data, line->clean);
        return abandon_line(data);
    }
    line->outfile = outfile;
    const int infile = tov_infile(data, line->clean);
    if (infile == k_fd_refused)
        return refuse_line(text);
    if (infile == k_fd_abandoned)
        return abandon_line(data);
    line->infile = infile;
    // Made after the redirection stages, so $? gives what the previous line
    // left. Both this stage and the command list report their own failures.
    if (tov_gen_exit_code_var(data) != 0)
        return drop_line(data, t_report::reported);
    line->cmds = tov_parse_cmds(data, line->clean, line->infile, line->outfile);
    if (line->cmds == nullptr)
        return drop_line(data, t_report::reported);
    // A line of redirections alone holds no command: its descriptors stay
    // the line's. Otherwise they are the commands', and the runner closes
    // them.
    if (*line->cmds == nullptr)
        return line->outfile == k_fd_failed || line->infile == k_fd_failed
                   ? t_line_end::files_failed
                   : t_line_end::nothing;
    line->outfile = STDOUT_FILENO;
    line->infile = STDIN_FILENO;
    tov_dispatch(data, line->cmds);
    return t_line_end::ran;
}

} // namespace

t_line_end tov_nautil(t_data *data, const char *line) {
    if (tov_syntatic_verif(data, line) != 0) {
        const t_line_end end = refuse_line(line);
        return tov_empty_verif(line) != 0 ? t_line_end::blank : end;
    }
    t_line held = {nullptr, STDOUT_FILENO, STDIN_FILENO, nullptr};
    const t_line_end result = drive_line(data, line, &held);
    release_line(&held);
    return result;
}
