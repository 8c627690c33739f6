#pragma once

#include <sys/types.h>

#include "nautil.hpp"

// How the runner starts the child of one command (child.cpp).

extern "C" {

// What tov_start gives for a command whose environment texts could not be made.
constexpr pid_t k_no_environment = -1;

// Starts a command that the dispatcher gave a builtin routine, in a child
// made by fork: the pid, or 0 when none was started.
pid_t tov_start_builtin(t_data *data, t_cmd *cmd);
// Starts one program: the child's pid, 0 when none was started, or
// k_no_environment when the environment texts could not be made. With
// in_place, the shell becomes the program and does not return.
pid_t tov_start(t_data *data, t_cmd *cmd, bool in_place);
}
