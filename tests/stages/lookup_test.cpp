/*
 * Tests how a command name becomes the path of a program, and what message and exit code a failure
 * leaves. Each test runs over a directory tree made by the fixture; look_up builds a shell state
 * from the given variables, does one lookup and returns path, error text and exit code as plain
 * values. The tests cover searching PATH, paths taken as written, names relative to the current
 * directory and a command without words.
 */
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "line_state.hpp"
#include "nautil.hpp"
#include "support/capture.hpp"
#include "support/temp_dir.hpp"

namespace {

using cmdline_test::LineState;
using nautil_test::TempDir;

// The exit code is set to this before a lookup; finding it afterwards shows that the lookup left
// it alone.
constexpr int k_untouched = 42;
constexpr int k_cannot_execute = 126;
constexpr int k_not_found = 127;

// Two PATH directories that both hold prog, a directory named like a
// command, a file without execute permission, a hidden program and a link
// to nothing.
class Lookup : public ::testing::Test {
  protected:
    // mkdir makes one level only, so two must exist before two/sub.
    void SetUp() override {
        mkdir(dir.file("one").c_str(), 0755);
        mkdir(dir.file("two").c_str(), 0755);
        mkdir(dir.file("two/sub").c_str(), 0755);
        dir.write("one/prog", "#!/bin/sh\n", 0755);
        dir.write("two/prog", "#!/bin/sh\n", 0755);
        dir.write("two/other", "#!/bin/sh\n", 0755);
        dir.write("two/sub/deep", "#!/bin/sh\n", 0755);
        dir.write("two/plain", "text\n", 0644);
        dir.write("two/.hidden", "#!/bin/sh\n", 0755);
        // The target is relative to two, where no entry is called nowhere.
        EXPECT_EQ(symlink("nowhere", dir.file("two/dangling").c_str()), 0);
    }

    struct Outcome {
        std::string path; // "<null>" when the lookup gave none
        std::string err;
        int exit_code;
    };

    // Each call has a state of its own, so no exit code or variable carries over. A null name is
    // allowed and stands for a command without words. The path is copied into the outcome before
    // it is freed.
    Outcome look_up(const std::vector<std::string> &env, const char *name) {
        LineState state(env);
        state.data.exit_code = k_untouched;
        char *path = nullptr;
        Outcome outcome;
        outcome.err =
            nautil_test::capture_fd(2, [&] { path = tov_get_executable_path(&state.data, name); });
        outcome.path = path == nullptr ? "<null>" : path;
        outcome.exit_code = state.data.exit_code;
        free(path);
        return outcome;
    }

    std::string path_of(const std::string &entries) {
        return "PATH=" + entries;
    }

    TempDir dir;
};

struct LookupCase {
    const char *label;
    std::string path_var; // the whole PATH entry, or "" for none
    std::string name;
    std::string expected_path;
    std::string expected_err;
    int expected_exit_code;
};

TEST_F(Lookup, NamesAreFoundThroughPathOrTakenAsWritten) {
    const std::string one = dir.file("one");
    const std::string two = dir.file("two");
    // The empty name shows how a candidate is formed: entry, slash and name give the directory one
    // with a trailing slash, which passes because a directory has execute access. The same file
    // plain gives 127 when searched through PATH and 126 by its absolute path.
    const LookupCase cases[] = {
        {"first entry wins", path_of(one + ":" + two), "prog", one + "/prog", "", k_untouched},
        {"later entry", path_of(one + ":" + two), "other", two + "/other", "", k_untouched},
        {"empty entries are no entries", path_of("::" + two + "::"), "other", two + "/other", "",
         k_untouched},
        {"not found", path_of(one + ":" + two), "missing", "<null>", "missing: command not found\n",
         k_not_found},
        {"not executable is not found", path_of(two), "plain", "<null>",
         "plain: command not found\n", k_not_found},
        {"PATH unset", "", "prog", "<null>", "prog: command not found\n", k_not_found},
        {"PATH empty", path_of(""), "prog", "<null>", "prog: command not found\n", k_not_found},
        // A slash further on does not make a path: the entries are tried.
        {"slash inside the name", path_of(one + ":" + two), "sub/deep", two + "/sub/deep", "",
         k_untouched},
        // Execute access is the only test, so a directory passes.
        {"directory passes", path_of(two), "sub", two + "/sub", "", k_untouched},
        {"empty name", path_of(one + ":" + two), "", one + "/", "", k_untouched},
        {"absolute path", path_of(""), two + "/other", two + "/other", "", k_untouched},
        {"directory as an absolute path passes", path_of(""), two + "/sub", two + "/sub", "",
         k_untouched},
        // A refused path gives 126 when the test reached a file, 127 when
        // the name leads to none; the message is the same.
        {"absolute path without execute permission", path_of(two), two + "/plain", "<null>",
         "nautil: " + two + "/plain: permission denied\n", k_cannot_execute},
        {"missing absolute path", path_of(two), two + "/none", "<null>",
         "nautil: " + two + "/none: permission denied\n", k_not_found},
        {"path through a plain file", path_of(two), two + "/plain/x", "<null>",
         "nautil: " + two + "/plain/x: permission denied\n", k_not_found},
        {"link to nothing", path_of(two), two + "/dangling", "<null>",
         "nautil: " + two + "/dangling: permission denied\n", k_not_found},
        // A name beginning with "." is never searched, even where PATH has it.
        {"hidden name", path_of(two), ".hidden", "<null>", "nautil: .hidden: permission denied\n",
         k_not_found},
    };
    for (const LookupCase &row : cases) {
        SCOPED_TRACE(row.label);
        std::vector<std::string> env = {"HOME=/home/u"};
        // An empty path_var leaves PATH out altogether, while path_of("") adds "PATH=", a variable
        // with an empty value.
        if (!row.path_var.empty())
            env.push_back(row.path_var);
        const Outcome outcome = look_up(env, row.name.c_str());
        EXPECT_EQ(outcome.path, row.expected_path);
        EXPECT_EQ(outcome.err, row.expected_err);
        EXPECT_EQ(outcome.exit_code, row.expected_exit_code);
    }
}

TEST_F(Lookup, RelativePathIsTakenFromTheCurrentDirectory) {
    // With a null buffer getcwd allocates the string itself, so it is freed below.
    char *saved = getcwd(nullptr, 0);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(chdir(dir.file("two").c_str()), 0);
    const Outcome found = look_up({"PATH="}, "./other");
    // .hidden is found here because the current directory holds it; the same name failed in the
    // table, where only PATH led to it.
    const Outcome hidden = look_up({"PATH="}, ".hidden");
    const Outcome plain = look_up({"PATH="}, "./plain");
    // With "." nowhere in PATH a bare name is not found here.
    const Outcome bare = look_up({"PATH=" + dir.file("one")}, "other");
    // The current directory belongs to the whole process, so it is restored before the results are
    // checked.
    EXPECT_EQ(chdir(saved), 0);
    free(saved);
    EXPECT_EQ(found.path, "./other");
    EXPECT_EQ(hidden.path, ".hidden");
    EXPECT_EQ(plain.err, "nautil: ./plain: permission denied\n");
    EXPECT_EQ(plain.exit_code, k_cannot_execute);
    EXPECT_EQ(bare.err, "other: command not found\n");
}

TEST_F(Lookup, CommandWithoutWordsHasNoPathAndNoMessage) {
    const Outcome outcome = look_up({path_of(dir.file("one"))}, nullptr);
    // The path is null as after a failed search; the empty message and the unchanged exit code are
    // what tell the two apart.
    EXPECT_EQ(outcome.path, "<null>");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exit_code, k_untouched);
}

} // namespace
