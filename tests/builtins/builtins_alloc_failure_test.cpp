#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "builtin_helpers.hpp"
#include "support/capture.hpp"
#include "support/failing_calloc.hpp"

// Every allocation behind the builtins goes through tov_calloc, so this
// program links its own tov_calloc in place of the library's, which can be
// told to fail its n-th call from now.
namespace {

using builtins_test::current_directory;
using builtins_test::Store;
using builtins_test::Words;
using builtins_test::written_to_pipe;
using nautil_test::calls_until_failure;
using nautil_test::capture_fd;
using Strings = std::vector<std::string>;

class BuiltinsAllocFailure : public builtins_test::TempFolders {
  protected:
    void TearDown() override {
        calls_until_failure = 0;
        builtins_test::TempFolders::TearDown();
    }
};

TEST_F(BuiltinsAllocFailure, ChangeDirectoryMovesWhicheverTextItCannotMake) {
    struct Case {
        const char *name;
        bool known; // the shell knew its directory before
        int failing;
        const char *err;
        Strings after; // under the root
        bool reached;  // the shell knows the directory reached
    };
    // OLDPWD's key, value, record and node, then the same for PWD; for a
    // shell that knew no directory, first the text of the one it stands in,
    // read before the move (OLDPWD is then left unset).
    const Case cases[] = {
        {"OLDPWD key", true, 1, "nautil: malloc failed\n", {"PWD=/sub"}, true},
        {"OLDPWD node", true, 4, "nautil: malloc failed\n", {"PWD=/sub"}, true},
        {"PWD key", true, 5, "nautil: malloc failed\n", {"OLDPWD="}, true},
        {"PWD node", true, 8, "nautil: malloc failed\n", {"OLDPWD="}, true},
        {"none", true, 9, "", {"OLDPWD=", "PWD=/sub"}, true},
        {"directory before", false, 1, "", {"PWD=/sub"}, true},
        {"OLDPWD key, from no directory", false, 2, "nautil: malloc failed\n", {"PWD=/sub"}, true},
        {"none, from no directory", false, 10, "", {"OLDPWD=", "PWD=/sub"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chdir(root_.c_str()), 0);
        Store store({});
        Words args({"sub"});
        char *cwd = c.known ? builtins_test::cwd_buffer(root_) : nullptr;
        int result = -1;
        std::string out;
        std::string err = capture_fd(2, [&] {
            out = written_to_pipe([&](int fd) {
                calls_until_failure = c.failing;
                result = change_directory(store.head, args.table(), fd, &cwd);
                calls_until_failure = 0;
            });
        });
        // The move stands whatever text could not be made.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(out, "");
        EXPECT_EQ(current_directory(), root_ + "/sub");
        Strings after;
        for (const std::string &entry : c.after)
            after.push_back(entry.substr(0, entry.find('=') + 1) + root_ +
                            entry.substr(entry.find('=') + 1));
        EXPECT_EQ(store.entries(), after);
        if (c.reached) {
            ASSERT_NE(cwd, nullptr);
            EXPECT_EQ(std::string(cwd), root_ + "/sub");
        } else {
            EXPECT_EQ(cwd, nullptr);
        }
        free(cwd);
    }
}

TEST_F(BuiltinsAllocFailure, ExportReportsAVariableItCannotSetAndGoesOn) {
    // The name copy, then the store's key and value copies, record and node.
    for (int n : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(n);
        Store store({"B=1"});
        Words args({"A=1", "9=x"});
        int result = -1;
        std::string out;
        std::string err = capture_fd(2, [&] {
            out = written_to_pipe([&](int fd) {
                calls_until_failure = n;
                result = tov_export(store.head, args.table(), fd);
                calls_until_failure = 0;
            });
        });
        EXPECT_EQ(err, "nautil: malloc failed\nnautil: export: `9': not a valid identifier\n");
        EXPECT_EQ(out, "");
        EXPECT_EQ(result, 1);
        EXPECT_EQ(store.entries(), (Strings{"B=1"}));
    }
}

} // namespace
