#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/driver.hpp"
#include "support/program.hpp"
#include "support/pty.hpp"
#include "support/reachable_shell.hpp"
#include "support/spawn.hpp"
#include "support/temp_dir.hpp"

// The shell's arguments: -c TEXT and FILE run lines with no prompt and no
// echo, from a descriptor of their own, while standard input stays the
// commands'; the options answer and end.

namespace nautil_test {
namespace {

const std::string k_usage = "Usage: nautil [-eil] [--login] [FILE [WORD ...]]\n"
                            "       nautil [-eil] [--login] -s [WORD ...]\n"
                            "       nautil [-eil] [--login] -c TEXT [WORD ...]\n"
                            "       nautil --help | --version\n";

struct Invocation {
    const char *name;
    std::vector<std::string> words; // after the program's name; "DIR" is the run's directory
    std::string input;              // standard input
    std::string out;
    std::string err;
    int status;
};

Finished invoke(const Invocation &invocation, const TempDir &dir) {
    Program program;
    program.argv = shell_command(true);
    for (const std::string &word : invocation.words)
        program.argv.push_back(word == "DIR" ? dir.path() : word);
    program.env = basic_env();
    program.cwd = dir.path();
    program.input = invocation.input;
    return run_program(program);
}

TEST(Arguments, RunAsAskedWithTheirOutputAndStatus) {
    const std::vector<Invocation> cases = {
        {"-c runs each line of its text",
         {"-c", "echo one\n/bin/false\necho $?"},
         "",
         "one\n1\n",
         "",
         0},
        {"-c gives the last line's status", {"-c", "echo one\n/bin/false"}, "", "one\n", "", 1},
        {"-c ends where exit says", {"-c", "exit 3\necho never"}, "", "", "", 3},
        {"a body comes from the text's next lines",
         {"-c", "/bin/cat << E\nfirst\n$HOME\nE\necho after"},
         "",
         "first\n$HOME\nafter\n",
         "",
         0},
        {"commands read the shell's standard input",
         {"-c", "/bin/cat\necho end"},
         "local\n",
         "local\nend\n",
         "",
         0},
        {"the lines are not read from standard input",
         {"-c", "echo text"},
         "echo input\n",
         "text\n",
         "",
         0},
        {"words after the text are ignored", {"-c", "echo x", "a", "-b"}, "", "x\n", "", 0},
        {"an empty text runs nothing", {"-c", ""}, "echo input\n", "", "", 0},
        {"a refused line of the text gives 2 and the rest runs",
         {"-c", "echo 'open\necho next"},
         "",
         "next\n",
         "nautil: Quote is not closed\n",
         0},
        {"--help", {"--help"}, "echo input\n", "", "", 0},
        {"--version", {"--version"}, "", "nautil " NAUTIL_VERSION "\n", "", 0},
        {"an unknown option",
         {"-x", "-c", "echo no"},
         "echo no\n",
         "",
         "nautil: -x: unknown option\n" + k_usage,
         2},
        {"a long unknown option",
         {"--bogus"},
         "",
         "",
         "nautil: --bogus: unknown option\n" + k_usage,
         2},
        {"-c without its text",
         {"-c"},
         "",
         "",
         "nautil: -c: option requires an argument\n" + k_usage,
         2},
        {"-- ends the options", {"--", "-x"}, "", "from -x\n", "", 0},
        {"-- alone reads standard input", {"--"}, "/bin/true\n", "", "", 0},
        {"a missing file",
         {"missing"},
         "",
         "",
         "nautil: missing: No such file or directory\n",
         127},
        {"a directory", {"DIR"}, "", "", "", 126},
    };
    for (const Invocation &invocation : cases) {
        SCOPED_TRACE(invocation.name);
        TempDir dir;
        dir.write("-x", "echo from -x\n");
        const Finished finished = invoke(invocation, dir);
        EXPECT_FALSE(finished.timed_out);
        EXPECT_EQ(finished.status, invocation.status);
        if (std::string(invocation.name) == "--help") {
            EXPECT_EQ(finished.out.substr(0, k_usage.size()), k_usage);
            EXPECT_EQ(finished.err, "");
            continue;
        }
        // The session that reads standard input shows its prompts.
        if (invocation.words == std::vector<std::string>{"--"})
            continue;
        EXPECT_EQ(finished.out, invocation.out);
        if (invocation.words == std::vector<std::string>{"DIR"})
            EXPECT_EQ(finished.err, "nautil: " + dir.path() + ": Is a directory\n");
        else
            EXPECT_EQ(finished.err, invocation.err);
    }
}

// Runs /bin/dash with the same words, in a directory of its own that holds
// the same files; dash is the peer the options are read like.
Finished invoke_dash(const Invocation &invocation) {
    TempDir dir;
    dir.write("-x", "echo from -x\n");
    dir.write("script", "echo from script\n");
    Program program;
    program.argv = {"/bin/dash"};
    for (const std::string &word : invocation.words)
        program.argv.push_back(word);
    program.env = basic_env();
    program.cwd = dir.path();
    program.input = invocation.input;
    return run_program(program);
}

std::string placed(std::string text, const TempDir &dir) {
    for (std::size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at))
        text.replace(at, 3, dir.path());
    return text;
}

// The options that programs which start a shell pass (make -ec, script -i,
// a login's -l), alone and combined, read as sh reads them. Where dash reads
// the same words alike, its output and status are the same too. Read from a
// pipe, the shell shows its prompts (DIR$ ) as it does without an option.
TEST(Arguments, OptionsAloneAndCombinedAreReadAsShReadsThem) {
    struct Case {
        Invocation invocation;
        bool as_dash; // dash gives the same output and status
    };
    const std::vector<Case> cases = {
        {{"-ec", {"-ec", "echo ec"}, "", "ec\n", "", 0}, true},
        {{"-ce", {"-ce", "echo ce"}, "", "ce\n", "", 0}, true},
        {{"-c then -e: the text is the first operand", {"-c", "-e", "echo c-e"}, "", "c-e\n", "", 0},
         true},
        {{"-lc", {"-lc", "echo lc"}, "", "lc\n", "", 0}, true},
        {{"-ic off a terminal", {"-ic", "echo ic"}, "", "ic\n", "", 0}, true},
        {{"--login before -c", {"--login", "-c", "echo login"}, "", "login\n", "", 0}, false},
        {{"--login after -c", {"-c", "--login", "echo login"}, "", "login\n", "", 0}, false},
        {{"-le FILE", {"-le", "script"}, "", "from script\n", "", 0}, true},
        {{"-s reads standard input and ignores its words",
          {"-s", "script", "a"},
          "echo in\n",
          "DIR$ echo in\nin\nDIR$ ",
          "",
          0},
         false},
        {{"-i reads standard input as without it", {"-i"}, "echo in\n", "DIR$ echo in\nin\nDIR$ ", "", 0},
         false},
        {{"-c wins over -s", {"-sc", "echo text"}, "echo in\n", "text\n", "", 0}, false},
        {{"+e turns -e off", {"-e", "+e", "-c", "/bin/false\necho after"}, "", "after\n", "", 0},
         true},
        {{"+e alone", {"+e", "-c", "/bin/false"}, "", "", "", 1}, true},
        {{"-- before the text", {"-c", "--", "echo dd"}, "", "dd\n", "", 0}, true},
        {{"- ends the options", {"-", "-x"}, "", "from -x\n", "", 0}, true},
        {{"an unknown letter among known ones",
          {"-eq", "-c", "echo no"},
          "",
          "",
          "nautil: -q: unknown option\n" + k_usage,
          2},
         true},
        {{"+c", {"+c", "echo no"}, "", "", "nautil: +c: unknown option\n" + k_usage, 2}, false},
        {{"-ec without its text",
          {"-ec"},
          "",
          "",
          "nautil: -c: option requires an argument\n" + k_usage,
          2},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.invocation.name);
        TempDir dir;
        dir.write("-x", "echo from -x\n");
        dir.write("script", "echo from script\n");
        const Finished finished = invoke(c.invocation, dir);
        EXPECT_FALSE(finished.timed_out);
        EXPECT_EQ(finished.out, placed(c.invocation.out, dir));
        EXPECT_EQ(finished.err, c.invocation.err);
        EXPECT_EQ(finished.status, c.invocation.status);
        if (c.as_dash) {
            const Finished dash = invoke_dash(c.invocation);
            EXPECT_EQ(dash.out, finished.out);
            EXPECT_EQ(dash.status, finished.status);
        }
    }
}

// -e: the first line that fails ends the shell with its code, whether the
// lines come from -c TEXT, a FILE or standard input; the line after it,
// which makes the file ran, never runs. dash ends at the same lines, with
// the same code where its codes are nautil's.
TEST(Arguments, ErrexitEndsTheShellAtTheFirstLineThatFails) {
    struct {
        const char *name;
        std::vector<std::string> lines;
        std::string err;
        int status;
        bool ends;
        bool dash_status; // dash ends with the same status
    } cases[] = {
        {"a command that gives 1", {"/bin/false"}, "", 1, true, true},
        {"a command not found", {"nosuch"}, "nosuch: command not found\n", 127, true, true},
        {"a file that cannot be started",
         {"./plain"},
         "nautil: ./plain: permission denied\n",
         126,
         true,
         true},
        {"a builtin that fails",
         {"cd nowhere"},
         "nautil: cd: nowhere: No such file or directory\n",
         1,
         true,
         false},
        {"a refused line", {"echo 'open"}, "nautil: Quote is not closed\n", 2, true, true},
        {"an input file that cannot be opened",
         {"/bin/cat < missing"},
         "nautil: missing: No such file or directory\n",
         1,
         true,
         false},
        {"a line of redirections alone whose file fails",
         {"> no/such"},
         "nautil: no/such: Permission denied\n",
         1,
         true,
         false},
        {"a failing command's here-document body is not run",
         {"/bin/false << E", "/bin/touch ran", "E"},
         "",
         1,
         true,
         true},
        {"a failing command before the last of a pipeline", {"/bin/false | /bin/true"}, "", 0, false, true},
        {"a blank line", {""}, "", 0, false, true},
        {"a line of spaces", {"   "}, "", 0, false, true},
        {"a line of redirections alone that open", {"> made"}, "", 0, false, true},
    };
    enum class Source { text, file, input };
    for (const Source source : {Source::text, Source::file, Source::input}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (source == Source::text   ? ", in -c TEXT"
                                                : source == Source::file ? ", in a FILE"
                                                                         : ", on standard input"));
            std::string lines;
            for (const std::string &line : c.lines)
                lines += line + "\n";
            lines += "/bin/touch ran";
            Invocation invocation = {c.name, {"-e"}, "", "", "", 0};
            if (source == Source::text)
                invocation.words = {"-ec", lines};
            else if (source == Source::file)
                invocation.words = {"-e", "script"};
            else
                invocation.input = lines + "\n";
            for (const bool dash : {false, true}) {
                TempDir dir;
                dir.write("plain", "echo plain\n");
                dir.write("script", lines + "\n");
                Program program;
                program.argv = dash ? std::vector<std::string>{"/bin/dash"} : shell_command(true);
                program.argv.insert(program.argv.end(), invocation.words.begin(),
                                    invocation.words.end());
                program.env = basic_env();
                program.cwd = dir.path();
                program.input = invocation.input;
                const Finished finished = run_program(program);
                EXPECT_FALSE(finished.timed_out);
                EXPECT_EQ(dir.exists("ran"), !c.ends) << (dash ? "dash" : "nautil");
                if (!dash) {
                    EXPECT_EQ(finished.err, c.err);
                    EXPECT_EQ(finished.status, c.status);
                } else if (c.dash_status) {
                    EXPECT_EQ(finished.status, c.status) << "dash";
                }
            }
        }
    }
}

// At a terminal, -i changes nothing, and under -e the line that fails ends
// the session, with its code, after the lines before it ran.
TEST(Arguments, ErrexitAtATerminalEndsTheSessionAtTheLineThatFails) {
    TempDir dir;
    PtyOptions options;
    options.argv = {NAUTIL_BINARY, "-ie"};
    options.cwd = dir.path();
    Pty pty(options);
    ASSERT_TRUE(pty.wait_for(dir.path() + "$ ")) << pty.raw();
    pty.mark();
    pty.type("/bin/true\r");
    ASSERT_TRUE(pty.wait_for(dir.path() + "$ ")) << pty.raw();
    pty.mark();
    pty.type("/bin/sh -c 'exit 5'\r");
    EXPECT_EQ(pty.wait_exit(), 5) << pty.raw();
    EXPECT_EQ(pty.since_mark().find("$ "), std::string::npos) << pty.raw();
}

// A script named as the argument: its bodies come from it, the commands
// read standard input, and nothing of standard input runs.
TEST(Arguments, ScriptFileRunsWithItsBodies) {
    TempDir dir;
    dir.write("script", "echo start\n/bin/cat << E\nbody line\nE\n/bin/cat > copy\necho end\n");
    Invocation invocation = {"", {"script", "ignored"}, "data\necho not run\n", "", "", 0};
    const Finished finished = invoke(invocation, dir);
    EXPECT_EQ(finished.out, "start\nbody line\nend\n");
    EXPECT_EQ(finished.err, "");
    EXPECT_EQ(finished.status, 0);
    EXPECT_EQ(dir.read("copy"), "data\necho not run\n");
}

// The script's descriptor is the shell's alone: no command gets it.
TEST(Arguments, NoCommandInheritsTheScript) {
    TempDir dir;
    dir.write("script", "/bin/ls /proc/self/fd\n");
    Invocation invocation = {"", {"script"}, "", "", "", 0};
    const Finished finished = invoke(invocation, dir);
    // ls's own directory descriptor is the one above 2.
    EXPECT_EQ(finished.out, "0\n1\n2\n3\n");
    const Finished with_text = invoke({"", {"-c", "/bin/ls /proc/self/fd"}, "", "", "", 0}, dir);
    EXPECT_EQ(with_text.out, "0\n1\n2\n3\n");
}

// The last line of a -c text, one external command, takes the shell's
// place, as in sh: a command that kills itself ends the shell by the same
// signal. Any other command runs in a child, whose end the shell reports as
// 128 + the signal.
TEST(Arguments, LastCommandOfTheTextTakesTheShellsPlace) {
    const std::string suicide = "/bin/sh -c 'kill -TERM $$'";
    struct {
        const char *name;
        std::vector<std::string> words;
        std::string out;
        int signal;
    } cases[] = {
        {"the last line of the text", {"-c", "echo first\n" + suicide}, "first\n", SIGTERM},
        {"the last line, after a here-document", {"-c", suicide + " << E\nbody\nE\n"}, "", SIGTERM},
        {"a line with another after it", {"-c", suicide + "\necho after"}, "after\n", 0},
        {"a pipeline", {"-c", "echo | " + suicide}, "", 0},
        {"the last line of a file", {"script"}, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("script", suicide + "\n");
        const Finished finished = invoke({c.name, c.words, "", "", "", 0}, dir);
        EXPECT_EQ(finished.out, c.out);
        EXPECT_EQ(finished.signal, c.signal);
        if (c.signal == 0 && c.out.empty()) {
            EXPECT_EQ(finished.status, 128 + SIGTERM);
        }
    }
}

// A login shell's argv[0] starts with '-': nothing changes for it.
TEST(Arguments, LoginShellNameIsAccepted) {
    Program program;
    program.argv = {"/bin/bash", "-c", "exec -a -nautil \"$0\" -c 'echo login'", NAUTIL_BINARY};
    program.env = basic_env();
    const Finished finished = run_program(program);
    EXPECT_EQ(finished.out, "login\n");
    EXPECT_EQ(finished.err, "");
    EXPECT_EQ(finished.status, 0);
}

// As su, ssh and cron start a user's login shell: the command runs, as the
// user, and says what it did. The user runs a copy of the shell that it can
// reach, since the build may lie in a folder closed to it.
TEST(Arguments, RunsTheCommandThatSuGives) {
    if (geteuid() != 0)
        GTEST_SKIP() << "su changes user only for root";
    const ReachableShell shell;
    if (shell.path().empty())
        GTEST_SKIP() << "nobody cannot start the shell: " << shell.reason();
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    Program program;
    program.argv = {"/bin/su", "-s", shell.path(),
                    "nobody",  "-c", "/usr/bin/id -un\n/bin/cat > " + dir.file("got") + "\nexit 4"};
    program.env = basic_env();
    program.input = "sent\n";
    const Finished finished = run_program(program);
    EXPECT_EQ(finished.out, "nobody\n");
    EXPECT_EQ(finished.err, "");
    EXPECT_EQ(finished.status, 4);
    EXPECT_EQ(dir.read("got"), "sent\n");
}

// At a terminal, -c shows no prompt and no echo, and keeps no history; the
// terminal stays the commands' input.
TEST(Arguments, TextAtATerminalShowsNoPrompt) {
    TempDir home;
    PtyOptions options;
    options.argv = {NAUTIL_BINARY, "-c", "/bin/cat\necho done"};
    options.env = basic_env();
    options.env.push_back("TERM=xterm");
    options.env.push_back("NAUTIL_HISTFILE=" + home.file("history"));
    Pty pty(options);
    pty.type("typed\r");
    ASSERT_TRUE(pty.wait_for("typed\ntyped\n")) << pty.raw();
    pty.ctrl_d();
    ASSERT_TRUE(pty.wait_for("done\n")) << pty.raw();
    EXPECT_EQ(pty.wait_exit(), 0);
    EXPECT_EQ(pty.raw().find("$ "), std::string::npos) << pty.raw();
    EXPECT_FALSE(home.exists("history"));
}

} // namespace
} // namespace nautil_test
