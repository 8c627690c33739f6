#include <iterator>

#include "builtins/builtins.hpp"
#include "nautil.hpp"

// The dispatcher stands between the command list and the runner. The
// commands cd, exit, export, unset, echo and pwd, named as the first word,
// reach their builtin routines whatever PATH holds; a name written as a path
// (/bin/echo) is a program, as is env, which runs a command.
//
// A line that is one such command alone runs it in the shell's own process,
// so that what it changes (the directory, the store, the shell's life) stays
// changed. In a pipeline each such command is marked with its routine, and
// the runner runs the routine in that command's child instead of a program:
// its output goes into the pipe and what it changes goes with the child.
// The runner itself knows no builtin.

namespace {

constexpr int k_exit_too_many = -1;          // tov_exit's result for too many words
constexpr unsigned int k_status_mask = 0xff; // exit ends with its number modulo 256

// Each routine below gets the command with its name in args[0]; the builtin
// routines take the words after it.

int run_echo(t_data *data, const t_cmd *cmd, int fd) {
    (void)data;
    return echo(fd, cmd->args + 1);
}

int run_pwd(t_data *data, const t_cmd *cmd, int fd) {
    (void)data;
    (void)cmd;
    return pwd(fd);
}

// The prompt after a cd shows the directory cd has just read, without asking
// for it again.
int run_cd(t_data *data, const t_cmd *cmd, int fd) {
    const int status = change_directory(data->env, cmd->args + 1, fd, &data->cwd);
    if (status == 0 && data->cwd != nullptr)
        data->cwd_read = true;
    return status;
}

int run_export(t_data *data, const t_cmd *cmd, int fd) {
    return tov_export(data->env, cmd->args + 1, fd);
}

int run_unset(t_data *data, const t_cmd *cmd, int fd) {
    (void)fd;
    return unset(data->env, cmd->args + 1, 2);
}

// Marks the shell ending, with the status to end with; the loop ends once the
// line is done, by the same path as at the end of the input. With no word the
// status is the one the line before left, not that of a command of this line
// that was refused or never started. With too many words the shell goes on,
// and the status is 1.
int run_exit(t_data *data, const t_cmd *cmd, int fd) {
    (void)fd;
    char **words = cmd->args + 1;
    if (words[0] == nullptr) {
        data->ending = true;
        return data->line_before;
    }
    const int status = tov_exit(words, 2);
    if (words[1] != nullptr && status == k_exit_too_many)
        return k_status_failure;
    data->ending = true;
    return static_cast<int>(static_cast<unsigned int>(status) & k_status_mask);
}

struct t_named {
    const char *name;
    t_builtin run;
};

constexpr t_named k_builtins[] = {
    {"echo", run_echo},     {"cd", run_cd},       {"pwd", run_pwd},
    {"export", run_export}, {"unset", run_unset}, {"exit", run_exit},
};

// A command alone on its line, in the shell. One whose redirection failed is
// skipped, as the runner skips it, and gives 1.
void run_alone(t_data *data, t_cmd *cmd, t_builtin builtin) {
    if (cmd->fd_in == k_fd_failed || cmd->fd_out == k_fd_failed)
        data->exit_code = k_status_failure;
    else
        data->exit_code = builtin(data, cmd, cmd->fd_out);
    tov_close_above_std(cmd->fd_in);
    tov_close_above_std(cmd->fd_out);
}

// A command without words has no name.
const char *name_of(const t_cmd *cmd) {
    return cmd->args != nullptr ? cmd->args[0] : nullptr;
}

} // namespace

t_builtin tov_builtin_of(const char *name) {
    if (name == nullptr)
        return nullptr;
    for (const t_named &named : k_builtins)
        if (tov_strcmp(name, named.name) == 0)
            return named.run;
    return nullptr;
}

const char *tov_builtin_name(std::size_t n) {
    return n < std::size(k_builtins) ? k_builtins[n].name : nullptr;
}

void tov_dispatch(t_data *data, t_list **cmds) {
    if (*cmds == nullptr)
        return;
    // Nothing of the line has run yet: the exit code is the line before's.
    data->line_before = data->exit_code;
    auto *first = static_cast<t_cmd *>((*cmds)->content);
    if ((*cmds)->next == nullptr) {
        if (t_builtin builtin = tov_builtin_of(name_of(first)); builtin != nullptr) {
            run_alone(data, first, builtin);
            return;
        }
    }
    for (t_list *node = *cmds; node != nullptr; node = node->next) {
        auto *cmd = static_cast<t_cmd *>(node->content);
        cmd->builtin = tov_builtin_of(name_of(cmd));
    }
    tov_cmds_executor(data, cmds);
}
