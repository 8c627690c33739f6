/*
 * Holds tov_normalizer to hand-written tables first, and then to nautil_ref::normalizer on seeded
 * random lines. Both go through normalize, which turns the returned C string into a std::string
 * and frees it. The last test calls tov_normalizer directly, because it makes allocations fail on
 * purpose and must see the null that normalize would report as a test failure.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "nautil.hpp"
#include "support/capture.hpp"
#include "support/failing_alloc.hpp"
#include "support/reference.hpp"

namespace {

// The caller of tov_normalizer owns the buffer, so it is copied before free. A null result records
// a failure and still gives "<null>", so the comparison in the caller has a string to print.
std::string normalize(const std::string &line) {
    char *out = tov_normalizer(line.c_str());
    if (out == nullptr) {
        ADD_FAILURE() << "null line";
        return "<null>";
    }
    std::string text = out;
    free(out);
    return text;
}

struct NormalCase {
    const char *line;
    const char *normal;
};

TEST(Normalizer, OperatorsStandApartWithSingleSpaces) {
    // A leading run of spaces shrinks to one and a trailing run disappears, so "  ls  " gives "
    // ls". A run of one operator stays a single word, as in <<<, while < next to > is split. Tabs
    // are ordinary characters and are kept.
    const NormalCase cases[] = {
        {"ls|wc", "ls | wc"},
        {"cat<in>out", "cat < in > out"},
        {"grep -v x<in|wc -l >out", "grep -v x < in | wc -l > out"},
        {"ls >>out", "ls >> out"},
        {"<<EOF cat", "<< EOF cat"},
        {"cat<<EOF", "cat << EOF"},
        {"a  b", "a b"},
        {"ls |  wc", "ls | wc"},
        {"ls   -l  ", "ls -l"},
        {"  ls  ", " ls"},
        {"   <in  cat  ", " < in cat"},
        {"ls>", "ls >"},
        {"ls >>", "ls >>"},
        {"|ls", "| ls"},
        {"a<>b", "a < > b"},
        {"a|>b", "a | > b"},
        {"a<<<b", "a <<< b"},
        {"a\tb", "a\tb"},
        {"a\t|\tb", "a\t | \tb"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(std::string("[") + row.line + "]");
        EXPECT_EQ(normalize(row.line), row.normal);
    }
}

TEST(Normalizer, QuotedStretchesAreCopiedUnchanged) {
    // A quote closes only on its own kind: in "it's  >" the apostrophe opens nothing, and the
    // spaces and > stay as typed. A quoted stretch gets a space beside it only where an unquoted
    // operator touches it, so ls "|"wc is unchanged.
    const NormalCase cases[] = {
        {"echo 'a|b'", "echo 'a|b'"},
        {"echo \"a   b\"", "echo \"a   b\""},
        {"echo \"|a\"", "echo \"|a\""},
        {"'<'x", "'<'x"},
        {"ls \"|\"wc", "ls \"|\"wc"},
        {"echo 'a  b'  c", "echo 'a  b' c"},
        {"echo \"a\">out", "echo \"a\" > out"},
        {"\"a b\"|\"c d\"", "\"a b\" | \"c d\""},
        {"a|'b'", "a | 'b'"},
        {"echo \"it's  >\"|'x\"  <'", "echo \"it's  >\" | 'x\"  <'"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(std::string("[") + row.line + "]");
        EXPECT_EQ(normalize(row.line), row.normal);
    }
}

// Blank lines differ from trailing spaces after a word: one space is left, even for an empty line.
TEST(Normalizer, BlankTextGivesOneSpace) {
    EXPECT_EQ(normalize(""), " ");
    EXPECT_EQ(normalize(" "), " ");
    EXPECT_EQ(normalize("    "), " ");
}

void check_random_lines(unsigned seed, std::size_t max_len) {
    nautil_ref::LineSource lines(seed);
    for (int round = 0; round < nautil_ref::k_random_lines; ++round) {
        std::string line = lines.next(max_len);
        SCOPED_TRACE("line [" + line + "]");
        // ASSERT_EQ leaves this helper at the first mismatch, so one bad line is reported and not
        // a flood of them.
        ASSERT_EQ(normalize(line), nautil_ref::normalizer(line));
    }
}

TEST(Normalizer, MatchesInsertThenSimplifyOnRandomLines) {
    check_random_lines(nautil_ref::k_seed + 4, 24);
}

// Long lines: many operator runs and quoted stretches between the stretches
// that the walks copy whole.
TEST(Normalizer, MatchesInsertThenSimplifyOnLongRandomLines) {
    check_random_lines(nautil_ref::k_seed + 7, 240);
}

TEST(NormalizerAllocation, EveryFailureGivesNullLeavesNothingAndWritesNothing) {
    if (!nautil_test::alloc::active())
        GTEST_SKIP() << nautil_test::alloc::inactive_reason();
    namespace alloc = nautil_test::alloc;
    // One line with operators, one blank and one plain, so failures are tried on differing inputs.
    for (const char *line : {"grep -v x<in|wc -l >out", "  ", "ls"}) {
        SCOPED_TRACE(std::string("[") + line + "]");
        int failures = 0;
        std::string written = nautil_test::capture_fd(2, [&] {
            alloc::each_failure([&] { return tov_normalizer(line); },
                                [&](char *out, bool failed, std::size_t live, long k) {
                                    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
                                    if (failed) {
                                        ++failures;
                                        EXPECT_EQ(out, nullptr);
                                        // On failure the live count must be zero: whatever was
                                        // allocated before the failing call has been released.
                                        EXPECT_EQ(live, 0U);
                                    } else {
                                        EXPECT_NE(out, nullptr);
                                    }
                                    free(out);
                                });
        });
        // Without at least one failed round, the checks in the failed branch would never have run.
        EXPECT_GT(failures, 0);
        EXPECT_EQ(written, "");
    }
}

} // namespace
