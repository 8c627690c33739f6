#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "support/driver.hpp"
#include "support/temp_dir.hpp"

// The echo off a terminal across screen widths, locales and terminal types,
// for lines of every kind that Readline shows: plain, multibyte, wide
// characters, tabs, control bytes and bytes that are no character, short and
// longer than many screen lines, as command lines and as here-document
// bodies. Under the sanitizers (and valgrind) nothing is read outside memory
// or of freed memory; in every build each line runs. Fixed seeds; more runs
// with NAUTIL_DISPLAY_FUZZ_RUNS.

namespace nautil_test {
namespace {

const char *const k_pieces[] = {
    "a",
    "echo",
    " ",
    "\xc3\xa9",
    "\xf0\x9f\x98\x80",
    "\t",
    "\x01",
    "\x7f",
    "\xff",
    "\xe2\x82",
    "\xe4\xb8\xad",
    "xyzzy",
    "~",
    "\x1b",
    "\xcc\x81",
    "\xef\xbc\xa1\xef\xbc\xa2",
};
const char *const k_terms[] = {nullptr, "dumb", "xterm", "nautil-unknown"};
const char *const k_locales[] = {"C", "C.UTF-8"};

// Text that nautil reads as one quoted word: no quote, no newline.
std::string text_of(std::size_t pieces, std::mt19937 &random) {
    std::uniform_int_distribution<std::size_t> pick(0, std::size(k_pieces) - 1);
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i)
        text += k_pieces[pick(random)];
    return text;
}

// A width from 1 to 2000, the narrow and the wide ends more often.
int columns_of(std::mt19937 &random) {
    std::uniform_int_distribution<int> kind(0, 3);
    switch (kind(random)) {
    case 0:
        return std::uniform_int_distribution<int>(1, 12)(random);
    case 1:
        return std::uniform_int_distribution<int>(840, 2000)(random);
    default:
        return std::uniform_int_distribution<int>(1, 2000)(random);
    }
}

std::size_t runs() {
    const char *asked = std::getenv("NAUTIL_DISPLAY_FUZZ_RUNS");
    return asked != nullptr ? std::strtoul(asked, nullptr, 10) : 200;
}

TEST(DisplayFuzz, EveryWidthLocaleAndTerminal) {
    const std::size_t count = runs();
    for (std::size_t seed = 1; seed <= count; ++seed) {
        std::mt19937 random(static_cast<unsigned>(seed));
        const int columns = columns_of(random);
        const char *term = k_terms[random() % std::size(k_terms)];
        const char *locale = k_locales[random() % std::size(k_locales)];
        SCOPED_TRACE("seed " + std::to_string(seed) + ": COLUMNS=" + std::to_string(columns) +
                     " TERM=" + (term != nullptr ? term : "(unset)") + " LC_ALL=" + locale);
        std::string input;
        std::string expected;
        const std::size_t lines = 1 + random() % 4;
        for (std::size_t i = 0; i < lines; ++i) {
            // Mostly short lines, some over many screen lines.
            const std::size_t pieces = random() % 4 == 0 ? random() % 1200 : random() % 40;
            const std::string text = text_of(pieces, random);
            if (random() % 3 == 0) {
                input += "cat <<E\n" + text + "\nE\n";
                expected += text + "\n";
            } else {
                input += "echo '" + text + "'\n";
                expected += text + "\n";
            }
        }
        input += "echo end\n";
        expected += "end\n";
        TempDir dir;
        nautil_test::Run run;
        run.env = basic_env();
        run.env.push_back("COLUMNS=" + std::to_string(columns));
        run.env.push_back(std::string("LC_ALL=") + locale);
        if (term != nullptr)
            run.env.push_back(std::string("TERM=") + term);
        run.cwd = dir.path();
        run.input = input;
        const Result r = run_shell(run);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Each command's output stands in the echo-free output in order.
        std::size_t at = 0;
        for (std::size_t from = 0; from < expected.size();) {
            const std::size_t end = expected.find('\n', from) + 1;
            const std::string want = expected.substr(from, end - from);
            const std::size_t found = r.out.find(want, at);
            ASSERT_NE(found, std::string::npos) << "missing: " << want;
            at = found + want.size();
            from = end;
        }
    }
}

} // namespace
} // namespace nautil_test
