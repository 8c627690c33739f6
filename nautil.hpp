#pragma once

#include <csignal>
#include <cstddef>
#include <sys/types.h>

#include "libtovx/libtovx.hpp"
#include "signals/signals.hpp"

// The shell's records and its stages, in the order the line driver calls them.
// Unless a comment says otherwise, a pointer given to a function stays the
// caller's, and a heap text or table it gives back becomes the caller's.

// Descriptor values between the stages. 0 and 1 are the defaults for input
// and output; these mark what is not a descriptor.
constexpr int k_fd_failed = -1;    // a redirection that failed: its command is not started
constexpr int k_fd_refused = -2;   // the stage refused the line or failed: it is dropped
constexpr int k_fd_abandoned = -3; // an interrupt broke an open off: the line is abandoned

// Exit codes the shell sets itself.
constexpr int k_status_failure = 1;          // not started, or dropped, for a failure
constexpr int k_status_refused = 2;          // a line refused by its syntax
constexpr int k_status_cannot_execute = 126; // found, but may not be executed
constexpr int k_status_not_found = 127;      // not found
constexpr int k_status_signal_base = 128;    // + the signal that ended a command
constexpr int k_status_interrupted = k_status_signal_base + SIGINT; // an abandoned line

// What the shell's arguments ask it to do: read standard input, run a
// script's lines from fd (-c TEXT, or FILE), or end at once with status
// (--help, --version, an unknown option, a FILE that cannot be opened);
// with -e, the first line that fails ends the shell.
enum class t_run { input, script, done };
struct t_invocation {
    t_run run;
    int fd;
    int status;
    bool text;    // the script is the text of -c
    bool errexit; // -e
};
// Reads the arguments; what it must say (the help, the version, why a
// script cannot be run) is written by then.
[[nodiscard]] t_invocation tov_arguments(int ac, char **av);

extern "C" {

// Closes fd when it is a descriptor above 2: 0, 1, 2 and the markers above
// are never closed.
void tov_close_above_std(int fd);

// Shell state: one lives in main for the whole run.
typedef struct s_data {
    t_list **env;        // the environment store
    int exit_code;       // the last exit code
    int line_before;     // the exit code the line before left, for exit with no word
    char *exit_code_str; // decimal text of exit_code for $?; null until made
    char *cwd;           // the directory the shell stands in, as last read; null until read
    bool cwd_read;       // cwd was read after the shell last moved: the prompt takes it as it is
    char *prompt;        // the prompt last made from cwd, kept while cwd reads the same; or null
    bool ending;         // exit ran in the shell: the loop ends after this line, with exit_code
    bool exec_last;      // the last line's one command may take the shell's place (-c TEXT)
} t_data;

// One variable of the environment store; both texts belong to the store.
typedef struct s_env {
    void *key;
    void *value;
} t_env;

struct s_cmd;
// A command that the shell runs itself (dispatch.cpp): given the shell state,
// the command and the descriptor for its output, it gives the exit status.
// Its messages go to standard error.
typedef int (*t_builtin)(t_data *data, const struct s_cmd *cmd, int fd);

// One command of a line's pipeline.
typedef struct s_cmd {
    int fd_in;         // -1 until given a descriptor
    int fd_out;        // -1 until given a descriptor
    char *executable;  // first word, then the resolved path (owned) or null
    char **args;       // word table, owned
    t_builtin builtin; // set by the dispatcher for a builtin in a pipeline; else null
} t_cmd;

// Read-run loop and signal handlers.
// One input line, owned by the caller; nullptr at end of input or when no
// prompt can be made. The prompt shows data->cwd, read again unless cd has
// just read it.
[[nodiscard]] char *tov_get_user_input(t_data *data);
// What became of a line that the driver ran, for -e: whether it failed.
enum class t_line_end {
    ran,          // it reached the dispatcher: the exit code is its commands'
    nothing,      // redirections alone, all opened: the exit code stays
    blank,        // spaces alone: refused with 2, and no failure
    dropped,      // refused or dropped: the exit code is the failed stage's
    files_failed, // redirections alone, and one of them failed
};
// Runs one line; the line stays the caller's.
t_line_end tov_nautil(t_data *data, const char *line);
void tov_ctrlc(int num);

void tov_quit(int num);
// Address of the here-document child cell: the running reader's pid, or 0.
int *tov_get_heredoc(void);
// 1 while the shell reads a body off a terminal from standard input itself,
// where a quit writes what it writes while a reader runs.
volatile sig_atomic_t *tov_get_body_in_shell(void);

// Syntax checks: 0 when the line is accepted, 1 when refused (message written,
// exit_code set to 2).
int tov_syntatic_verif(t_data *data, const char *str);
// 1 when the line is empty or holds only spaces.
int tov_empty_verif(const char *str);

// New normalised line, owned by the caller; nullptr when an allocation fails.
[[nodiscard]] char *tov_normalizer(const char *str);

// Here-documents: a descriptor to read the whole body from, the caller's to
// close; or k_fd_failed after the message, the body read and dropped.
[[nodiscard]] int tov_heredoc(const char *stop);
void tov_heredoc_creator(const char *stop, int fd);
// Reads a body to its delimiter line, or to the end of the input, and drops
// it: for a here-document whose line went no further.
void tov_heredoc_drop(const char *stop);
// The same for a delimiter given as the len bytes at stop, which need not be
// followed by a terminator.
void tov_heredoc_drop_word(const char *stop, std::size_t len);

// The open-wait cell: k_open_idle, or k_open_waiting while the shell waits in
// open for a redirection, when the interrupt handler only marks it
// k_open_interrupted and the open gives up.
constexpr sig_atomic_t k_open_idle = 0;
constexpr sig_atomic_t k_open_waiting = 1;
constexpr sig_atomic_t k_open_interrupted = 2;
volatile sig_atomic_t *tov_get_open_wait(void);

// Opening with a probe: an open descriptor, the caller's to close;
// k_fd_failed after the message; or k_fd_abandoned, without a message, when
// an interrupt broke the open off.
[[nodiscard]] int tov_file_is_readable(const char *path);
[[nodiscard]] int tov_file_is_writable(const char *path);
[[nodiscard]] int tov_file_is_appendable(const char *path);
int tov_file_is_executable(const char *path);
// Redirection stages: cut their operators out of line in place and give the
// descriptor: the default 0 or 1, an open descriptor that becomes the
// caller's, k_fd_failed for a failed last redirection, k_fd_refused when the
// line must be dropped, k_fd_abandoned when an interrupt broke an open off.
[[nodiscard]] int tov_outfile(t_data *data, char *line);
[[nodiscard]] int tov_infile(t_data *data, char *line);
// For a line abandoned before its input stage: drops the bodies of its
// here-documents, which the input still holds off a terminal.
void tov_infile_drop(t_data *data, char *line);
// The bytes of a line that is dropped unread, fed as they come: the
// delimiters of its here-documents are found on the way (heredoc_drop.cpp).
void tov_dropped_line_feed(const char *bytes, std::size_t n);
// The bodies of the here-documents of the line fed so far read and dropped,
// each to its delimiter; the next line fed is a new one.
void tov_dropped_line_drop(void);
// For a line refused before any of its here-documents was read (by the
// syntax check or a redirection stage): reads and drops, in order, the body of
// each "<<" whose delimiter the redirection stages would take from the line,
// so that no body line runs as a command. line is the raw line; nothing is
// opened and nothing is allocated for the walk.
void tov_infile_drop_refused(const char *line);

// Expansion.
// 0 when exit_code_str holds the text of exit_code; 1 on failure, reported.
int tov_gen_exit_code_var(t_data *data);
// New text: str with its $ references expanded; nullptr on failure, reported.
[[nodiscard]] char *tov_env_filler(t_data *data, const char *str);

// Command list.
// New command list (head cell and nodes); nullptr on failure, reported, with
// nothing left allocated. The descriptors are stored, never opened or closed.
[[nodiscard]] t_list **tov_parse_cmds(t_data *data, const char *line, int infile, int outfile);
// 0 when the command now holds args; 1 on failure, and args stays the caller's.
int tov_cmd_filler(t_data *data, t_list *element, char **args);
// Frees one command: its words, its resolved path, the record. Its
// descriptors are not closed (the runner or the driver does that).
void tov_cmddel(void *cmd);

// Dispatcher, in front of the runner: a line that is one builtin command runs
// it in the shell itself; any other line goes to the runner, each builtin in
// it marked to run in its own child. Sets exit_code and closes every
// descriptor the list holds, as the runner does.
void tov_dispatch(t_data *data, t_list **cmds);
// The routine of the builtin command named name, or nullptr when name is not
// one (a name written as a path never is).
t_builtin tov_builtin_of(const char *name);
// The n-th builtin's name, in no set order; nullptr past the last.
const char *tov_builtin_name(std::size_t n);
// Tab completion reads the builtins' names and the names in env, the store,
// which must last as long as the input.
void tov_complete_from(t_list **env);
// Runner: runs the list, sets exit_code, closes every descriptor it holds.
// A command with a builtin runs it in a child, without a program and without
// a lookup. The list stays the caller's, with each resolved path owned by its
// command.
int tov_cmds_executor(t_data *data, t_list **cmds);
// What the lookup made of a command: found; without words, which gives the
// line no value since nothing failed; or refused, whose value the lookup has
// already set as the exit code.
enum class t_lookup { found, without_words, refused };

// New path to start, or nullptr with exit_code set to the refusal's value (1,
// 126 or 127) and its message, if it has one; a null name changes nothing.
[[nodiscard]] char *tov_get_executable_path(t_data *data, const char *executable_name);
// The same, with what the lookup made of the command in *outcome.
[[nodiscard]] char *tov_lookup(t_data *data, const char *name, t_lookup *outcome);
// Starts one command; the child's pid, or 0 when none was started.
pid_t tov_executor(t_data *data, t_cmd *cmd);

// Environment store: a t_list of t_env in tov_strcmp order of key, ended by
// a sentinel node whose content is null. The store owns its records and
// their texts; a text read from it stays the store's.
// A new store (head cell and nodes), freed with env_free, or with
// tov_lstclear(env_del) and free; nullptr when it cannot be made.
[[nodiscard]] t_list **init_env(char **env);
// Frees a store whole, head cell included, in an order of its own that
// reads the heap nearly in address order. A null head is ignored.
void env_free(t_list **head);
// Takes var in its place; when it cannot be kept, var is freed.
void add_sort(t_list **head, t_env *var);
// Never null: absent keys give one static empty text, not to be freed.
const char *get_value_by_key(const char *key, t_list **head);
// 0 when the key exists: value replaces (and frees) the old one and becomes
// the store's. 1 when it does not, and value stays the caller's.
int set_value_by_key(const char *key, char *value, t_list **head);
// 0 when done: value becomes the store's, and key too for a new record (for
// an existing one it stays the caller's). 1 when a new record cannot be
// made, and both stay the caller's.
int create_value_by_key(char *key, char *value, t_list **head);
// The same with copies of key and value; both stay the caller's.
int create_value_by_key_dup(const char *key, const char *value, t_list **env);
// 0 when the record was found and freed, 1 when there is none.
int delete_by_key(const char *key, t_list **head);
// A new table of "key=value" texts in store order; nullptr when it cannot
// be made.
[[nodiscard]] char **env_to_strs(t_list **head);
// The same texts, kept and given again until any store changes; they stay
// the store module's (env_texts_release frees them). nullptr when they
// cannot be made.
[[nodiscard]] char **env_texts(t_list **head);
void env_texts_release(void);
// Frees one record and both its texts.
void env_del(void *var);
int possible_key(const char *key);
}
