#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "runner_helpers.hpp"
#include "support/driver.hpp"
#include "support/spawn.hpp"

namespace {

using runner_test::k_print_status;
using runner_test::run;

// A working directory with programs that cannot start in various ways, and a
// bin directory of its own for PATH.
class ShellLookup : public ::testing::Test {
  protected:
    void SetUp() override {
        mkdir(dir.file("bin").c_str(), 0755);
        mkdir(dir.file("sub").c_str(), 0755);
        dir.write("prog", "#!/bin/sh\necho prog ran\n", 0755);
        dir.write("bin/prog", "#!/bin/sh\necho bin prog ran\n", 0755);
        dir.write("bin/.hidden", "#!/bin/sh\necho hidden ran\n", 0755);
        dir.write("bin/exit", "#!/bin/sh\nexit 3\n", 0755);
        dir.write("noexec", "#!/bin/sh\necho never\n", 0644);
        dir.write("plaintext", "no interpreter line\n", 0755);
        dir.write("badinterp", "#!/nonexistent/interpreter\n", 0755);
    }

    nautil_test::Result run_here(const std::vector<std::string> &lines,
                                 const std::vector<std::string> &env) {
        return run(lines, env, dir.path());
    }

    nautil_test::TempDir dir;
};

struct LookupCase {
    const char *label;
    std::vector<std::string> env;
    std::string line;
    std::string out;
    std::string err;
    int status;
};

TEST_F(ShellLookup, CommandsAreFoundByPathOrThroughPath) {
    const std::vector<std::string> usual = nautil_test::basic_env();
    const std::vector<std::string> own_bin = {"PATH=" + dir.file("bin") + ":/usr/bin:/bin"};
    const LookupCase cases[] = {
        {"found through PATH", own_bin, "prog", "bin prog ran\n", "", 0},
        {"not found", usual, "nosuch", "", "nosuch: command not found\n", 127},
        {"relative path", usual, "./prog", "prog ran\n", "", 0},
        {"absolute path", usual, dir.file("prog"), "prog ran\n", "", 0},
        {"quoted name", usual, "'/bin/echo' hi", "hi\n", "", 0},
        {"name from a variable", {"PATH=/usr/bin:/bin", "CMD=/bin/echo"}, "$CMD hi", "hi\n", "", 0},
        // A refused path gives 126 when it names a file, 127 when it names
        // nothing, under one message.
        {"path without execute permission", usual, "./noexec", "",
         "nautil: ./noexec: permission denied\n", 126},
        {"missing path", usual, "/nonexistent/prog", "",
         "nautil: /nonexistent/prog: permission denied\n", 127},
        {"hidden name is never searched", own_bin, ".hidden", "",
         "nautil: .hidden: permission denied\n", 127},
        {"PATH unset", {}, "ls", "", "ls: command not found\n", 127},
        {"PATH empty", {"PATH="}, "ls", "", "ls: command not found\n", 127},
        {"empty PATH entry is not the current directory",
         {"PATH=:"},
         "prog",
         "",
         "prog: command not found\n",
         127},
        // The first PATH entry followed by "/" names a directory, which
        // passes the access test and cannot be started.
        {"empty name from an unset variable", usual, "$UNSET", "", "nautil: : Permission denied\n",
         126},
        {"directory as a path", usual, "./sub", "", "nautil: ./sub: Permission denied\n", 126},
        {"file that is no program", usual, "./plaintext", "",
         "nautil: ./plaintext: Exec format error\n", 126},
        {"missing interpreter", usual, "./badinterp", "",
         "nautil: ./badinterp: No such file or directory\n", 127},
    };
    for (const LookupCase &row : cases) {
        SCOPED_TRACE(row.label);
        // valgrind cannot go on from an execve that fails with ENOENT.
        if (row.err.ends_with(": No such file or directory\n") && nautil_test::wrapper_active(true))
            continue;
        const nautil_test::Result result = run_here({row.line}, row.env);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.output(), row.out);
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(result.status, row.status);
    }
}

// The builtin names are never searched: they change the shell's own
// directory, environment and life, also where PATH holds a program of the
// same name, while the same name written as a path runs the program.
TEST_F(ShellLookup, BuiltinNamesAreNotSearched) {
    const std::vector<std::string> own_bin = {"PATH=" + dir.file("bin") + ":/usr/bin:/bin"};
    nautil_test::Run request;
    request.input = "cd /\n/bin/pwd\nexport A=1\n/usr/bin/printf '[%s]\\n' \"$A\"\n" +
                    dir.file("bin/exit") + "\n" + k_print_status + "\nexit 3\n/bin/true\n";
    request.env = own_bin;
    request.cwd = dir.path();
    request.dirs = {dir.path(), "/", "/", "/", "/", "/", "/"};
    const nautil_test::Result result = nautil_test::run_shell(request);
    EXPECT_EQ(result.outputs,
              (std::vector<std::string>{"", "/\n", "", "[1]\n", "", "3\n", "", ""}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 3);
}

} // namespace
