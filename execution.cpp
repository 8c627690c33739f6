#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child.hpp"
#include "input/input.hpp"
#include "nautil.hpp"

// The runner joins the commands of a line with pipes made by pipe2 with
// O_CLOEXEC, starts a child for each (child.cpp), and waits for the line's
// children once all of them are started. It looks each command up first,
// except one that the dispatcher marked with a builtin routine
// (t_cmd::builtin); it calls no builtin routine by name and knows none.

namespace {

// What the shell holds on its heap while a child starts: the runner's table
// of the line's children (the environment texts are kept by the store). A
// vfork child shares that heap and must not free it; where the child is a
// copy instead (valgrind runs vfork as fork) and ends without exec, this cell
// keeps it reachable in the copy until its _exit rather than lost. Nothing
// reads the cell, so only volatile keeps its stores from being dropped.
struct t_held {
    pid_t *volatile line_pids;
};
t_held g_held = {nullptr};

// The rest of the list from node on, when the runner stops before reaching it.
void close_remaining(t_list *node) {
    for (; node != nullptr; node = node->next) {
        auto *cmd = static_cast<t_cmd *>(node->content);
        tov_close_above_std(cmd->fd_in);
        tov_close_above_std(cmd->fd_out);
    }
}

// Both ends close on exec, so no child other than the two it joins ever
// holds them past its execve.
[[nodiscard]] bool join_pipe(t_cmd *writer, t_cmd *reader) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    writer->fd_out = ends[1];
    reader->fd_in = ends[0];
    return true;
}

int status_of(int wstatus) {
    if (WIFSIGNALED(wstatus))
        return k_status_signal_base + WTERMSIG(wstatus);
    return WEXITSTATUS(wstatus);
}

// Waits for exactly the children of this line, in the order they were
// started: a child that the shell inherited across exec is neither counted
// nor reaped. Every child is already running, so the order costs nothing.
void wait_line(t_data *data, const pid_t *pids, std::size_t started, pid_t decisive) {
    for (std::size_t i = 0; i < started; ++i) {
        int wstatus = 0;
        pid_t got;
        for (;;) {
            got = waitpid(pids[i], &wstatus, 0);
            if (got != -1 || errno != EINTR)
                break;
            tov_signals_act();
        }
        if (got == pids[i] && got == decisive)
            data->exit_code = status_of(wstatus);
    }
}

// Whether the line's one command is the last thing the shell runs: the
// last line of a -c text, with no byte of the text left after it.
[[nodiscard]] bool is_last(const t_data *data, const t_list *cmds) {
    return data->exec_last && cmds->next == nullptr && tov_input_at_end() != 0;
}

} // namespace

pid_t tov_executor(t_data *data, t_cmd *cmd) {
    const pid_t pid = tov_start(data, cmd, false);
    return pid == k_no_environment ? 0 : pid;
}

int tov_cmds_executor(t_data *data, t_list **cmds) {
    if (*cmds == nullptr)
        return 0;
    const auto count = static_cast<std::size_t>(tov_lstsize(*cmds));
    auto *pids = static_cast<pid_t *>(malloc(count * sizeof(pid_t)));
    if (pids == nullptr) {
        // No command of the line can be started, and each one that cannot
        // gives 1.
        tov_eprintf("nautil: malloc failed\n");
        data->exit_code = k_status_failure;
        close_remaining(*cmds);
        return 1;
    }
    g_held.line_pids = pids;
    std::size_t started = 0;
    // The child whose status becomes the exit code: the last one started,
    // unless a command refused by the lookup or one not started came after
    // it, whose value is already set.
    pid_t decisive = 0;
    int result = 0;
    for (t_list *node = *cmds; node != nullptr; node = node->next) {
        auto *cmd = static_cast<t_cmd *>(node->content);
        if (node->next != nullptr && !join_pipe(cmd, static_cast<t_cmd *>(node->next->content))) {
            tov_eprintf("nautil: pipe failed\n");
            close_remaining(node);
            result = 1;
            break;
        }
        t_lookup outcome = t_lookup::found;
        if (cmd->builtin == nullptr)
            cmd->executable = tov_lookup(data, cmd->executable, &outcome);
        if (outcome == t_lookup::refused)
            decisive = 0;
        if (cmd->executable != nullptr) {
            const pid_t pid = cmd->builtin != nullptr ? tov_start_builtin(data, cmd)
                                                      : tov_start(data, cmd, is_last(data, *cmds));
            if (pid > 0) {
                pids[started++] = pid;
                decisive = pid;
            } else {
                // Found but not started: a redirection of the line failed
                // for it, or the fork or its environment texts did.
                data->exit_code = k_status_failure;
                decisive = 0;
            }
        }
        // Closed before the next pipe is made and before any wait: a reader
        // sees end of input as soon as its writer ends.
        tov_close_above_std(cmd->fd_in);
        tov_close_above_std(cmd->fd_out);
    }
    wait_line(data, pids, started, decisive);
    g_held.line_pids = nullptr;
    free(pids);
    return result;
}
