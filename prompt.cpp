#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "builtins/builtins.hpp"
#include "input/history/history.hpp"
#include "input/input.hpp"
#include "input/terminal/terminal.hpp"
#include "nautil.hpp"

// The prompt, the current directory followed by "$ ", and the line read
// with it. The prompt is made again only when the directory changed, and a
// script's lines come with none.

namespace {

constexpr char k_prompt_tail[] = "$ ";

// The current directory into data->cwd for the prompt, into the buffer of
// the line before when there is one: a line costs the getcwd alone, and no
// large block comes and goes. False after "Error getcwd".
bool read_cwd(t_data *data) {
    if (data->cwd == nullptr) {
        data->cwd = get_pwd(2);
        return data->cwd != nullptr;
    }
    if (getcwd(data->cwd, k_cwd_size) != nullptr)
        return true;
    tov_putendl_fd("Error getcwd", 2);
    return false;
}

// Whether the prompt made before is the directory read now with the tail. A
// directory that holds Readline's marker bytes has them spelled out in its
// prompt, which then never matches and is made again.
[[nodiscard]] bool prompt_is_current(const t_data *data) {
    if (data->prompt == nullptr)
        return false;
    const std::size_t len = strlen(data->cwd);
    return strncmp(data->prompt, data->cwd, len) == 0 &&
           strcmp(data->prompt + len, k_prompt_tail) == 0;
}

} // namespace

char *tov_get_user_input(t_data *data) {
    // A script's lines come with no prompt.
    if (tov_input_is_script() != 0) {
        tov_signals_act();
        return tov_input_line("");
    }
    // A cd of the line before read the directory it reached: the prompt
    // shows that text rather than ask for it again.
    if (!data->cwd_read && !read_cwd(data))
        return nullptr;
    data->cwd_read = false;
    if (!prompt_is_current(data)) {
        free(data->prompt);
        data->prompt = tov_prompt_printable(tov_strmerger(2, data->cwd, k_prompt_tail));
        if (data->prompt == nullptr) {
            tov_eprintf("nautil: malloc failed\n");
            return nullptr;
        }
    }
    const char *prompt = data->prompt;
    // What a signal asked for while the line before ran comes before this
    // prompt.
    tov_signals_act();
    char *line = tov_input_line(prompt);
    // Lines go into the history only at a terminal, where a key can recall
    // them.
    if (line != nullptr && tov_strcmp(line, "") != 0 && tov_input_is_terminal())
        tov_history_add(line);
    return line;
}
