/*
 * Feeds lists of command lines to the shell and checks what each line printed, the error text and
 * the exit status. A fixture builds a small directory tree, and most tests are tables whose rows
 * go through run, which starts a prompting shell in that tree, and then expect_session. run_script
 * hands the same kind of lines over as -c text or a script file, where output comes back as one
 * undivided text. Expected text is written out in the tables, except for echo, where bash supplies
 * it at run time. Rows of one test share the directory, so files made by one row are still there
 * for the next.
 */
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "runner_helpers.hpp"
#include "support/deep_tree.hpp"
#include "support/driver.hpp"
#include "support/feed.hpp"
#include "support/program.hpp"
#include "support/spawn.hpp"

// cd, exit, export, unset, echo and pwd run inside the shell: alone on their
// line in the shell's own process, in a pipeline in their own child.

namespace {

using nautil_test::Feed;
using nautil_test::Result;
using runner_test::k_print_status;

// A directory with sub/deeper, a file, and a bin of its own whose echo, cd
// and pwd are programs that say so.
class Builtins : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdir makes one level at a time, so sub has to come before sub/deeper, and bin before
        // the programs written into it.
        mkdir(dir.file("sub").c_str(), 0755);
        mkdir(dir.file("sub/deeper").c_str(), 0755);
        mkdir(dir.file("bin").c_str(), 0755);
        dir.write("file", "text\n");
        // Each script prints the path it was started by. If the shell looked one of these names up
        // in PATH instead of running its builtin, the output would begin with "program", so the
        // two cannot be mistaken for each other.
        for (const char *name : {"echo", "cd", "pwd", "export", "exit", "unset"})
            dir.write(std::string("bin/") + name, "#!/bin/sh\necho program $0\n", 0755);
    }

    // The lines on the feed, in the directory; dirs: where each prompt
    // stands, under the directory ("" for the directory itself).
    Result run(const std::vector<std::string> &lines, const std::vector<std::string> &env,
               const std::vector<std::string> &dirs = {}, Feed feed = Feed::pipe) {
        // Each line gets its own newline, the last one too, so the shell never meets an unfinished
        // line at end of input. When dirs is left empty, request.dirs stays empty as well.
        nautil_test::Run request;
        for (const std::string &line : lines)
            request.input += line + "\n";
        request.env = env;
        request.cwd = dir.path();
        request.feed = feed;
        for (const std::string &under : dirs)
            request.dirs.push_back(under.empty() ? dir.path() : dir.file(under));
        return nautil_test::run_shell(request);
    }

    // Each row on every kind of input, in the plain environment.
    template <typename Rows> void expect_on_every_feed(const Rows &rows) {
        // A row runs once per feed in the same directory, so it must give the same result when
        // files from its earlier run exist. "exit 3 > out" does, since > empties the file again.
        for (const auto &row : rows) {
            SCOPED_TRACE(row.label);
            for (Feed feed : nautil_test::k_all_feeds) {
                SCOPED_TRACE(nautil_test::feed_name(feed));
                // expect_session is declared further down. The call compiles because it depends on
                // the type of row: it is looked up through the namespace of Session when the
                // template is instantiated. In a member that is not a template, the name would
                // have to be declared first.
                expect_session(row, run(row.lines, nautil_test::basic_env(), {}, feed));
            }
        }
    }

    // A whole environment entry, not just the value. The fixture's bin stands first so that its
    // programs win a lookup; the system directories follow so that env and grep are still found.
    std::string own_path() const {
        return "PATH=" + dir.file("bin") + ":/usr/bin:/bin";
    }

    // googletest makes a new fixture object for each test, so nothing written here passes from one
    // test to another.
    nautil_test::TempDir dir;
};

// outputs has one entry per line, "" for a line that prints nothing, and also for lines after exit
// that are never run: "exit 7", "echo never" expects two empty entries. err is the error text of
// the whole session in one piece, and status is what the shell itself ended with.
struct Session {
    const char *label;
    std::vector<std::string> lines;
    std::vector<std::string> outputs;
    std::string err;
    int status;
};

// The checks are EXPECT, not ASSERT, so a row that fails in one part still shows how the other
// parts differ, and the rows after it still run.
void expect_session(const Session &row, const Result &result) {
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.outputs, row.outputs);
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(result.status, row.status);
}

// Where a builtin ran shows in what it leaves behind: an exported variable is seen by the next
// line when the builtin stood alone, and is gone when it stood in a pipeline, because the change
// was made in a child.
TEST_F(Builtins, RunInTheShellAloneAndInTheirOwnChildInAPipeline) {
    const std::string here = dir.path();
    // k_print_status prints the status of the line before it and then succeeds, so a row ending
    // with it expects 0 from the shell, while the row ending with "cd missing" expects 1. A
    // pipeline has the status of its last command: "exit 3 | /bin/cat" leaves 0 and "/bin/true |
    // exit 4" leaves 4. Several rows reuse the file out; the first write in each is with >, which
    // drops what an earlier row put there.
    const Session cases[] = {
        {"echo", {"echo hello world"}, {"hello world\n"}, "", 0},
        {"the name after expansion and quotes",
         {"'ec'ho a", "export E=echo", "$E b"},
         {"a\n", "", "b\n"},
         "",
         0},
        {"echo into a file", {"echo hi > out", "/bin/cat out"}, {"", "hi\n"}, "", 0},
        {"echo appended",
         {"echo a > out", "echo b >> out", "/bin/cat out"},
         {"", "", "a\nb\n"},
         "",
         0},
        {"export's listing into a file",
         {"export > list", "/usr/bin/grep -c '^declare -x PATH=\"' list"},
         {"", "1\n"},
         "",
         0},
        {"pwd", {"pwd", "pwd > out", "/bin/cat out"}, {here + "\n", "", here + "\n"}, "", 0},
        {"a failed redirection skips the command",
         {"cd / < missing", k_print_status, "pwd", "echo x > sub", k_print_status},
         {"", "1\n", here + "\n", "", "1\n"},
         "nautil: missing: No such file or directory\nnautil: sub: Permission denied\n",
         0},
        {"echo into a pipe", {"echo piped | /usr/bin/tr a-z A-Z"}, {"PIPED\n"}, "", 0},
        {"pwd into a pipe", {"pwd | /bin/cat"}, {here + "\n"}, "", 0},
        {"changes in a pipeline are lost with the child",
         {"cd / | /bin/cat", "pwd", "export A=1 | /bin/cat", "echo x$A", "unset PATH | /bin/cat",
          "/bin/echo $PATH"},
         {"", here + "\n", "", "x\n", "", "/usr/bin:/bin\n"},
         "",
         0},
        {"exit in a pipeline ends only its child",
         {"exit 3 | /bin/cat", k_print_status, "/bin/true | exit 4", k_print_status},
         {"", "0\n", "", "4\n"},
         "",
         0},
        {"a builtin between programs",
         {"/bin/echo a b | echo c | /usr/bin/tr c C"},
         {"C\n"},
         "",
         0},
        {"the builtin's status",
         {"cd missing", k_print_status, "export 1A", k_print_status, "unset 2B", k_print_status,
          "echo > /dev/null", k_print_status, "pwd > /dev/null", k_print_status},
         {"", "1\n", "", "1\n", "", "1\n", "", "0\n", "", "0\n"},
         "nautil: cd: missing: No such file or directory\n"
         "nautil: export: `1A': not a valid identifier\n"
         "nautil: unset: `2B': not a valid identifier\n",
         0},
        {"a builtin's status ends the shell",
         {"cd missing"},
         {""},
         "nautil: cd: missing: No such file or directory\n",
         1},
        {"export reaches expansion and children",
         {"export A=one B", "echo $A \"$B\"x", "/usr/bin/printenv A B"},
         {"", "one x\n", "one\n\n"},
         "",
         0},
        {"export PATH changes the lookup",
         {"export PATH=" + dir.file("bin"), "ls", "/usr/bin/env echo x"},
         {"", "", "program " + dir.file("bin") + "/echo\n"},
         "ls: command not found\n",
         0},
        {"unset takes a variable out",
         {"export A=1", "unset A B", "/usr/bin/printenv A", k_print_status},
         {"", "", "", "1\n"},
         "",
         0},
        {"export and unset report and go on",
         {"export 1A=x C=3 -=y", "echo $C", "unset C 9", "/usr/bin/printenv C", k_print_status},
         {"", "3\n", "", "", "1\n"},
         "nautil: export: `1A': not a valid identifier\n"
         "nautil: export: `-': not a valid identifier\n"
         "nautil: unset: `9': not a valid identifier\n",
         0},
    };
    for (const Session &row : cases) {
        SCOPED_TRACE(row.label);
        expect_session(row, run(row.lines, nautil_test::basic_env()));
    }
}

TEST_F(Builtins, NamesReachTheShellWhateverPathHoldsAndPathsArePrograms) {
    // Six lines and six prompt directories: the prompt for "cd sub" still stands in the top
    // directory and the next three stand in sub. There is no seventh, because exit ends the shell
    // before another prompt.
    const Result own = run({"echo x", "pwd", "cd sub", "export A=1", "unset A", "exit 5"},
                           {own_path()}, {"", "", "", "sub", "sub", "sub"});
    EXPECT_EQ(own.outputs, (std::vector<std::string>{"x\n", dir.path() + "\n", "", "", "", ""}));
    EXPECT_EQ(own.err, "");
    EXPECT_EQ(own.status, 5);

    // A script sees the path as it was typed, so the absolute words print the full path after
    // "program", while "./bin/cd" prints just that and does not use this prefix.
    const std::string program = "program " + dir.file("bin") + "/";
    // In the last row the builtins go on working once PATH is unset, while env can no longer be
    // found. As that is the final line, its 127 becomes the status of the shell.
    const Session cases[] = {
        {"written as paths",
         {dir.file("bin/echo"), "./bin/cd", dir.file("bin/exit") + " 1", "/bin/echo -n-n x"},
         {program + "echo\n", "program ./bin/cd\n", program + "exit\n", "-n-n x\n"},
         "",
         0},
        {"env stays a program", {"export B=2", "env | /usr/bin/grep ^B="}, {"", "B=2\n"}, "", 0},
        {"no PATH at all",
         {"unset PATH", "echo still", "pwd", "export A=1", "echo $A", "env"},
         {"", "still\n", dir.path() + "\n", "", "1\n", ""},
         "env: command not found\n",
         127},
    };
    for (const Session &row : cases) {
        SCOPED_TRACE(row.label);
        expect_session(row, run(row.lines, {own_path()}));
    }
}

// "~" is replaced in env and outputs alone. lines and err are used as written, so a row that needs
// the real path in a line builds it with dir.file. dirs has one entry more than lines, for the
// prompt at which the input ends.
struct Moving {
    const char *label;
    std::vector<std::string> env; // besides PATH; "~" stands for the directory
    std::vector<std::string> lines;
    std::vector<std::string> dirs; // of each prompt, the last at end of input
    std::vector<std::string> outputs;
    std::string err;
    int status;
};

// Replaces "~" wherever it stands, not just at the start of a word: with root /t, "~/sub ~"
// becomes "/t/sub /t". The root is appended without being scanned again, so a "~" inside it does
// no harm.
std::string rooted(const std::string &text, const std::string &root) {
    std::string out;
    for (char c : text)
        out += c == '~' ? root : std::string(1, c);
    return out;
}

TEST_F(Builtins, CdMovesTheShellAndSetsPwdAndOldpwd) {
    // In the row with "cd - > out", the shell is in sub when the redirection opens the file, and
    // moves afterwards. The file is therefore sub/out, although the prompt then stands one level
    // up, and it holds the directory moved to. In the row with PWD=/elsewhere, OLDPWD must come
    // out as the real starting directory, which shows that the inherited PWD is not taken at its
    // word.
    const Moving cases[] = {
        {"relative, then up",
         {},
         {"cd sub", "pwd", "cd deeper", "/bin/pwd", "cd ..", "cd ../sub/./deeper", "pwd"},
         {"", "sub", "sub", "sub/deeper", "sub/deeper", "sub", "sub/deeper", "sub/deeper"},
         {"", "~/sub\n", "", "~/sub/deeper\n", "", "", "~/sub/deeper\n"},
         "",
         0},
        {"PWD and OLDPWD in the store and in children",
         {"PWD=/elsewhere"},
         {"cd sub", "echo $PWD $OLDPWD", "/usr/bin/printenv PWD OLDPWD", "cd /", "echo $OLDPWD"},
         {"", "sub", "sub", "sub", "/", "/"},
         {"", "~/sub ~\n", "~/sub\n~\n", "", "~/sub\n"},
         "",
         0},
        {"absolute", {}, {"cd " + dir.file("sub"), "cd /"}, {"", "sub", "/"}, {"", ""}, "", 0},
        {"home",
         {"HOME=~/sub/deeper"},
         {"cd", "pwd"},
         {"", "sub/deeper", "sub/deeper"},
         {"", "~/sub/deeper\n"},
         "",
         0},
        {"back and forth with -",
         {},
         {"cd sub", "cd -", "cd -", "cd - > out", "/bin/cat sub/out"},
         {"", "sub", "", "sub", "", ""},
         {"", "~\n", "~/sub\n", "", "~\n"},
         "",
         0},
        {"failures change nothing",
         {"HOME=~/sub"},
         {"cd sub", "cd missing", k_print_status, "cd ../file", "cd a b", k_print_status,
          "echo $PWD $OLDPWD"},
         {"", "sub", "sub", "sub", "sub", "sub", "sub", "sub"},
         {"", "", "1\n", "", "", "1\n", "~/sub ~\n"},
         "nautil: cd: missing: No such file or directory\n"
         "nautil: cd: ../file: Not a directory\n"
         "nautil: cd: too many arguments\n",
         0},
        {"nothing to go back or home to",
         {},
         {"cd -", k_print_status, "cd", k_print_status},
         {"", "", "", "", ""},
         {"", "1\n", "", "1\n"},
         "nautil: cd: OLDPWD not set\nnautil: cd: HOME not set\n",
         0},
        {"a later command starts in the new directory",
         {},
         {"cd sub", "/bin/ls -d deeper", "/bin/ls -d deeper | /bin/cat"},
         {"", "sub", "sub", "sub"},
         {"", "deeper\n", "deeper\n"},
         "",
         0},
    };
    for (const Moving &row : cases) {
        SCOPED_TRACE(row.label);
        // Built anew for each row, so that one row's HOME or PWD is not passed on to the next. The
        // basic entries come first and the row's own are added after them.
        std::vector<std::string> env = nautil_test::basic_env();
        for (const std::string &entry : row.env)
            env.push_back(rooted(entry, dir.path()));
        nautil_test::Run request;
        for (const std::string &line : row.lines)
            request.input += line + "\n";
        request.env = env;
        request.cwd = dir.path();
        // An entry is taken in one of three ways: "" is the test directory, a leading slash means
        // the path as it stands (needed once a row does "cd /"), and anything else lies under the
        // test directory.
        for (const std::string &under : row.dirs)
            request.dirs.push_back(under.empty()            ? dir.path()
                                   : under.starts_with("/") ? under
                                                            : dir.file(under));
        // Only the feed changes between the two runs; input, environment and prompt directories in
        // request are used again as they are.
        for (Feed feed : {Feed::pipe, Feed::file}) {
            SCOPED_TRACE(nautil_test::feed_name(feed));
            request.feed = feed;
            const Result result = nautil_test::run_shell(request);
            std::vector<std::string> outputs;
            for (const std::string &output : row.outputs)
                outputs.push_back(rooted(output, dir.path()));
            EXPECT_FALSE(result.timed_out);
            EXPECT_EQ(result.outputs, outputs);
            EXPECT_EQ(result.err, row.err);
            EXPECT_EQ(result.status, row.status);
        }
    }
}

TEST_F(Builtins, ExitEndsTheShellWithItsStatusModulo256) {
    // The status keeps its low eight bits: -1 gives 255, 257 gives 1, and both 256 and -2147483648
    // give 0. The 256 row starts with /bin/false so that its 0 must come from the word and not
    // from the status before. 2147483648 is one more than an int holds and counts as no number.
    // The first word is judged before the words are counted: "exit abc 5" complains of abc and
    // ends with 2, while "exit 5 6" complains of the count, leaves 1 and lets the shell go on.
    const Session cases[] = {
        {"no word: the last status", {"/bin/false", "exit", "echo never"}, {"", "", ""}, "", 1},
        {"no word at the start", {"exit"}, {""}, "", 0},
        {"a number", {"exit 7", "echo never"}, {"", ""}, "", 7},
        {"minus one", {"exit -1"}, {""}, "", 255},
        {"past 255", {"exit 257"}, {""}, "", 1},
        {"256", {"/bin/false", "exit 256"}, {"", ""}, "", 0},
        {"lowest int", {"exit -2147483648"}, {""}, "", 0},
        {"spaces and a sign", {"exit '  +12'"}, {""}, "", 12},
        {"not a number",
         {"exit abc", "echo never"},
         {"", ""},
         "nautil: exit abc: numeric argument required\n",
         2},
        {"past int",
         {"exit 2147483648"},
         {""},
         "nautil: exit 2147483648: numeric argument required\n",
         2},
        {"empty word", {"exit ''"}, {""}, "nautil: exit : numeric argument required\n", 2},
        {"not a number, then more",
         {"exit abc 5"},
         {""},
         "nautil: exit abc: numeric argument required\n",
         2},
        {"too many words: the shell goes on",
         {"exit 5 6", k_print_status, "exit"},
         {"", "1\n", ""},
         "nautil: exit too many arguments\n",
         0},
        {"with a redirection", {"exit 3 > out", "echo never"}, {"", ""}, "", 3},
        {"a failed redirection skips it",
         {"exit 3 < missing", k_print_status},
         {"", "1\n"},
         "nautil: missing: No such file or directory\n",
         0},
    };
    expect_on_every_feed(cases);
}

// The shell takes no byte after its exit line: what follows stays in the
// input for whoever reads it next.
TEST_F(Builtins, ExitLeavesTheRestOfTheInput) {
    dir.write("script", "exit 4\nafter the exit\n");
    // The shell's own output is thrown away, so what the test reads comes from the echo and cat
    // after it. The path is put in single quotes for /bin/sh, which holds as long as it contains
    // no single quote itself.
    const std::string nautil = "'" + nautil_test::shell_command(false).back() + "' > /dev/null";
    // echo has to follow the shell directly, or $? would be the status of something else. cat then
    // copies whatever input is left.
    const std::string then = "; echo $?; /bin/cat; }";
    // The braces give the shell and cat the same open input, so cat starts where the shell
    // stopped. With a file, a reader that took too much could still move the offset back; bytes
    // taken from a pipe cannot be returned, so there the shell must stop right at the newline of
    // its exit line.
    for (const std::string &line :
         {"{ " + nautil + then + " < script", "/bin/cat script | { " + nautil + then}) {
        SCOPED_TRACE(line);
        nautil_test::Program program;
        program.argv = {"/bin/sh", "-c", line};
        program.env = nautil_test::basic_env();
        program.cwd = dir.path();
        const nautil_test::Finished done = nautil_test::run_program(program);
        EXPECT_EQ(done.out, "4\nafter the exit\n");
        EXPECT_EQ(done.err, "");
    }
}

// echo writes what bash's builtin echo writes for the same words, in the C
// locale and in a UTF-8 one.
TEST_F(Builtins, EchoWritesWhatBashWrites) {
    // A failing system call here means that bash could not be run. GTEST_SKIP leaves the test at
    // once, so nothing below runs without it.
    if (system("bash -c : > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "bash is not installed";
    // Just the input is listed, since the expected text comes from bash. Many lines sit at the
    // edge of a rule: "\01234" is the octal 123, the letter S, followed by a plain 4; "\xfff" is
    // one byte ff and then an f; "\c" ends the output there, dropping later words and the newline.
    const std::vector<std::string> lines = {
        "echo",
        "echo hello world",
        "echo -n hello",
        "echo -n",
        "echo -n -n x",
        "echo -nnn x",
        "echo n x",
        "echo -n-n x",
        "echo --n x",
        "echo - x",
        "echo -- x",
        "echo -nx y",
        "echo x -n",
        "echo '  -n' x",
        "echo '  a  ' '' b",
        "echo '' a",
        "echo -e 'a\\tb\\nc'",
        "echo -E 'a\\tb'",
        "echo -e -E 'a\\tb'",
        "echo -E -e 'a\\tb'",
        "echo -neE 'a\\tb'",
        "echo 'a\\tb'",
        "echo -e '\\a\\b\\e\\E\\f\\r\\v\\\\'",
        "echo -e '\\0101|\\0|\\08|\\0777|\\0400|\\01234'",
        "echo -e '\\x41\\x4|\\xfff|\\x|\\xg|\\x7e'",
        "echo -e '\\u41|\\U41|\\u|\\U|\\u7f|\\u00e9|\\U1F600|\\u80'",
        "echo -e '\\U110000|\\ud800|\\u12345|\\UFFFFFFFF|\\U7fffffff'",
        "echo -e '\\1|\\q|\\\"|\\?|\\z'",
        "echo -e 'a\\'",
        "echo -e 'a\\cb' c",
        "echo -e x '\\c' y",
        "echo -e",
        "echo -e -n",
        "echo \"$HOME\" '$HOME'",
    };
    for (const char *locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
        SCOPED_TRACE(locale);
        // The same environment goes to both shells, so the locale and the $HOME in the last line
        // cannot cause a difference.
        std::vector<std::string> env = nautil_test::basic_env();
        env.push_back(locale);
        env.push_back("HOME=/home/someone");
        // One session runs the whole list, while bash is started afresh for each line. This is a
        // fair comparison because none of the lines changes a variable, the directory or anything
        // else that a later line uses.
        const Result ours = run(lines, env);
        // ASSERT, because the loop below uses one index for both lists: with fewer outputs it
        // would read past the end, and with more the pairs would no longer match.
        ASSERT_EQ(ours.outputs.size(), lines.size());
        EXPECT_EQ(ours.err, "");
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            nautil_test::Program bash;
            bash.argv = {"bash", "-c", lines[i]};
            bash.env = env;
            const nautil_test::Finished theirs = nautil_test::run_program(bash);
            EXPECT_EQ(ours.outputs[i], theirs.out);
        }
    }
}

// The lines as a script runs them, with no prompt: the text of -c, or a
// FILE in the directory.
nautil_test::Finished run_script(const std::vector<std::string> &lines, bool as_text,
                                 const std::vector<std::string> &env,
                                 const nautil_test::TempDir &dir) {
    // The text is put together once, final newline included, so the two ways differ in how the
    // shell receives it and not in what it receives.
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    nautil_test::Program program;
    program.argv = nautil_test::shell_command(true);
    if (as_text) {
        program.argv.push_back("-c");
        program.argv.push_back(text);
    } else {
        // Each call writes over the script of the call before. The path given to the shell comes
        // from dir.file, the same place the text was written to.
        dir.write("script", text);
        program.argv.push_back(dir.file("script"));
    }
    program.env = env;
    program.cwd = dir.path();
    return nautil_test::run_program(program);
}

// A script shows no prompt, so nothing read its directory before its first
// cd: the cd reads it, and OLDPWD is the same as from standard input.
TEST_F(Builtins, CdSetsPwdAndOldpwdAlikeInEveryMode) {
    // One out serves the three modes, which is the point of the test. dirs matters for standard
    // input alone, as the other two show no prompt to check.
    struct Case {
        const char *label;
        std::vector<std::string> env; // besides PATH
        std::vector<std::string> lines;
        std::vector<std::string> dirs; // of each prompt, from standard input
        std::string out;               // "~" stands for the directory
        std::string err;
    };
    // In the first row, "cd sub" must replace the inherited /x with the starting directory;
    // otherwise "cd -" would head for /x. The steps print nothing, then "~" from "cd -", "~" from
    // /bin/pwd, and at last OLDPWD as ~/sub and PWD as "~". In the third row the failed cd must
    // not disturb the OLDPWD that the next one sets.
    const Case cases[] = {
        {"an inherited OLDPWD",
         {"OLDPWD=/x"},
         {"cd sub", "cd -", "/bin/pwd", "echo $OLDPWD $PWD"},
         {"", "sub", "", "", ""},
         "~\n~\n~/sub ~\n",
         ""},
        {"none inherited",
         {},
         {"cd sub", "cd -", "/bin/pwd", "echo $OLDPWD $PWD"},
         {"", "sub", "", "", ""},
         "~\n~\n~/sub ~\n",
         ""},
        {"a first cd that fails",
         {},
         {"cd missing", "cd sub/deeper", "echo $OLDPWD $PWD"},
         {"", "", "sub/deeper", "sub/deeper"},
         "~ ~/sub/deeper\n",
         "nautil: cd: missing: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> env = nautil_test::basic_env();
        // These entries are added as written, without rooted, so a "~" in them would reach the
        // shell unchanged.
        env.insert(env.end(), c.env.begin(), c.env.end());
        const std::string out = rooted(c.out, dir.path());
        for (bool as_text : {true, false}) {
            SCOPED_TRACE(as_text ? "-c" : "FILE");
            const nautil_test::Finished done = run_script(c.lines, as_text, env, dir);
            EXPECT_EQ(done.out, out);
            EXPECT_EQ(done.err, c.err);
            EXPECT_EQ(done.status, 0);
        }
        SCOPED_TRACE("standard input");
        const Result result = run(c.lines, env, c.dirs);
        // output() is compared with the same undivided text as the script modes, so this mode is
        // not checked line by line.
        EXPECT_EQ(result.output(), out);
        EXPECT_EQ(result.err, c.err);
    }
}

// A directory whose path is longer than can be read back: PWD is unset
// rather than left naming the directory before, and so is OLDPWD after a cd
// from there; the next cd to a directory that reads sets PWD again. (From
// standard input the prompt cannot be made there, and the shell ends.)
TEST_F(Builtins, CdIntoAPathTooLongToReadUnsetsPwd) {
    nautil_test::DeepTree tree(dir.file("sub"));
    // Without the tree the cd lines would fail for a different reason, and the comparison below
    // would say nothing about long paths.
    ASSERT_TRUE(tree.made());
    std::vector<std::string> lines = {"cd sub"};
    // One cd per level, because a single path to the bottom would be too long for the system to
    // accept, while each short relative step is not.
    for (int i = 0; i < nautil_test::DeepTree::k_depth; ++i)
        lines.push_back("cd " + nautil_test::DeepTree::name());
    // The x before each variable keeps an unset one visible. At the bottom both are unset, giving
    // "x x". One level up is still too deep, so the same line comes again. The cd to sub by its
    // full path sets PWD, but OLDPWD stays unset since the place it left could not be read. The
    // final "cd -" therefore fails, and its 1 becomes the status of the script.
    const std::vector<std::string> after = {"echo x$PWD x$OLDPWD", "cd ..",
                                            "echo x$PWD x$OLDPWD", "cd " + dir.file("sub"),
                                            "echo x$PWD x$OLDPWD", "cd -"};
    lines.insert(lines.end(), after.begin(), after.end());
    for (bool as_text : {true, false}) {
        SCOPED_TRACE(as_text ? "-c" : "FILE");
        const nautil_test::Finished done =
            run_script(lines, as_text, nautil_test::basic_env(), dir);
        EXPECT_EQ(done.out, "x x\nx x\nx" + dir.file("sub") + " x\n");
        EXPECT_EQ(done.err, "nautil: cd: OLDPWD not set\n");
        EXPECT_EQ(done.status, 1);
    }
}

// exit with no word gives the status of the line before, whatever the
// commands of its own line gave: one not found, one whose redirection
// failed, one that ran.
TEST_F(Builtins, ExitWithNoWordInAPipelineGivesTheLineBefore) {
    // Each first line sets a status that differs from the one the pipeline's other command would
    // give: after /bin/false, "nosuch | exit" must leave 1 and not 127, and after /bin/true the
    // failed redirection must leave 0 and not 1. exit stands last in these pipelines, so its
    // status is the line's and k_print_status can show it. In the final row exit is alone, and
    // gives the 0 that /bin/true left as the last command of the line before.
    const Session cases[] = {
        {"after a command not found",
         {"/bin/false", "nosuch | exit", k_print_status},
         {"", "", "1\n"},
         "nosuch: command not found\n",
         0},
        {"after a failed redirection",
         {"/bin/true", "/bin/cat < missing | exit", k_print_status},
         {"", "", "0\n"},
         "nautil: missing: No such file or directory\n",
         0},
        {"after a program that ran",
         {"/bin/false", "/bin/true | exit", k_print_status},
         {"", "", "1\n"},
         "",
         0},
        {"alone after them",
         {"/bin/false", "nosuch | /bin/true", "exit"},
         {"", "", ""},
         "nosuch: command not found\n",
         0},
    };
    expect_on_every_feed(cases);
}

// \u takes the locale's characters from the environment in every mode:
// UTF-8 in a UTF-8 locale, the escape in full in the C locale, as bash.
TEST_F(Builtins, EchoUnicodeEscapesAreAlikeInEveryMode) {
    // The doubled backslashes are for C++; the shell gets single ones inside single quotes, so it
    // is echo that interprets the escapes.
    const std::string line = "echo -e '\\u263a|\\U1F600'";
    struct Case {
        const char *locale;
        std::string out;
    };
    const Case cases[] = {
        {"LANG=C.UTF-8", "\xe2\x98\xba|\xf0\x9f\x98\x80\n"},
        {"LC_ALL=C.UTF-8", "\xe2\x98\xba|\xf0\x9f\x98\x80\n"},
        {"LANG=C", "\\u263A|\\U0001F600\n"},
        {"LANG=", "\\u263A|\\U0001F600\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        std::vector<std::string> env = nautil_test::basic_env();
        env.push_back(c.locale);
        for (bool as_text : {true, false}) {
            SCOPED_TRACE(as_text ? "-c" : "FILE");
            const nautil_test::Finished done = run_script({line}, as_text, env, dir);
            EXPECT_EQ(done.out, c.out);
            EXPECT_EQ(done.status, 0);
        }
        SCOPED_TRACE("standard input");
        // run is given no prompt directories here, as this line does not move the shell.
        EXPECT_EQ(run({line}, env).output(), c.out);
    }
}

} // namespace
