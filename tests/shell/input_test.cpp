#include <gtest/gtest.h>

#include "support/driver.hpp"
#include "support/feed.hpp"
#include "support/program.hpp"
#include "support/spawn.hpp"

// The shell shares its standard input with the commands it starts and with
// the here-document reader: each gets exactly the bytes after its own line,
// whether the input is a regular file (which the shell reads ahead of its
// line), a pipe or a stream socket (which it never reads past its line), or
// a pipe whose writer sends one line at a time and pauses after each.

namespace nautil_test {
namespace {

struct Fed {
    Finished finished;
    TempDir dir;
};

// Runs the shell in dir on input, fed as source says, with basic_env() and
// the extra entries.
Finished run_on(const std::string &input, Feed source, const TempDir &dir,
                const std::vector<std::string> &extra = {}) {
    Program program;
    program.argv = shell_command(true);
    program.env = basic_env();
    program.env.insert(program.env.end(), extra.begin(), extra.end());
    program.cwd = dir.path();
    return run_fed(program, input, source);
}

// Runs the shell in a fresh directory on input; what the lines write into
// files stays readable in dir.
std::unique_ptr<Fed> feed(const std::string &input, Feed source) {
    auto fed = std::make_unique<Fed>();
    fed->finished = run_on(input, source, fed->dir);
    return fed;
}

struct Case {
    const char *name;
    std::string input;
    std::vector<std::pair<std::string, std::string>> files; // name, content
};

// Enough lines that do nothing to take the shell past its first 64 KiB.
std::string filler() {
    std::string lines;
    for (int i = 0; i < 6000; ++i)
        lines += "> /dev/null\n";
    return lines;
}

// A line longer than the shell's largest block or look, that writes
// nothing.
std::string long_line() {
    return "/bin/echo " + std::string(70000, 'w') + " > /dev/null\n";
}

std::vector<Case> cases() {
    const std::string read_one = "/bin/sh -c 'read x; /bin/echo got $x' > got\n";
    return {
        {"a command reads the line after its own",
         read_one + "hello\n/bin/echo after > after\n",
         {{"got", "got hello\n"}, {"after", "after\n"}}},
        {"a command reads all the rest",
         "/bin/cat > rest\none\n/bin/echo two\n\nthree",
         {{"rest", "one\n/bin/echo two\n\nthree"}}},
        {"a command reads three bytes of the next line",
         "/usr/bin/head -c 3 > got\nXYZ/bin/echo after > after\n",
         {{"got", "XYZ"}, {"after", "after\n"}}},
        {"a command reads two bytes, one per read",
         "/bin/dd bs=1 count=2 status=none > got\nXY/bin/echo after > after\n",
         {{"got", "XY"}, {"after", "after\n"}}},
        {"the shell goes on after a here-document's delimiter",
         "/bin/cat << E > body\nb1\nb2\nE\n/bin/cat > rest\nr1\nr2\n",
         {{"body", "b1\nb2\n"}, {"rest", "r1\nr2\n"}}},
        {"a here-document body line longer than 64 KiB",
         "/bin/cat << E > body\n" + long_line() + "E\n/bin/cat > rest\nr1\n",
         {{"body", long_line()}, {"rest", "r1\n"}}},
        {"a command past the first 64 KiB",
         filler() + read_one + "hello\n/bin/echo after > after\n",
         {{"got", "got hello\n"}, {"after", "after\n"}}},
        {"a here-document across the first 64 KiB",
         "/bin/cat << E > body\n" + filler() + "E\n/bin/cat > rest\nr1\n",
         {{"body", filler()}, {"rest", "r1\n"}}},
        {"two commands of a line, the first one reading",
         "/bin/sh -c 'read x; /bin/echo got $x' | /bin/cat > got\nhello\n/bin/echo after > "
         "after\n",
         {{"got", "got hello\n"}, {"after", "after\n"}}},
        {"the last line has no newline, after a line that started nothing",
         "\n/bin/echo last > last",
         {{"last", "last\n"}}},
    };
}

// Every case as it is, and after a line longer than 64 KiB.
TEST(SharedInput, EachReaderGetsTheBytesAfterItsLine) {
    for (Feed source : k_all_feeds) {
        for (const char *before : {"", "after a long line: "}) {
            for (const Case &c : cases()) {
                SCOPED_TRACE(std::string(feed_name(source)) + ": " + before + c.name);
                auto fed = feed((*before != '\0' ? long_line() : "") + c.input, source);
                EXPECT_EQ(fed->finished.status, 0);
                // A line that a command should have read would have run as one.
                EXPECT_EQ(fed->finished.err, "");
                for (const auto &[name, content] : c.files)
                    EXPECT_EQ(fed->dir.read(name), content) << name;
            }
        }
    }
}

// A writer that sends a line in parts, pausing between them: the shell takes
// the line once it is whole, whatever part of it it has seen before.
TEST(SharedInput, ALineThatArrivesInPartsRunsWhole) {
    struct Parts {
        std::vector<std::string> writes;
        std::vector<std::pair<std::string, std::string>> files; // name, content
    };
    const Parts cases[] = {
        {{"\n/bin/echo one", " > one\n"}, {{"one", "one\n"}}},
        {{"/bin/echo one > one\n/bin/e", "cho two > two\n"}, {{"one", "one\n"}, {"two", "two\n"}}},
        {{"/bin/echo o", "ne > o", "ne\n"}, {{"one", "one\n"}}},
        {{long_line().substr(0, 40000), long_line().substr(40000) + "/bin/echo one > one\n"},
         {{"one", "one\n"}}},
    };
    for (const Parts &c : cases) {
        SCOPED_TRACE(c.writes[0].substr(0, 20));
        TempDir dir;
        Program program;
        program.argv = shell_command(true);
        program.env = basic_env();
        program.cwd = dir.path();
        const Finished finished = run_in_pieces(program, c.writes, 50);
        EXPECT_EQ(finished.err, "");
        EXPECT_EQ(finished.status, 0);
        for (const auto &[name, content] : c.files)
            EXPECT_EQ(dir.read(name), content) << name;
    }
}

// A program that reads ahead of what it uses and puts the offset back (GNU
// head does on a file) leaves the shell the rest, as it would leave it to
// any program after it.
TEST(SharedInput, AProgramThatGivesBackWhatItReadAheadLeavesItToTheShell) {
    auto fed = feed("/usr/bin/head -n 1 > first\nl1\nl2 > second\n", Feed::file);
    EXPECT_EQ(fed->dir.read("first"), "l1\n");
    EXPECT_EQ(fed->finished.err, "l2: command not found\n");
    EXPECT_EQ(fed->finished.status, 127);
}

// At its end the shell leaves the offset of a file after the last byte it
// read, so that whatever shares the file next does not read it again.
TEST(SharedInput, TheOffsetIsLeftAfterTheLastLine) {
    TempDir dir;
    dir.write("input", "/bin/echo one > out\n");
    Program program;
    program.argv = {"/bin/sh", "-c", "{ \"$@\"; /bin/cat > rest; } < input", "sh"};
    for (const std::string &word : shell_command(true))
        program.argv.push_back(word);
    program.env = basic_env();
    program.cwd = dir.path();
    Finished finished = run_program(program);
    EXPECT_EQ(finished.status, 0);
    EXPECT_EQ(dir.read("out"), "one\n");
    EXPECT_TRUE(dir.exists("rest"));
    EXPECT_EQ(dir.read("rest"), "");
}

// Readline echoes a line that fills the screen but for its last two columns
// as it is, without scrolling it; the shell must leave Readline assuming the
// width it always assumed off a terminal (80 columns, also for a terminal
// type without automatic margins), whichever way the line reaches it.
TEST(SharedInput, ALineThatFillsTheScreenIsEchoedAsItIs) {
    const std::string body(76, 'y');
    for (const char *term : {"", "TERM=dumb", "TERM=xterm"}) {
        for (Feed source : k_all_feeds) {
            SCOPED_TRACE(std::string(term) + " " + feed_name(source));
            TempDir dir;
            std::vector<std::string> extra;
            if (*term != '\0')
                extra.emplace_back(term);
            const Finished finished =
                run_on("/bin/cat << E > body\n" + body + "\nE\n", source, dir, extra);
            EXPECT_NE(finished.out.find("\n> " + body + "\n"), std::string::npos) << finished.out;
            EXPECT_EQ(dir.read("body"), body + "\n");
        }
    }
}

// A plain line that waits whole is shown without Readline, any other line
// through it, and on a slow pipe a line may not wait whole yet. The echo
// must be the same whatever the input, also after a line that holds what
// would be keys (Ctrl-@ sets a mark, Ctrl-X ( starts a keyboard macro), and
// for lines around the width of the screen.
TEST(SharedInput, TheEchoIsTheSameWhateverTheInput) {
    const std::string wide = "/bin/echo " + std::string(90, 'a');
    const std::vector<std::string> inputs = {
        "/bin/echo one\n" + wide + "\n/bin/echo " + std::string(66, 'b') + "\n",
        std::string("x\0\n", 3) + wide + "\n",
        std::string("a\0b\n/bin/echo c\n", 17),
        "\x18(ab\n" + wide + "\n/bin/echo d\n",
        "/bin/cat << E > body\n" + std::string(76, 'y') + "\n" + std::string(200, 'z') + "\nE\n",
    };
    for (const char *term : {"", "TERM=dumb", "TERM=xterm"}) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            SCOPED_TRACE(std::string(term) + " input " + std::to_string(i));
            // One directory for all, so that the prompts are the same.
            TempDir dir;
            std::vector<std::string> extra = {"COLUMNS=40"};
            if (*term != '\0')
                extra.emplace_back(term);
            const std::string from_file = run_on(inputs[i], Feed::file, dir, extra).out;
            for (Feed source : {Feed::pipe, Feed::socket, Feed::slow_pipe})
                EXPECT_EQ(run_on(inputs[i], source, dir, extra).out, from_file)
                    << feed_name(source);
        }
    }
}

} // namespace
} // namespace nautil_test
