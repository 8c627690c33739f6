#include <cstdlib>
#include <cstring>

#include "nautil.hpp"
#include "utils/utils.hpp"

// Each failure writes "nautil: malloc failed\n" once: the steps below for
// their own allocations, the expansion of a word for its own.

namespace {

// The nodes stay linked as they are made, so a failure leaves a list that the
// caller frees like a finished one.
int cmds_init(t_list **cmds, std::size_t len) {
    t_list **link = cmds;
    for (std::size_t i = 0; i < len; ++i) {
        auto *node = static_cast<t_list *>(malloc(sizeof(t_list)));
        auto *cmd = static_cast<t_cmd *>(malloc(sizeof(t_cmd)));
        if (node == nullptr || cmd == nullptr) {
            free(node);
            free(cmd);
            return 1;
        }
        *cmd = t_cmd{-1, -1, nullptr, nullptr, nullptr};
        node->content = cmd;
        node->next = nullptr;
        *link = node;
        link = &node->next;
    }
    return 0;
}

// A line without any "|" is one command, or none when it is empty: the cut
// at "|" would only copy it whole.
[[nodiscard]] bool is_one_command(const char *line) {
    return strchr(line, '|') == nullptr;
}

std::size_t command_count(const char *line) {
    if (is_one_command(line))
        return line[0] != '\0' ? 1 : 0;
    return tov_seglen_quoted(line, '|');
}

int cmds_prep(t_list **cmds, const char *line, int infile, int outfile) {
    if (cmds_init(cmds, command_count(line)) != 0) {
        tov_eprintf("nautil: malloc failed\n");
        return 1;
    }
    if (*cmds == nullptr)
        return 0;
    t_list *last = *cmds;
    while (last->next != nullptr)
        last = last->next;
    static_cast<t_cmd *>((*cmds)->content)->fd_in = infile;
    static_cast<t_cmd *>(last->content)->fd_out = outfile;
    return 0;
}

// The words of one command, cut at spaces, expanded and unquoted.
int fill_command(t_data *data, t_list *node, const char *text) {
    char **args = tov_split_quoted(text, ' ');
    if (args == nullptr)
        tov_eprintf("nautil: malloc failed\n");
    if (tov_cmd_filler(data, node, args) != 0) {
        tov_freer_tab(args);
        return 1;
    }
    return 0;
}

int cmds_fill(t_data *data, t_list **cmds, const char *line) {
    if (is_one_command(line))
        return *cmds != nullptr ? fill_command(data, *cmds, line) : 0;
    char **tab = tov_split_quoted(line, '|');
    if (tab == nullptr) {
        tov_eprintf("nautil: malloc failed\n");
        return 1;
    }
    int failed = 0;
    std::size_t i = 0;
    for (t_list *node = *cmds; node != nullptr && tab[i] != nullptr && failed == 0;
         node = node->next, ++i)
        failed = fill_command(data, node, tab[i]);
    tov_freer_tab(tab);
    return failed;
}

} // namespace

t_list **tov_parse_cmds(t_data *data, const char *line, int infile, int outfile) {
    auto *cmds = static_cast<t_list **>(malloc(sizeof(t_list *)));
    if (cmds == nullptr) {
        tov_eprintf("nautil: malloc failed\n");
        return nullptr;
    }
    *cmds = nullptr;
    if (cmds_prep(cmds, line, infile, outfile) != 0 || cmds_fill(data, cmds, line) != 0) {
        tov_lstclear(cmds, tov_cmddel);
        free(cmds);
        return nullptr;
    }
    return cmds;
}
