#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/driver.hpp"
#include "support/feed.hpp"

// Off a terminal a line is the bytes up to its newline, as data: no byte of
// a script is an editing key, starts a paste, switches Readline to vi mode
// or ends the line early. Each line runs with exactly its bytes in its
// words, whatever the kind of input and whatever the inputrc says.

namespace nautil_test {
namespace {

// Each word in brackets, so that a byte taken for an editing key would show
// in which word it acted.
const std::string k_printf = "/usr/bin/printf '[%s]' ";

struct Setting {
    const char *name;
    std::vector<std::string> env;
};

// The system's inputrc, none, and one that asks for vi mode.
std::vector<Setting> settings(const TempDir &dir) {
    dir.write("vi.inputrc", "set editing-mode vi\n");
    return {{"system inputrc", basic_env()},
            {"no inputrc", {"PATH=/usr/bin:/bin", "INPUTRC=/dev/null"}},
            {"vi inputrc", {"PATH=/usr/bin:/bin", "INPUTRC=" + dir.file("vi.inputrc")}}};
}

nautil_test::Result run_in(const TempDir &dir, const std::vector<std::string> &env,
                           const std::string &input, Feed feed) {
    nautil_test::Run run;
    run.input = input;
    run.env = env;
    run.cwd = dir.path();
    run.feed = feed;
    return run_shell(run);
}

struct DataCase {
    const char *name;
    std::string input;
    std::vector<std::pair<std::string, std::string>> files; // name, content
};

// Lines that write the bytes of a word into a file, and the file they must
// leave. A line that Readline would have edited, joined with the next one or
// swallowed would leave another file, or none.
std::vector<DataCase> data_cases() {
    const std::string two = "/usr/bin/printf two > two\n";
    return {
        {"DEL", k_printf + "ab\177c > out\n", {{"out", "[ab\177c]"}}},
        {"Ctrl-H", k_printf + "ab\010c > out\n", {{"out", "[ab\010c]"}}},
        {"Ctrl-U", k_printf + "ab\x15zz > out\n", {{"out", "[ab\x15zz]"}}},
        {"Ctrl-W and Ctrl-Y", k_printf + "a b\x17\x19 > out\n", {{"out", "[a][b\x17\x19]"}}},
        {"Ctrl-K and Ctrl-T", k_printf + "ab\x0b\024c > out\n", {{"out", "[ab\x0b\024c]"}}},
        {"Ctrl-D inside the line", k_printf + "a\004b > out\n", {{"out", "[a\004b]"}}},
        {"Ctrl-R, which would search the lines before",
         "/bin/echo old\n" + k_printf + "\x12old > out\n",
         {{"out", "[\x12old]"}}},
        {"Ctrl-X ( starts no macro",
         k_printf + "\x18(ab > out\n" + two,
         {{"out", "[\x18(ab]"}, {"two", "two"}}},
        {"Ctrl-V before the newline",
         k_printf + "> out a\x16\n" + two,
         {{"out", "[a\x16]"}, {"two", "two"}}},
        {"ESC before the newline",
         k_printf + "> out a\x1b\n" + two,
         {{"out", "[a\x1b]"}, {"two", "two"}}},
        {"ESC sequences",
         k_printf + "\x1b[A\033c3s \x1b[D\x1bOP > out\n",
         {{"out", "[\x1b[A\033c3s][\x1b[D\x1bOP]"}}},
        {"CR", k_printf + "a\rb\r > out\n", {{"out", "[a\rb\r]"}}},
        {"CR before the newline",
         k_printf + "> out a\r\n" + two,
         {{"out", "[a\r]"}, {"two", "two"}}},
        {"8-bit bytes",
         k_printf + "\xc3\xa9\x80 \xff\x9b > out\n",
         {{"out", "[\xc3\xa9\x80][\xff\x9b]"}}},
        {"a NUL byte is dropped", k_printf + std::string("a\0b > out\n", 10), {{"out", "[ab]"}}},
        {"a paste marker inside a word",
         k_printf + "\x1b[200~x > out\n" + two,
         {{"out", "[\x1b[200~x]"}, {"two", "two"}}},
        {"a paste marker mid-file swallows no later line",
         k_printf + "> out \x1b[200~\n" + two + "/usr/bin/printf three > three\n",
         {{"out", "[\x1b[200~]"}, {"two", "two"}, {"three", "three"}}},
        {"a paste marker and its end",
         k_printf + "\x1b[200~a\x1b[201~ > out\n" + two,
         {{"out", "[\x1b[200~a\x1b[201~]"}, {"two", "two"}}},
        {"here-document body lines keep their bytes",
         "/bin/cat > out << E\nab\177c\nx\x16\ny\x1b\n\x1b[200~\nz\r\nE\n" + two,
         {{"out", "ab\177c\nx\x16\ny\x1b\n\x1b[200~\nz\r\n"}, {"two", "two"}}},
    };
}

TEST(LineAsData, EachLineRunsWithExactlyItsBytes) {
    TempDir settings_dir;
    for (const Setting &setting : settings(settings_dir)) {
        for (Feed feed : {Feed::file, Feed::pipe, Feed::socket}) {
            for (const DataCase &c : data_cases()) {
                SCOPED_TRACE(std::string(setting.name) + ", " + feed_name(feed) + ": " + c.name);
                TempDir dir;
                const nautil_test::Result r = run_in(dir, setting.env, c.input, feed);
                EXPECT_FALSE(r.timed_out);
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(r.status, 0);
                for (const auto &[name, content] : c.files)
                    EXPECT_EQ(dir.read(name), content) << name;
            }
        }
    }
}

// The reproductions of the hostile review: lines the input never held must
// not run.
TEST(LineAsData, NoLineRunsThatTheInputDidNotHold) {
    // An unterminated paste marker made Readline insert heap bytes, and a
    // line it made of them ran.
    const std::string marker =
        "/bin/echo" + std::string(30, ' ') + "/usr/bin/touch PWNED\n\x1b[200~/bin/true |     ";
    // ESC and a newline switched Readline to vi mode, where the next line's
    // bytes were vi commands.
    const std::string vi_switch = "a\x1b\n\033c3s";
    TempDir settings_dir;
    for (const Setting &setting : settings(settings_dir)) {
        for (Feed feed : k_all_feeds) {
            SCOPED_TRACE(std::string(setting.name) + ", " + feed_name(feed));
            TempDir dir;
            nautil_test::Result r = run_in(dir, setting.env, marker, feed);
            EXPECT_FALSE(dir.exists("PWNED"));
            // The marker's line is shown as Readline shows inserted text.
            EXPECT_EQ(r.outputs, (std::vector<std::string>{"/usr/bin/touch PWNED\n", ""}));
            EXPECT_EQ(r.err,
                      "nautil: Pipe must be followed and preced by a command or redirection\n");
            EXPECT_EQ(r.status, 2);

            r = run_in(dir, setting.env, vi_switch, feed);
            EXPECT_EQ(r.err, "a\x1b: command not found\n\033c3s: command not found\n");
            EXPECT_EQ(r.status, 127);
        }
    }
}

// CR is a byte of the word, as in bash: "/bin/false\r" names no program, so
// a CRLF script fails on its first line with 127, and the CR stays in the
// last word of the next one. No empty line is added for it.
TEST(LineAsData, CarriageReturnIsAByteOfTheWord) {
    for (Feed feed : k_all_feeds) {
        SCOPED_TRACE(feed_name(feed));
        TempDir dir;
        const nautil_test::Result r =
            run_in(dir, basic_env(), "/bin/false\r\n/bin/echo status=$?\r\n", feed);
        EXPECT_EQ(r.output(), "status=127\r\n");
        EXPECT_NE(r.err.find("/bin/false\r:"), std::string::npos) << r.err;
        EXPECT_EQ(r.status, 0);
    }
}

} // namespace
} // namespace nautil_test
