#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/driver.hpp"
#include "support/program.hpp"
#include "support/pty.hpp"
#include "support/temp_dir.hpp"

// Readline is loaded when the shell sets up standard input, and only then: a
// script or -c TEXT maps neither it nor the terminal library. When it cannot
// be loaded, the shell says so once and reads standard input without it.

namespace nautil_test {
namespace {

constexpr char k_script[] = "echo one\ncat << E\nbody\nE\n";

// The shell itself, never under a wrapper: the dynamic loader's report of
// every file it maps (LD_DEBUG) is read off standard error.
Finished run_direct(const std::vector<std::string> &words, const std::string &input,
                    const std::vector<std::string> &extra_env, const TempDir &dir) {
    Program program;
    program.argv = {NAUTIL_BINARY};
    for (const std::string &word : words)
        program.argv.push_back(word == "SCRIPT" ? dir.file("script") : word);
    program.env = basic_env();
    program.env.insert(program.env.end(), {"TERM=xterm", "LANG=C.UTF-8", "HOME=" + dir.path()});
    program.env.insert(program.env.end(), extra_env.begin(), extra_env.end());
    program.cwd = dir.path();
    program.input = input;
    return run_program(program);
}

struct LoadCase {
    const char *name;
    std::vector<std::string> words;
    std::string input;
    bool loads;
};

TEST(ReadlineLoad, OnlyStandardInputLoadsReadlineAndTheTerminalLibrary) {
    TempDir dir;
    dir.write("script", k_script);
    const LoadCase cases[] = {
        {"-c TEXT", {"-c", k_script}, "", false},
        {"FILE", {"SCRIPT"}, "", false},
        {"standard input, a pipe", {}, k_script, true},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Finished run = run_direct(c.words, c.input, {"LD_DEBUG=files"}, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("one\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("body\n"), std::string::npos) << run.out;
        for (const char *library : {"file=libreadline.so.8 ", "file=libtinfo.so."})
            EXPECT_EQ(run.err.find(library) != std::string::npos, c.loads) << library;
    }
}

struct BrokenCase {
    const char *name;
    std::string dir; // the library's folder, first in LD_LIBRARY_PATH
    std::string reason;
};

// An empty file where the library should be, and a library by its soname
// that lacks Readline's names: the loader's reason once, then every line
// read, each prompt written before it and the line after it as they are,
// here-document bodies too. A script never looks for the library.
TEST(ReadlineLoad, WithoutReadlineStandardInputIsReadPlainly) {
    TempDir empty;
    empty.write("libreadline.so.8", "");
    const BrokenCase cases[] = {
        {"empty file", empty.path(), empty.file("libreadline.so.8") + ": file too short"},
        {"no names", NAUTIL_FAKE_READLINE_DIR,
         std::string(NAUTIL_FAKE_READLINE_DIR) +
             "/libreadline.so.8: undefined symbol: rl_attempted_completion_function"},
    };
    for (const BrokenCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string prompt = prompt_for(dir.path());
        const std::vector<std::string> env = {"LD_LIBRARY_PATH=" + c.dir};
        const Finished piped = run_direct({}, k_script, env, dir);
        EXPECT_EQ(piped.status, 0);
        EXPECT_EQ(piped.err, "nautil: cannot load Readline: " + c.reason + "\n");
        EXPECT_EQ(piped.out, prompt + "echo one\none\n" + prompt + "cat << E\n> body\n> E\nbody\n" +
                                 prompt);
        const Finished text = run_direct({"-c", k_script}, "", env, dir);
        EXPECT_EQ(text.status, 0);
        EXPECT_EQ(text.err, "");
        EXPECT_EQ(text.out, "one\nbody\n");
    }
}

// At a terminal the terminal echoes what is typed: the shell writes only
// the prompt, runs the line, and an interrupt gives a new prompt.
TEST(ReadlineLoad, WithoutReadlineATerminalGetsPromptsAndRunsLines) {
    TempDir dir;
    PtyOptions options;
    options.cwd = dir.path();
    options.env = basic_env();
    options.env.insert(options.env.end(),
                       {"TERM=xterm", "LD_LIBRARY_PATH=" NAUTIL_FAKE_READLINE_DIR});
    Pty pty(options);
    const std::string prompt = prompt_for(dir.path());
    ASSERT_TRUE(pty.wait_for(prompt)) << pty.raw();
    EXPECT_NE(pty.screen().find("nautil: cannot load Readline: "), std::string::npos);
    pty.mark();
    pty.type("echo one");
    pty.enter();
    ASSERT_TRUE(pty.wait_for("one\n" + prompt)) << pty.raw();
    EXPECT_EQ(pty.since_mark(), "echo one\none\n" + prompt);
    pty.mark();
    pty.ctrl_c();
    ASSERT_TRUE(pty.wait_for("\n" + prompt)) << pty.raw();
    pty.type("exit 3");
    pty.enter();
    EXPECT_EQ(pty.wait_exit(), 3);
}

} // namespace
} // namespace nautil_test
