#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "child.hpp"
#include "input/input.hpp"

// The child of each command of a line: the runner starts a program with vfork
// and execve. vfork copies no page tables, so a start costs the same whatever
// the size of the shell; the child borrows the shell's memory and stack until
// its execve or _exit, and so does nothing but system calls and the writing
// of its failure message: it allocates nothing and changes nothing of the
// shell's. Everything it needs is made in the shell before: the resolved
// path, the words, and the environment texts, which the store keeps from one
// command to the next until it changes. The shell blocks SIGINT and SIGQUIT
// around vfork, for its handlers call Readline and must never run in the
// child; the child puts both to their default action, gives SIGPIPE back as
// the shell was started with it (the shell itself ignores it), moves its
// descriptors onto 0 and 1, closes every descriptor from 3 up with
// close_range, and only then restores the mask and starts the program.
// posix_spawn would do the same, but glibc's child asks for and resets the
// handler of every signal: 120 rt_sigaction calls per command against 3 here,
// for no time saved.
//
// A command that the dispatcher marked with a builtin routine
// (t_cmd::builtin) is the one exception: its child is made by fork, a copy of
// the shell, which runs the routine where a program would start.

namespace {

constexpr unsigned int k_first_private_fd = 3;

// Descriptors the shell itself inherited, and every pipe end or file of the
// line, must not reach the program.
void close_private_fds() {
    if (close_range(k_first_private_fd, ~0U, 0) == 0)
        return;
    const long limit = sysconf(_SC_OPEN_MAX);
    for (long fd = k_first_private_fd; fd < limit; ++fd)
        close(static_cast<int>(fd));
}

[[nodiscard]] bool move_fd(int fd, int target) {
    return fd == target || dup2(fd, target) == target;
}

// What every child of the line does first, with the shell's handlers still
// blocked: the signals as a program gets them, the command's descriptors on 0
// and 1 and no other above 2, then the mask back. The shell's handlers call
// Readline, which must never run in a child; the child has its own
// dispositions, so the shell keeps its handlers. A signal that came while
// they were blocked meets the default action once the mask is restored, as
// it would in the program.
void child_setup(const t_cmd *cmd, const sigset_t *shell_mask) {
    tov_signals_for_program();
    // A descriptor that already is 1 or 0 (no redirection, no pipe) stays.
    if (!move_fd(cmd->fd_out, STDOUT_FILENO) || !move_fd(cmd->fd_in, STDIN_FILENO)) {
        const int error = errno;
        tov_eprintf("nautil: %s: %s\n", cmd->args[0], strerror(error));
        _exit(k_status_failure);
    }
    close_private_fds();
    sigprocmask(SIG_SETMASK, shell_mask, nullptr);
}

// Runs in the child that vfork made, which borrows the shell's memory and
// stack until its execve or _exit: it allocates nothing, changes nothing of
// the shell's and never returns. tov_eprintf gathers its message on the stack
// and allocates nothing.
[[noreturn]] void run_child(const t_cmd *cmd, char **envp, const sigset_t *shell_mask) {
    child_setup(cmd, shell_mask);
    execve(cmd->executable, cmd->args, envp);
    const int error = errno;
    tov_eprintf("nautil: %s: %s\n", cmd->args[0], strerror(error));
    _exit(error == ENOENT ? k_status_not_found : k_status_cannot_execute);
}

} // namespace

// Starts a command that the dispatcher gave a builtin routine: a child made
// by fork, a copy of the shell, runs the routine on its own copy of the
// shell state and ends with its status; nothing it changes reaches the shell.
// fork and not vfork, as the routine allocates and changes the store. The
// child's output is unbuffered, so nothing is left to flush at its _exit.
// The pid, or 0 when none was started.
pid_t tov_start_builtin(t_data *data, t_cmd *cmd) {
    if (cmd->fd_in == k_fd_failed || cmd->fd_out == k_fd_failed)
        return 0;
    sigset_t shell_mask;
    tov_block_keyboard(&shell_mask);
    tov_input_hand_over();
    const pid_t pid = fork();
    if (pid == 0) {
        child_setup(cmd, &shell_mask);
        _exit(cmd->builtin(data, cmd, STDOUT_FILENO));
    }
    sigprocmask(SIG_SETMASK, &shell_mask, nullptr);
    if (pid == -1) {
        tov_eprintf("nautil: fork failed\n");
        return 0;
    }
    return pid;
}

// Starts one command: the child's pid, 0 when none was started, or
// k_no_environment when the environment texts could not be made (the message
// is written and the exit code is 1, as a child ending with 1 would give).
// With in_place, the command is the last thing the shell runs: the shell
// becomes it, as sh does for the last command of -c, and its status is the
// shell's.
pid_t tov_start(t_data *data, t_cmd *cmd, bool in_place) {
    // -1 is a redirection that failed; its stage has already said so.
    if (cmd->fd_in == k_fd_failed || cmd->fd_out == k_fd_failed)
        return 0;
    // Made here rather than in the child: a vfork child must not allocate,
    // for it would use and change the shell's own heap. They are made once
    // and kept until the store changes.
    char **envp = env_texts(data->env);
    if (envp == nullptr) {
        tov_eprintf("nautil: malloc failed\n");
        data->exit_code = k_status_failure;
        return k_no_environment;
    }
    // vfork copies no page tables, so starting a command costs the same
    // whatever the size of the shell. The shell's handlers stay blocked until
    // the child has its own defaults: under vfork a handler that ran in the
    // child would run Readline on the shell's memory.
    sigset_t shell_mask;
    tov_block_keyboard(&shell_mask);
    // The command reads the shell's input on from the end of its line.
    tov_input_hand_over();
    if (in_place)
        run_child(cmd, envp, &shell_mask);
    // The checks below object to vfork itself (a child that never reached
    // execve or _exit would hold the shell; this one reaches them at once)
    // and to any call in its child other than those two; run_child adds
    // only system calls and the writing of its message.
    const pid_t pid = vfork(); // NOLINT(clang-analyzer-security.insecureAPI.vfork)
    if (pid == 0)
        run_child(cmd, envp, &shell_mask); // NOLINT(clang-analyzer-unix.Vfork)
    // The shell goes on only once the child has called execve or _exit.
    sigprocmask(SIG_SETMASK, &shell_mask, nullptr);
    // A command that cannot be started is skipped; the rest of the line
    // still runs.
    if (pid == -1) {
        tov_eprintf("nautil: fork failed\n");
        return 0;
    }
    return pid;
}
