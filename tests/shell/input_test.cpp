#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "support/driver.hpp"
#include "support/program.hpp"
#include "support/spawn.hpp"

// The shell shares its standard input with the commands it starts and with
// the here-document reader: each gets exactly the bytes after its own line,
// whether the input is a regular file (which the shell reads ahead of its
// line) or a pipe (which it never reads past its line).

namespace nautil_test {
namespace {

enum class Source { file, pipe };

struct Fed {
    Finished finished;
    TempDir dir;
};

// Runs the shell in dir on input, given as a file (written into dir) or
// through a pipe, with basic_env() and the extra entries.
Finished run_on(const std::string &input, Source source, const TempDir &dir,
                const std::vector<std::string> &extra = {}) {
    Program program;
    program.argv = shell_command(true);
    program.env = basic_env();
    program.env.insert(program.env.end(), extra.begin(), extra.end());
    program.cwd = dir.path();
    int file = -1;
    if (source == Source::pipe) {
        program.input = input;
    } else {
        dir.write("input", input);
        file = open(dir.file("input").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(file, 0);
        program.before_exec = [file] { dup2(file, STDIN_FILENO); };
    }
    Finished finished = run_program(program);
    if (file >= 0)
        close(file);
    return finished;
}

// Runs the shell in a fresh directory on input; what the lines write into
// files stays readable in dir.
std::unique_ptr<Fed> feed(const std::string &input, Source source) {
    auto fed = std::make_unique<Fed>();
    fed->finished = run_on(input, source, fed->dir);
    return fed;
}

const char *name_of(Source source) {
    return source == Source::file ? "file" : "pipe";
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

std::vector<Case> cases() {
    const std::string read_one = "/bin/sh -c 'read x; /bin/echo got $x' > got\n";
    return {
        {"a command reads the line after its own",
         read_one + "hello\n/bin/echo after > after\n",
         {{"got", "got hello\n"}, {"after", "after\n"}}},
        {"a command reads all the rest",
         "/bin/cat > rest\none\n/bin/echo two\n\nthree",
         {{"rest", "one\n/bin/echo two\n\nthree"}}},
        {"the shell goes on after a here-document's delimiter",
         "/bin/cat << E > body\nb1\nb2\nE\n/bin/cat > rest\nr1\nr2\n",
         {{"body", "b1\nb2\n"}, {"rest", "r1\nr2\n"}}},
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
    };
}

TEST(SharedInput, EachReaderGetsTheBytesAfterItsLine) {
    for (Source source : {Source::file, Source::pipe}) {
        for (const Case &c : cases()) {
            SCOPED_TRACE(std::string(name_of(source)) + ": " + c.name);
            auto fed = feed(c.input, source);
            EXPECT_EQ(fed->finished.status, 0);
            // A line that a command should have read would have run as one.
            EXPECT_EQ(fed->finished.err, "");
            for (const auto &[name, content] : c.files)
                EXPECT_EQ(fed->dir.read(name), content) << name;
        }
    }
}

// A program that reads ahead of what it uses and puts the offset back (GNU
// head does on a file) leaves the shell the rest, as it would leave it to
// any program after it.
TEST(SharedInput, AProgramThatGivesBackWhatItReadAheadLeavesItToTheShell) {
    auto fed = feed("/usr/bin/head -n 1 > first\nl1\nl2 > second\n", Source::file);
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
        for (Source source : {Source::file, Source::pipe}) {
            SCOPED_TRACE(std::string(term) + " " + name_of(source));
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

// Read from a file, a plain line reaches Readline whole or passes it by;
// read from a pipe, every byte goes through Readline. The echo must be the
// same either way, also after a line whose keys leave something behind for
// the next one (a mark set by Ctrl-@, a keyboard macro being defined), and
// for lines around the width of the screen.
TEST(SharedInput, TheEchoIsTheSameFromAFileAsFromAPipe) {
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
            // One directory for both, so that the prompts are the same.
            TempDir dir;
            std::vector<std::string> extra = {"COLUMNS=40"};
            if (*term != '\0')
                extra.emplace_back(term);
            const std::string from_file = run_on(inputs[i], Source::file, dir, extra).out;
            const std::string from_pipe = run_on(inputs[i], Source::pipe, dir, extra).out;
            EXPECT_EQ(from_file, from_pipe);
        }
    }
}

} // namespace
} // namespace nautil_test
