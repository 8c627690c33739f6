#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "line_state.hpp"
#include "nautil.hpp"
#include "support/capture.hpp"

namespace {

using cmdline_test::LineState;

const std::vector<std::string> k_store = {"HOME=/home/u", "A=x", "B=y", "SP=a  b", "CMD=wc", "Q='"};

// Descriptor numbers are only stored by the stage, never used, so any value
// tells where it went.
constexpr int k_infile = 41;
constexpr int k_outfile = 42;

struct Command {
    std::vector<std::string> words;
    int fd_in;
    int fd_out;
};

// Frees the list the way the driver does.
struct CommandList {
    t_list **cmds;
    CommandList(t_data *data, const char *line, int infile = k_infile, int outfile = k_outfile)
        : cmds(tov_parse_cmds(data, line, infile, outfile)) {}
    CommandList(const CommandList &) = delete;
    CommandList &operator=(const CommandList &) = delete;
    ~CommandList() {
        if (cmds == nullptr)
            return;
        tov_lstclear(cmds, tov_cmddel);
        free(cmds);
    }
};

// The commands as plain values; also checks that every executable is the
// first word itself, not a copy, and null for a command without words.
std::vector<Command> commands_of(t_list **cmds) {
    std::vector<Command> found;
    for (t_list *node = *cmds; node != nullptr; node = node->next) {
        const auto *cmd = static_cast<const t_cmd *>(node->content);
        Command command{{}, cmd->fd_in, cmd->fd_out};
        for (char **word = cmd->args; word != nullptr && *word != nullptr; ++word)
            command.words.emplace_back(*word);
        EXPECT_NE(cmd->args, nullptr);
        if (cmd->args != nullptr) {
            EXPECT_EQ(cmd->executable, cmd->args[0]) << "executable is not the first word";
        }
        found.push_back(command);
    }
    return found;
}

struct ListCase {
    const char *line;
    std::vector<Command> expected;
};

TEST(CommandList, LineIsCutIntoCommandsAndWords) {
    const ListCase cases[] = {
        {"grep -v x | wc -l", {{{"grep", "-v", "x"}, k_infile, -1}, {{"wc", "-l"}, -1, k_outfile}}},
        {"echo 'a | b' 'c  d'e", {{{"echo", "a | b", "c  de"}, k_infile, k_outfile}}},
        // A redirection taken out from between two pipes leaves a blank
        // command, which keeps its place.
        {"ls |   | wc", {{{"ls"}, k_infile, -1}, {{}, -1, -1}, {{"wc"}, -1, k_outfile}}},
        {"a | b | c", {{{"a"}, k_infile, -1}, {{"b"}, -1, -1}, {{"c"}, -1, k_outfile}}},
        {"  ls   -l  ", {{{"ls", "-l"}, k_infile, k_outfile}}},
        // Blanks without a pipe are still one segment.
        {"   ", {{{}, k_infile, k_outfile}}},
        // Only the space separates words.
        {"a\tb c", {{{"a\tb", "c"}, k_infile, k_outfile}}},
        {"echo \"x|y\"|cat", {{{"echo", "x|y"}, k_infile, -1}, {{"cat"}, -1, k_outfile}}},
    };
    LineState state(k_store);
    for (const ListCase &row : cases) {
        SCOPED_TRACE(row.line);
        CommandList list(&state.data, row.line);
        ASSERT_NE(list.cmds, nullptr);
        const std::vector<Command> found = commands_of(list.cmds);
        ASSERT_EQ(found.size(), row.expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            SCOPED_TRACE("command " + std::to_string(i));
            EXPECT_EQ(found[i].words, row.expected[i].words);
            EXPECT_EQ(found[i].fd_in, row.expected[i].fd_in);
            EXPECT_EQ(found[i].fd_out, row.expected[i].fd_out);
        }
    }
}

TEST(CommandList, WordsAreExpandedThenUnquoted) {
    struct WordsCase {
        const char *line;
        std::vector<std::string> words;
    };
    const WordsCase cases[] = {
        {"$A $UNSET $B", {"x", "", "y"}},    // an unset variable stays an empty word
        {"p $SP", {"p", "a  b"}},            // a value with blanks stays one word
        {"p '$A' \"$A\"", {"p", "$A", "x"}}, // no expansion inside single quotes
        {"\"g\"rep x", {"grep", "x"}},       // the name is unquoted too
        {"$CMD -l", {"wc", "-l"}},           // and expanded
        {"p $Q$A$Q", {"p", "x"}},            // quotes from values are removed like typed ones
        {"p \"\" ''", {"p", "", ""}},
        {"p $?", {"p", "7"}},
    };
    LineState state(k_store, "7");
    for (const WordsCase &row : cases) {
        SCOPED_TRACE(row.line);
        CommandList list(&state.data, row.line);
        ASSERT_NE(list.cmds, nullptr);
        const std::vector<Command> found = commands_of(list.cmds);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].words, row.words);
    }
}

TEST(CommandList, EmptyLineGivesEmptyList) {
    LineState state(k_store);
    CommandList list(&state.data, "");
    ASSERT_NE(list.cmds, nullptr);
    EXPECT_EQ(*list.cmds, nullptr);
}

TEST(CommandList, BlankCommandHasEmptyTableAndNoExecutable) {
    LineState state(k_store);
    CommandList list(&state.data, "ls |  | wc");
    ASSERT_NE(list.cmds, nullptr);
    ASSERT_NE(*list.cmds, nullptr);
    ASSERT_NE((*list.cmds)->next, nullptr);
    const auto *blank = static_cast<const t_cmd *>((*list.cmds)->next->content);
    ASSERT_NE(blank->args, nullptr);
    EXPECT_EQ(blank->args[0], nullptr);
    EXPECT_EQ(blank->executable, nullptr);
}

TEST(CommandList, FailedExpansionGivesNoListAndKeepsExitCode) {
    // $? without its text is the one expansion failure a test can bring
    // about without starving the allocator; whatever was built is freed
    // (the sanitizer build checks that).
    LineState state(k_store, nullptr);
    state.data.exit_code = 5;
    t_list **cmds = nullptr;
    const std::string err = nautil_test::capture_fd(
        2, [&] { cmds = tov_parse_cmds(&state.data, "a b | c $A $? d | e", 0, 1); });
    EXPECT_EQ(cmds, nullptr);
    EXPECT_EQ(err, "");
    EXPECT_EQ(state.data.exit_code, 5);
}

TEST(CommandList, DeleterFreesResolvedPathApartFromTheWords) {
    LineState state(k_store);
    t_list **cmds = tov_parse_cmds(&state.data, "wc -l | cat", 0, 1);
    ASSERT_NE(cmds, nullptr);
    // The runner replaces the first command's name with a path of its own
    // and leaves the second one as it was; both must be freed exactly once.
    auto *first = static_cast<t_cmd *>((*cmds)->content);
    first->executable = strdup("/usr/bin/wc");
    tov_lstclear(cmds, tov_cmddel);
    EXPECT_EQ(*cmds, nullptr);
    free(cmds);
}

} // namespace
