#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/driver.hpp"
#include "support/program.hpp"
#include "support/spawn.hpp"
#include "support/temp_dir.hpp"

// A script that a command changes while the shell runs it is read on as it
// now stands, from where the shell's offset in it is, as bash reads it: the
// shell reads a file in blocks, and must not run what a block it read before
// the command still holds.

namespace nautil_test {
namespace {

struct Rewrite {
    const char *name;
    std::string script;
    std::vector<std::pair<std::string, std::string>> given; // other files: name, content
    std::vector<std::pair<std::string, std::string>> files; // name, content ("" for none)
};

// A line that writes patch over the script from its own end on, without
// truncating it: the line sizes itself, since its length is its offset.
std::string patching_line() {
    std::string line;
    for (std::size_t seek = 0;;) {
        line = "/bin/dd if=patch of=script bs=1 seek=" + std::to_string(seek) +
               " conv=notrunc status=none\n";
        if (line.size() == seek)
            return line;
        seek = line.size();
    }
}

// Lines that do nothing, up to at least size bytes with what comes before.
std::string fill_to(std::string text, std::size_t size) {
    while (text.size() < size)
        text += "> /dev/null\n";
    return text;
}

std::vector<Rewrite> rewrites() {
    const std::string copy = "/bin/cp new script\n";
    // Both versions hold the same first 64 KiB and more; the line that
    // crosses the 64 KiB mark differs after it. In the new one it starts a
    // here-document whose body line must not run.
    const std::string shared = fill_to(copy, 65536 - 3) + "/bin/";
    return {
        {"the first line overwrites the second one in place",
         patching_line() + "/bin/echo old > which\n",
         {{"patch", "/bin/echo new > which\n"}},
         {{"which", "new\n"}}},
        {"the first line empties the script",
         "/usr/bin/truncate -s 0 script\n/bin/echo old > ran\n",
         {},
         {{"ran", ""}}},
        {"the first line copies a new version over the script",
         copy + "/bin/echo old > which\n",
         {{"new", copy + "/bin/echo new > which\n/bin/echo more > more\n"}},
         {{"which", "new\n"}, {"more", "more\n"}}},
        {"the first line adds a line to the script",
         "/bin/echo '/bin/echo added > added' >> script\n",
         {},
         {{"added", "added\n"}}},
        {"two versions share their first 64 KiB",
         shared + "echo old > which\n",
         {{"new", shared + "cat << E > body\n/bin/echo body > wrong\nE\n/bin/echo new > which\n"}},
         {{"which", "new\n"}, {"body", "/bin/echo body > wrong\n"}, {"wrong", ""}}},
    };
}

// Runs argv in a fresh directory that holds the script and the other files,
// with the script open as standard input (by name, so that the commands
// change that very file), or with "script" as its last word and standard
// input empty, and checks the files it leaves.
enum class t_given { as_input, as_argument };

void expect_files(std::vector<std::string> argv, const Rewrite &rewrite,
                  t_given given = t_given::as_input) {
    TempDir dir;
    dir.write("script", rewrite.script);
    for (const auto &[name, content] : rewrite.given)
        dir.write(name, content);
    const int script = open(given == t_given::as_input ? dir.file("script").c_str() : "/dev/null",
                            O_RDONLY | O_CLOEXEC);
    ASSERT_GE(script, 0);
    if (given == t_given::as_argument)
        argv.push_back("script");
    Program program;
    program.argv = argv;
    program.env = basic_env();
    program.cwd = dir.path();
    program.before_exec = [script] { dup2(script, STDIN_FILENO); };
    const Finished finished = run_program(program);
    close(script);
    EXPECT_FALSE(finished.timed_out);
    EXPECT_EQ(finished.err, "");
    for (const auto &[name, content] : rewrite.files) {
        if (content.empty())
            EXPECT_FALSE(dir.exists(name)) << name;
        else
            EXPECT_EQ(dir.read(name), content) << name;
    }
}

TEST(ScriptRewrite, IsReadAsItNowStands) {
    for (const Rewrite &rewrite : rewrites()) {
        SCOPED_TRACE(rewrite.name);
        expect_files(shell_command(true), rewrite);
    }
}

// A script named as the shell's argument is read the same way, from a
// descriptor of its own.
TEST(ScriptRewrite, NamedAsTheArgumentIsReadAsItNowStands) {
    for (const Rewrite &rewrite : rewrites()) {
        SCOPED_TRACE(rewrite.name);
        expect_files(shell_command(true), rewrite, t_given::as_argument);
    }
}

// A line whose output file is the script empties it before its body is
// read, and the body is then read from the script as it now stands: empty.
// (bash reads a body before it opens the line's files, so it differs here.)
TEST(ScriptRewrite, BodyIsReadAfterTheLineEmptiedTheScript) {
    for (const t_given given : {t_given::as_input, t_given::as_argument}) {
        SCOPED_TRACE(given == t_given::as_input ? "as input" : "as argument");
        TempDir dir;
        dir.write("script", "/bin/cat << E > script\nbody\nE\n/bin/echo after > after\n");
        const int script =
            open(given == t_given::as_input ? dir.file("script").c_str() : "/dev/null",
                 O_RDONLY | O_CLOEXEC);
        ASSERT_GE(script, 0);
        Program program;
        program.argv = shell_command(true);
        if (given == t_given::as_argument)
            program.argv.push_back("script");
        program.env = basic_env();
        program.cwd = dir.path();
        program.before_exec = [script] { dup2(script, STDIN_FILENO); };
        const Finished finished = run_program(program);
        close(script);
        EXPECT_EQ(finished.err, "");
        EXPECT_TRUE(dir.exists("script"));
        EXPECT_EQ(dir.read("script"), "");
        EXPECT_FALSE(dir.exists("after"));
    }
}

// bash reads a script from standard input the same way: the expected files
// are what it leaves too.
TEST(ScriptRewrite, AsBashReadsIt) {
    if (access("/bin/bash", X_OK) != 0)
        GTEST_SKIP() << "no /bin/bash to compare with";
    for (const Rewrite &rewrite : rewrites()) {
        SCOPED_TRACE(rewrite.name);
        expect_files({"/bin/bash"}, rewrite);
    }
}

} // namespace
} // namespace nautil_test
