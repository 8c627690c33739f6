/*
 * Lists completion names over a small environment, first undisturbed and then again with one
 * allocation failing at a time. The undisturbed run gives the number of names that a run without a
 * failure must reach again, while a run that lost an allocation must give no names and leave no
 * live blocks. The store handed to the completion code stays allocated until the last listing is
 * done.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

// normalizer_test.cpp holds this program's replacement allocator; this file
// only opens and closes its window.
#define NAUTIL_FAILING_ALLOC 0
#include "input/terminal/parts.hpp"
#include "nautil.hpp"
#include "support/failing_alloc.hpp"
#include "support/temp_dir.hpp"

// The names Tab completion offers for a command and for a variable, when
// memory runs out on the way: none, and nothing left behind.

namespace {

namespace alloc = nautil_test::alloc;

// Every name a generator gives for text, in a table that allocates nothing.
struct Names {
    char *name[32];
    std::size_t count;
};

// State 0 starts a listing and 1 asks for the next name, until null ends it. Names past the 32nd
// are freed at once, so count stays within the table; the caller frees the ones kept.
Names all_of(char *(*names)(const char *, int), const char *text) {
    Names got = {{}, 0};
    for (char *name = names(text, 0); name != nullptr; name = names(text, 1))
        if (got.count < std::size(got.name))
            got.name[got.count++] = name;
        else
            free(name);
    return got;
}

TEST(CompletionNames, FailedAllocationGivesNoNameAndLeavesNothing) {
    if (!alloc::active())
        GTEST_SKIP() << alloc::inactive_reason();
    nautil_test::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("b").c_str(), 0755), 0);
    for (const char *name : {"a/zqone", "a/zqtwo", "b/zqone", "b/zqthree"})
        dir.write(name, "#!/bin/sh\n", 0755);
    const std::string path = "PATH=" + dir.file("a") + ":" + dir.file("b");
    char *env[] = {const_cast<char *>(path.c_str()), const_cast<char *>("ZQ_A=1"),
                   const_cast<char *>("ZQ_B=2"), nullptr};
    t_list **store = init_env(env);
    ASSERT_NE(store, nullptr);
    tov_complete_from(store);
    // Four files start with zq, but zqone lies in both folders and is expected once, which makes
    // 3. A count of 0 leaves the number open, and only agreement between runs is checked.
    const struct {
        const char *name;
        char *(*names)(const char *, int);
        const char *text;
        std::size_t count;
    } cases[] = {
        {"commands", tov_command_names, "zq", 3},
        {"builtins and commands", tov_command_names, "e", 0},
        {"variables", tov_variable_names, "$ZQ_", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t whole = all_of(c.names, c.text).count;
        if (c.count != 0) {
            EXPECT_EQ(whole, c.count);
        }
        int failures = 0;
        alloc::each_failure([&] { return all_of(c.names, c.text); },
                            [&](Names got, bool failed, std::size_t live, long k) {
                                SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
                                if (failed) {
                                    ++failures;
                                    EXPECT_EQ(got.count, 0U);
                                    EXPECT_EQ(live, 0U);
                                } else {
                                    EXPECT_EQ(got.count, whole);
                                }
                                for (std::size_t i = 0; i < got.count; ++i)
                                    free(got.name[i]);
                            });
        // Without a single failed run the checks above would have proved nothing about lost
        // memory.
        EXPECT_GT(failures, 0);
    }
    tov_lstclear(store, env_del);
    free(store);
}

} // namespace
