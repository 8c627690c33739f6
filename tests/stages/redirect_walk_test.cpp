#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "redirect.hpp"
#include "support/capture.hpp"
#include "support/reference.hpp"
#include "utils/utils.hpp"

// The redirection stages look only at the words around their operators and
// move what lies between in whole stretches. Here the walk is held, on random
// lines, to the rules stated over all the words of the line: the same
// verdict, the same operands opened in the same order, the same line left.

namespace {

// Descriptors that no process holds, so that closing one that a later
// redirection replaces does nothing.
constexpr int k_fake_fd = 1 << 24;
constexpr int k_previous_exit = 7;

std::vector<std::string> g_opened;

int record(const char *op, const char *operand) {
    g_opened.push_back(std::string(op) + " " + operand);
    return k_fake_fd + static_cast<int>(g_opened.size());
}

// The openers of the two stages, unquoting their operands as the real ones do.
int open_less(char *operand) {
    return record("<", tov_quote_remover(operand));
}
int open_heredoc(char *operand) {
    return record("<<", operand);
}
int open_greater(char *operand) {
    return record(">", tov_quote_remover(operand));
}
int open_appended(char *operand) {
    return record(">>", tov_quote_remover(operand));
}

constexpr t_redirect k_stages[] = {
    {'<', 0, {{"<", open_less, nullptr}, {"<<", open_heredoc, nullptr}}},
    {'>', 1, {{">", open_greater, nullptr}, {">>", open_appended, nullptr}}},
};

void check_line(const std::string &line, const t_redirect &stage) {
    SCOPED_TRACE(std::string("stage ") + stage.op_char + ", line [" + line + "]");
    const std::vector<std::string> all = nautil_ref::split_quoted(line, ' ');
    bool any_operator = false;
    for (const std::string &word : all)
        any_operator = any_operator || word[0] == stage.op_char;
    const bool expect_valid = all.empty() || all.back()[0] != stage.op_char;

    t_data data = {};
    data.exit_code = k_previous_exit;
    char **words = nullptr;
    int valid = -1;
    std::string err = nautil_test::capture_fd(2, [&] {
        words = tov_redirect_words(&data, line.c_str(), &stage);
        if (words != nullptr)
            valid = tov_redirect_is_valid(&data, words, &stage);
    });
    ASSERT_NE(words, nullptr);
    // The stages leave the line alone when the table is empty.
    EXPECT_EQ(words[0] != nullptr, any_operator);
    EXPECT_EQ(valid, expect_valid ? 1 : 0);
    EXPECT_EQ(err,
              expect_valid ? "" : "nautil: " + all.back() + ": must be followed by an infile\n");
    EXPECT_EQ(data.exit_code, expect_valid ? k_previous_exit : 2);
    if (expect_valid) {
        g_opened.clear();
        const int fd = tov_redirect_get(words, &stage);
        const std::vector<std::string> expected = nautil_ref::redirect_opened(line, stage.op_char);
        EXPECT_EQ(g_opened, expected);
        EXPECT_EQ(fd, expected.empty() ? stage.default_fd
                                       : k_fake_fd + static_cast<int>(expected.size()));
    }
    tov_freer_tab(words);

    char *text = strdup(line.c_str());
    tov_redirect_remove(text, &stage);
    EXPECT_EQ(std::string(text), nautil_ref::redirect_remove(line, stage.op_char));
    free(text);
}

// Raw lines reach every corner of the walk (words that hold an operator
// inside, runs of spaces, open quotes); normalised ones are what the driver
// hands over.
TEST(RedirectWalk, AgreesWithTheRulesOverAllWordsOnRandomLines) {
    nautil_ref::LineSource lines(nautil_ref::k_seed + 5);
    for (int round = 0; round < nautil_ref::k_random_lines; ++round) {
        const std::string line = lines.next(round % 2 == 0 ? 24 : 96);
        for (const t_redirect &stage : k_stages) {
            check_line(line, stage);
            check_line(nautil_ref::normalizer(line), stage);
        }
        if (testing::Test::HasFailure())
            return;
    }
}

} // namespace
