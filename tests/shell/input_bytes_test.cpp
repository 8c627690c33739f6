#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/driver.hpp"

// Bytes of input that Readline would take for keys rather than characters
// off a terminal: 8-bit bytes, which the C locale lets it read as Meta keys,
// and tabs, which it would complete on. nautil passes each of them to the
// stages as written, on a pipe, a file and a socket alike.

namespace nautil_test {
namespace {

const std::string k_e_acute = "\xc3\xa9"; // é in UTF-8
const std::string k_ete = k_e_acute + "t" + k_e_acute;
const std::string k_ff = "\xff";

const Feed k_sources[] = {Feed::pipe, Feed::file, Feed::socket};

// The shell in dir with exactly env, the C locale when env names none.
nautil_test::Result run_in(const TempDir &dir, const std::vector<std::string> &env,
                           const std::vector<std::string> &lines, Feed feed) {
    nautil_test::Run run;
    for (const std::string &line : lines)
        run.input += line + "\n";
    run.env = env;
    run.cwd = dir.path();
    run.feed = feed;
    return run_shell(run);
}

struct Setting {
    std::string name;
    std::vector<std::string> env;
};

// The C locale with the system's inputrc (Debian's sets input-meta and
// output-meta), and with an empty one, where nautil's own settings are all
// there is.
std::vector<Setting> c_locale_settings(const TempDir &dir) {
    dir.write("empty.inputrc", "");
    std::vector<std::string> empty = basic_env();
    empty.push_back("INPUTRC=" + dir.file("empty.inputrc"));
    return {{"system inputrc", basic_env()}, {"empty inputrc", empty}};
}

// Whether out holds Readline's echo of each line as written, and of each
// body line after the here-document prompt.
::testing::AssertionResult echoes_lines(const std::string &out, const std::string &prompt,
                                        const std::vector<std::string> &lines,
                                        const std::vector<std::string> &body) {
    for (const std::string &line : lines)
        if (out.find(prompt + line + "\n") == std::string::npos)
            return ::testing::AssertionFailure() << "no echo of " << line << " in " << out;
    for (const std::string &line : body)
        if (out.find("\n> " + line + "\n") == std::string::npos)
            return ::testing::AssertionFailure() << "no echo of body " << line << " in " << out;
    return ::testing::AssertionSuccess();
}

struct EightBitCase {
    const char *name;
    std::vector<std::string> lines;
    std::vector<std::string> body; // the lines among them that a here-document reader reads
    std::string out;
    std::string err;
};

TEST(EightBitInput, ReachesTheCommandsAsWrittenInTheCLocale) {
    const EightBitCase cases[] = {
        {"line that begins with é names the command",
         {k_ete},
         {},
         "",
         k_ete + ": command not found\n"},
        {"line that begins with 0xff names the command",
         {k_ff + "z"},
         {},
         "",
         k_ff + "z: command not found\n"},
        {"arguments",
         {"/usr/bin/printf '[%s]\\n' " + k_ete + " " + k_ff + "z"},
         {},
         "[" + k_ete + "]\n[\xffz]\n",
         ""},
        {"here-document body lines that begin with them",
         {"/bin/cat << E", k_ete, k_ff + "z", "E"},
         {k_ete, k_ff + "z", "E"},
         k_ete + "\n\xffz\n",
         ""},
        {"here-document delimiter made of them",
         {"/bin/cat << " + k_ete, "body", k_ete, "/usr/bin/printf after"},
         {"body", k_ete},
         "body\nafter",
         ""},
    };
    TempDir dir;
    for (const Setting &setting : c_locale_settings(dir)) {
        for (Feed source : k_sources) {
            for (const EightBitCase &c : cases) {
                SCOPED_TRACE(setting.name + ", " + feed_name(source) + ": " + c.name);
                std::vector<std::string> commands;
                for (const std::string &line : c.lines)
                    if (std::find(c.body.begin(), c.body.end(), line) == c.body.end())
                        commands.push_back(line);
                const nautil_test::Result r = run_in(dir, setting.env, c.lines, source);
                EXPECT_EQ(r.output(), c.out);
                EXPECT_EQ(r.err, c.err);
                EXPECT_TRUE(echoes_lines(r.out, dir.path() + "$ ", commands, c.body));
            }
        }
    }
}

// A body written to a file: the file holds the bytes exactly.
TEST(EightBitInput, BodyWrittenToAFileKeepsEveryByte) {
    std::string high;
    for (int c = 0x80; c <= 0xff; ++c)
        high += static_cast<char>(c);
    const std::vector<std::string> body = {k_e_acute + "t" + k_e_acute, k_ff, high};
    std::vector<std::string> lines = {"/bin/cat > out << E"};
    std::string expected;
    for (const std::string &line : body) {
        lines.push_back(line);
        expected += line + "\n";
    }
    lines.push_back("E");
    TempDir settings_dir;
    for (const Setting &setting : c_locale_settings(settings_dir)) {
        for (Feed source : k_sources) {
            SCOPED_TRACE(setting.name + ", " + feed_name(source));
            TempDir dir;
            const nautil_test::Result r = run_in(dir, setting.env, lines, source);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(dir.read("out"), expected);
        }
    }
}

// nautil sets its 8-bit settings before Readline reads the user's inputrc,
// which may still set them otherwise.
TEST(EightBitInput, UsersInputrcStillDecides) {
    TempDir dir;
    dir.write("output-meta-off", "set output-meta off\n");
    dir.write("convert-meta-on", "set convert-meta on\n");
    const std::string octal_ete = "\\303\\251t\\303\\251";
    for (Feed source : k_sources) {
        SCOPED_TRACE(feed_name(source));
        // The echo shows each 8-bit byte as an octal escape; the command
        // still gets the byte.
        nautil_test::Result r =
            run_in(dir, {"PATH=/usr/bin:/bin", "INPUTRC=" + dir.file("output-meta-off")},
                   {"/bin/cat << E", k_ete, "E"}, source);
        EXPECT_NE(r.out.find("\n> " + octal_ete + "\n"), std::string::npos) << r.out;
        EXPECT_TRUE(r.out.ends_with("\n" + k_ete + "\n" + dir.path() + "$ ")) << r.out;
        // Off a terminal 0xff is a byte of the line, not Meta-Rubout.
        const std::string out = std::string("out-") + feed_name(source);
        r = run_in(dir, {"PATH=/usr/bin:/bin", "INPUTRC=" + dir.file("convert-meta-on")},
                   {"/bin/cat > " + out + " << E", k_ff + "z", "E"}, source);
        EXPECT_EQ(dir.read(out), k_ff + "z\n");
    }
}

struct TabCase {
    const char *name;
    std::vector<std::string> lines;
    std::string out;
    std::string err;
};

// Every tab of the input reaches the stages, whatever TERM and the user's
// inputrc say: nautil binds TAB to insert itself after the inputrc is read.
TEST(TabOffATerminal, IsACharacterOfTheLine) {
    TempDir dir;
    dir.write("alpha.txt", "alpha\n");
    dir.write("al\t", "named with a tab\n");
    dir.write("empty.inputrc", "");
    dir.write("complete.inputrc", "TAB: complete\n\"\\C-i\": complete\n");
    dir.write("vi.inputrc", "set editing-mode vi\nTAB: complete\n");
    const TabCase cases[] = {
        {"inside a word", {"/usr/bin/printf [%s] a\tb"}, "[a\tb]", ""},
        {"after a prefix that would complete", {"/usr/bin/printf [%s] al\t"}, "[al\t]", ""},
        {"cat gets the name with its tab", {"/bin/cat al\t"}, "named with a tab\n", ""},
        {"a line of one tab names a command", {"\t"}, "", "\t: command not found\n"},
        {"tabs in a here-document body",
         {"/bin/cat << E", "\tindented", "a\t\tb", "al\t", "E"},
         "\tindented\na\t\tb\nal\t\n",
         ""},
    };
    struct Variant {
        const char *name;
        std::vector<std::string> extra;
    };
    const Variant variants[] = {
        {"no TERM, no INPUTRC", {}},
        {"TERM=xterm", {"TERM=xterm"}},
        {"TERM=dumb", {"TERM=dumb"}},
        {"empty inputrc", {"TERM=xterm", "INPUTRC=" + dir.file("empty.inputrc")}},
        {"inputrc binds TAB to complete", {"INPUTRC=" + dir.file("complete.inputrc")}},
        {"inputrc binds TAB to complete in vi mode",
         {"TERM=xterm", "INPUTRC=" + dir.file("vi.inputrc")}},
    };
    for (const Variant &variant : variants) {
        std::vector<std::string> env = basic_env();
        env.insert(env.end(), variant.extra.begin(), variant.extra.end());
        for (Feed source : k_sources) {
            for (const TabCase &c : cases) {
                SCOPED_TRACE(std::string(variant.name) + ", " + feed_name(source) + ": " + c.name);
                const nautil_test::Result r = run_in(dir, env, c.lines, source);
                EXPECT_EQ(r.output(), c.out);
                EXPECT_EQ(r.err, c.err);
            }
        }
    }
}

} // namespace
} // namespace nautil_test
