#include <climits>
#include <cstdlib>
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

TEST_F(BuiltinsAllocFailure, MoveFolderReportsAJoinedPathItCannotMake) {
    struct Case {
        const char *name;
        int failing;
        int result;
        const char *err;
        const char *end;
    };
    // A relative path costs "/" + path, the directory text, then the join.
    const Case cases[] = {
        {"slash and path", 1, 1, "nautil: malloc failed\n", ""},
        {"directory text, taken relative instead", 2, 0, "", "/sub"},
        {"whole path", 3, 1, "nautil: malloc failed\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chdir(root_.c_str()), 0);
        int result = -1;
        std::string out;
        std::string err = capture_fd(2, [&] {
            out = capture_fd(1, [&] {
                calls_until_failure = c.failing;
                result = move_folder("sub", 1);
                calls_until_failure = 0;
            });
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(out, "");
        EXPECT_EQ(current_directory(), root_ + c.end);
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
        EXPECT_EQ(err, "nautil: malloc failed\n");
        EXPECT_EQ(out, "bash: export: `9': not a valid identifier\n");
        EXPECT_EQ(result, 1);
        EXPECT_EQ(store.entries(), (Strings{"B=1"}));
    }
}

} // namespace
