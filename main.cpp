#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "input/rl_load.hpp"

#include "builtins/builtins.hpp"
#include "builtins/message.hpp"
#include "input/history/history.hpp"
#include "input/input.hpp"
#include "nautil.hpp"

namespace {

constexpr int k_last_standard_fd = 2;

// Every descriptor from 0 to 2 that the shell was started without gets
// /dev/null, before anything else opens a file: otherwise the first
// redirection would take it, and the prompts, the messages or a command's
// input would go through that file. open gives the lowest free descriptor,
// which is the closed one, as the ones below it are open by then.
bool open_standard_fds() {
    for (int fd = 0; fd <= k_last_standard_fd; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (open("/dev/null", O_RDWR) != fd)
            return false;
    }
    return true;
}

// Off a terminal, a line that the input dropped whole (an interrupt caught
// it half read, or it could not be held) is no line, and neither are the
// bodies of its here-documents, which are read and dropped after it; the
// next line comes with the prompt again. False when the input has ended.
bool after_dropped_line(t_data *data) {
    switch (tov_input_dropped()) {
    case t_dropped::none:
        return false;
    case t_dropped::read_failed:
        tov_eprintf("nautil: cannot read the input: %s\n", strerror(tov_input_error()));
        data->exit_code = k_status_failure;
        return false;
    case t_dropped::lost:
        tov_eprintf("nautil: malloc failed\n");
        data->exit_code = k_status_failure;
        break;
    case t_dropped::broken:
        break;
    }
    tov_dropped_line_drop();
    return true;
}

// With -e, whether the line failed and so ends the shell, with its exit
// code: a command that gave a status other than 0 (one not found or not
// started included), a refused or dropped line, and a line of redirections
// alone one of whose files failed, which gives 1 as a command would. A blank
// line is no failure, nor is a line of redirections that all opened.
bool ends_errexit(t_data *data, t_line_end end) {
    switch (end) {
    case t_line_end::ran:
    case t_line_end::dropped:
        return data->exit_code != 0;
    case t_line_end::files_failed:
        data->exit_code = k_status_failure;
        return true;
    case t_line_end::nothing:
    case t_line_end::blank:
        break;
    }
    return false;
}

} // namespace

void tov_ctrlc(int num) {
    (void)num;
    volatile sig_atomic_t *interrupts = tov_get_interrupts();
    *interrupts = *interrupts + 1;
    // The shell waits in open for a redirection: the open gives up and the
    // driver abandons the line. Only the mark is safe here, since the main
    // flow may be anywhere in the stages.
    volatile sig_atomic_t *open_wait = tov_get_open_wait();
    if (*open_wait != k_open_idle) {
        *open_wait = k_open_interrupted;
        return;
    }
    int reader = *tov_get_heredoc();
    if (reader != 0) {
        kill(reader, SIGQUIT);
        return;
    }
    // The newline and the prompt drawn again come at the next safe point:
    // when the wait or the read it broke off returns, or at a terminal when
    // the wait for the next key does.
    tov_signals_note(t_noted::redraw);
}

void tov_quit(int num) {
    (void)num;
    const bool body = *tov_get_heredoc() != 0 || *tov_get_body_in_shell() != 0;
    tov_signals_note(body ? t_noted::quit_in_reader : t_noted::quit);
}

int main(int ac, char **av, char **env) {
    // With no message possible on a closed standard error, the shell ends
    // rather than let a redirection take a standard descriptor.
    if (!open_standard_fds())
        return k_status_failure;
    const t_invocation invocation = tov_arguments(ac, av);
    if (invocation.run == t_run::done)
        return invocation.status;
    tov_signals_install(tov_ctrlc, tov_quit);
    tov_output_watch(tov_get_interrupts(), tov_signals_interrupt_done);
    t_data data = {};
    data.exit_code = 0;
    data.exit_code_str = nullptr;
    data.env = init_env(env);
    if (data.env == nullptr)
        return k_status_failure;
    data.exec_last = invocation.text;
    tov_complete_from(data.env);
    // Readline is loaded only for standard input, whose lines it reads at a
    // terminal and shows off one: a script or -c TEXT starts without it.
    // Without it, standard input is still read, line by line.
    if (invocation.run == t_run::script)
        tov_input_setup_script(invocation.fd);
    else if (tov_rl_load())
        tov_input_setup();
    else
        tov_input_setup_plain();
    if (tov_input_is_terminal())
        tov_history_setup();
    tov_input_spill_to(tov_dropped_line_feed);
    // exit ends the loop as the end of the input does, once its line is
    // done, and so does a line that fails under -e; a line that the input
    // dropped fails too.
    char *line = tov_get_user_input(&data);
    while (line != nullptr || after_dropped_line(&data)) {
        const t_line_end end = line != nullptr ? tov_nautil(&data, line) : t_line_end::dropped;
        const bool failed = invocation.errexit && ends_errexit(&data, end);
        free(line);
        line = data.ending || failed ? nullptr : tov_get_user_input(&data);
    }
    env_free(data.env);
    env_texts_release();
    free(data.exit_code_str);
    free(data.cwd);
    free(data.prompt);
    tov_history_end();
    if (tov_rl_loaded())
        rl_clear_history();
    tov_input_end();
    if (invocation.run == t_run::script)
        (void)close(invocation.fd);
    return data.exit_code;
}
