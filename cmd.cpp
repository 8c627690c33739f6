#include <cstdlib>
#include <cstring>

#include "nautil.hpp"
#include "utils/utils.hpp"

int tov_cmd_filler(t_data *data, t_list *element, char **args) {
    if (args == nullptr)
        return 1;
    // Cut first, then expanded, then unquoted: a value never splits into
    // several words, and an empty value stays an empty word.
    for (std::size_t i = 0; args[i] != nullptr; ++i) {
        // A word without "$" holds no reference and expands to itself, so it
        // keeps its own text instead of a copy.
        if (strchr(args[i], '$') != nullptr) {
            char *temp = tov_env_filler(data, args[i]);
            if (temp == nullptr)
                return 1;
            free(args[i]);
            args[i] = temp;
        }
        tov_quote_remover(args[i]);
    }
    auto *cmd = static_cast<t_cmd *>(element->content);
    cmd->args = args;
    cmd->executable = args[0];
    return 0;
}

void tov_cmddel(void *cmd) {
    auto *command = static_cast<t_cmd *>(cmd);
    // Until the runner resolves it, executable is the first word itself and
    // goes with the table.
    const bool owns_path = command->executable != nullptr &&
                           (command->args == nullptr || command->executable != command->args[0]);
    if (command->args != nullptr)
        tov_freer_tab_ultimate(1, command->args);
    if (owns_path)
        free(command->executable);
    free(command);
}
