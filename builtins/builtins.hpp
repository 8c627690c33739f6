#pragma once

#include "nautil.hpp"

// The builtin routines. Each writes its output to fd and gives an exit
// status; none ends or starts a process. Messages go to standard error,
// except for the routines that write nothing but messages (move_folder,
// tov_exit, unset), which write them to fd. The argument tables hold the
// words after the command name and stay the caller's.

// The size of every buffer that holds the current directory's text (get_pwd,
// cd, the prompt): a path and its terminator that do not fit cannot be read.
constexpr std::size_t k_cwd_size = 4096;

extern "C" {

// The words as bash's builtin echo writes them, in one write; 1 when the
// output cannot be held or cannot be written whole, 130 when an interrupt
// ended the write (builtins/message.hpp).
int echo(int fd, char **strs);
int is_space(char c);
// 0 when str is an option word of echo ("-" and one or more of n, e, E),
// setting *check to 1 when it holds an 'n'; else 1.
int check_argument(const char *str, int *check);

// The routines that write output give 1 when it cannot be written whole,
// after "nautil: NAME: write error: REASON", and 130 when an interrupt ended
// the write (builtins/message.hpp).
int pwd(int fd);
// New text with the current directory; nullptr after writing "Error getcwd".
[[nodiscard]] char *get_pwd(int fd);

// The export builtin ("export" is a keyword of C++).
int tov_export(t_list **env, char **args, int fd);
int print_export(t_list **env, int fd);
void add_export(t_list **env, const char *args, int fd, int *err);

int print_env(t_list **env, int fd);
// chdir with path as written; 0, or 1 after "nautil: cd: PATH: reason" on fd.
int move_folder(const char *path, int fd);
// The cd command: to the one word, to $HOME without one, to $OLDPWD for "-"
// (writing the directory reached to fd). *cwd is the directory as the shell
// last read it (null, or a heap buffer of k_cwd_size bytes); a null one is
// read before the move. After the move OLDPWD is set to *cwd and PWD to the
// directory reached, each unset when its directory cannot be read, and
// *cwd is replaced by the one reached, in the same buffer (null when it
// cannot be read). 0; or 1 after the message, with nothing moved; or, when
// the directory reached cannot be written to fd, the status of the write
// (builtins/message.hpp), with the move done.
int change_directory(t_list **env, char **args, int fd, char **cwd);
int tov_exit(char **args, int fd);
int unset(t_list **env, char **args, int fd);
}
