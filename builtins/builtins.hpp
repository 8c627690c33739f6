#pragma once

#include "nautil.hpp"

// The builtin routines. Each writes its output and messages to fd (stated
// exceptions aside) and gives an exit status; none ends or starts a process.
// The argument tables hold the words after the command name and stay the
// caller's.

extern "C" {

int echo(int fd, char **strs);
int is_space(char c);
int check_argument(const char *str, int *check);

int pwd(int fd);
// New text with the current directory; nullptr after writing "Error getcwd".
[[nodiscard]] char *get_pwd(int fd);

// The export builtin ("export" is a keyword of C++).
int tov_export(t_list **env, char **args, int fd);
void print_export(t_list **env, int fd);
void add_export(t_list **env, const char *args, int fd, int *err);

int print_env(t_list **env, int fd);
int move_folder(const char *path, int fd);
int tov_exit(char **args, int fd);
int unset(t_list **env, char **args, int fd);
}
