#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <readline/readline.h>

#include "support/driver.hpp"
#include "support/temp_dir.hpp"

// Off a terminal, a plain line too wide for one screen line is shown as
// Readline shows it. The first line of a length goes through Readline; later
// ones of the same length are written from what Readline wrote for probes of
// that length. Whatever the terminal, the screen width and the locale, each
// line's echo in a run of lines of one length must be the echo Readline gives
// the same line on its own.

namespace nautil_test {
namespace {

struct Setting {
    std::string term; // empty: no TERM
    std::string columns;
    std::string locale;
};

// Every setting; under a wrapper that slows the shell (valgrind), three: an
// xterm, a dumb terminal and none, narrow and wide, in both locales.
std::vector<Setting> settings() {
    if (timeout_scale() > 1)
        return {{"xterm", "80", "C.UTF-8"}, {"dumb", "20", "C"}, {"", "200", "C.UTF-8"}};
    std::vector<Setting> all;
    for (const char *term : {"xterm", "dumb", "vt100", ""})
        for (const char *columns : {"20", "80", "200"})
            for (const char *locale : {"C", "C.UTF-8"})
                all.push_back({term, columns, locale});
    return all;
}

// Screens narrower than the prompt, on which a terminal that cannot move the
// cursor up scrolls even the prompt sideways.
std::vector<Setting> narrow_settings() {
    if (timeout_scale() > 1)
        return {{"dumb", "4", "C"}};
    std::vector<Setting> all;
    for (const char *term : {"dumb", ""})
        for (const char *columns : {"3", "4", "5"})
            all.push_back({term, columns, "C"});
    // An xterm has the shell's own redisplay below four columns, set once
    // Readline has started, which a Readline in a child would not mirror.
    all.push_back({"xterm", "4", "C"});
    all.push_back({"xterm", "5", "C"});
    return all;
}

std::string plain_text(std::mt19937 &random, std::size_t len) {
    const std::string bytes = "abcxyz019 -_.,=";
    std::string text;
    for (std::size_t i = 0; i < len; ++i)
        text += bytes[random() % bytes.size()];
    return text;
}

std::string stdout_of(const TempDir &dir, const Setting &setting,
                      const std::vector<std::string> &lines, Feed feed = Feed::file) {
    nautil_test::Run run;
    run.input = "";
    for (const std::string &line : lines)
        run.input += line + "\n";
    run.env = basic_env();
    if (!setting.term.empty())
        run.env.push_back("TERM=" + setting.term);
    run.env.push_back("COLUMNS=" + setting.columns);
    run.env.push_back("LANG=" + setting.locale);
    run.cwd = dir.path();
    run.feed = feed;
    const Result r = run_shell(run);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

std::string without_tail(const std::string &text, const std::string &tail) {
    EXPECT_TRUE(text.ends_with(tail)) << text;
    return text.substr(0, text.size() - std::min(text.size(), tail.size()));
}

TEST(WideEcho, EachLineOfARunOfOneLengthIsShownAsReadlineShowsItAlone) {
    TempDir dir;
    std::mt19937 random(7);
    for (const Setting &setting : settings()) {
        SCOPED_TRACE("TERM=" + setting.term + " COLUMNS=" + setting.columns + " " + setting.locale);
        // The prompt as shown at the end of the input, on a screen that may
        // be narrower than it.
        const std::string prompt = stdout_of(dir, setting, {});
        for (std::size_t len : {std::size_t{150}, std::size_t{333}}) {
            SCOPED_TRACE(len);
            // Command lines: /bin/true writes nothing, so the output is the
            // echoes and the prompt at the end of the input.
            std::vector<std::string> commands;
            std::string expected;
            for (int i = 0; i < 4; ++i) {
                commands.push_back("/bin/true " + plain_text(random, len));
                expected += without_tail(stdout_of(dir, setting, {commands.back()}), prompt);
            }
            commands.push_back(commands.back());
            expected += without_tail(stdout_of(dir, setting, {commands.back()}), prompt);
            EXPECT_EQ(stdout_of(dir, setting, commands), expected + prompt);
            // Body lines of a here-document, shown after "> ".
            const std::string open = "/bin/cat << E > body";
            const std::string close = "> E\n" + prompt;
            const std::string head = without_tail(stdout_of(dir, setting, {open, "E"}), close);
            std::vector<std::string> lines = {open};
            std::string body_echo;
            std::string body;
            for (int i = 0; i < 4; ++i) {
                lines.push_back(plain_text(random, len));
                body += lines.back() + "\n";
                const std::string alone = stdout_of(dir, setting, {open, lines.back(), "E"});
                ASSERT_TRUE(alone.starts_with(head)) << alone;
                body_echo += without_tail(alone.substr(head.size()), close);
            }
            lines.push_back("E");
            EXPECT_EQ(stdout_of(dir, setting, lines), head + body_echo + close);
            EXPECT_EQ(dir.read("body"), body);
        }
    }
}

// The shell draws a screen narrower than four columns as four wide, as
// Readline's redisplay needs; Readline is run the same way here.
void four_columns_at_least() {
    int rows = 0;
    int cols = 0;
    rl_get_screen_size(&rows, &cols);
    if (cols > 1 && cols < 4)
        rl_set_screen_size(rows, 4);
    rl_redisplay();
}

// Everything the child writes into fd until it ends, then the child waited
// for; fd closed.
std::string output_of(int fd, pid_t child) {
    std::string echo;
    char chunk[65536];
    for (ssize_t got; (got = read(fd, chunk, sizeof(chunk))) > 0;)
        echo.append(chunk, static_cast<std::size_t>(got));
    close(fd);
    int status = 0;
    waitpid(child, &status, 0);
    return echo;
}

// In a reference child: the environment of the setting, and nothing else
// that Readline reads of the terminal or the locale.
void take_setting(const Setting &setting) {
    for (const char *name : {"TERM", "COLUMNS", "LINES", "LANG", "LC_ALL", "LC_CTYPE", "INPUTRC"})
        unsetenv(name);
    if (!setting.term.empty())
        setenv("TERM", setting.term.c_str(), 1);
    setenv("COLUMNS", setting.columns.c_str(), 1);
    setenv("LANG", setting.locale.c_str(), 1);
}

// What Readline itself writes, in a child with the setting's environment, when
// it reads each line as keys with its prompt (lines of a here-document body
// with "> "), and the prompt once more at the end of the input: the echo as
// Readline gives it.
std::string readline_echo(const TempDir &dir, const Setting &setting,
                          const std::vector<std::pair<std::string, std::string>> &prompted) {
    std::string keys;
    for (const auto &[prompt, line] : prompted)
        keys += line + "\n";
    dir.write("keys", keys);
    int out[2];
    if (pipe(out) != 0)
        return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        take_setting(setting);
        FILE *in = fopen(dir.file("keys").c_str(), "r");
        if (in == nullptr)
            _exit(1);
        rl_instream = in;
        rl_outstream = stdout;
        rl_catch_signals = 0;
        rl_catch_sigwinch = 0;
        if (std::stoi(setting.columns) < 4)
            rl_redisplay_function = four_columns_at_least;
        for (const auto &[prompt, line] : prompted)
            free(readline(prompt.c_str()));
        free(readline(prompted.front().first.c_str()));
        fflush(stdout);
        _exit(0);
    }
    close(out[1]);
    return output_of(out[0], child);
}

// Lines of every kind of length (one that fits, wide ones seen once and
// again, and lines longer than a template is kept for, first or later) show
// as Readline itself shows them.
TEST(WideEcho, EveryPlainLineIsShownAsReadlineShowsIt) {
    TempDir dir;
    const std::string prompt = prompt_for(dir.path());
    std::mt19937 random(11);
    std::vector<Setting> all = settings();
    for (const Setting &setting : narrow_settings())
        all.push_back(setting);
    for (const Setting &setting : all) {
        SCOPED_TRACE("TERM=" + setting.term + " COLUMNS=" + setting.columns + " " + setting.locale);
        const std::string body_open = "/bin/cat << E > body";
        std::vector<std::pair<std::string, std::string>> prompted = {
            {prompt, "/bin/true " + plain_text(random, 9000)},
            {prompt, "/bin/true short"},
            {prompt, "/bin/true " + plain_text(random, 200)},
            {prompt, "/bin/true " + plain_text(random, 200)},
            {prompt, "/bin/true " + plain_text(random, 5000)},
            {prompt, "/bin/true " + plain_text(random, 23456)},
            // Lines that end in blanks, of a length seen again, and long.
            {prompt, "/bin/true " + plain_text(random, 70) + " "},
            {prompt, "/bin/true " + plain_text(random, 70) + " "},
            {prompt, "/bin/true " + plain_text(random, 69) + "  "},
            {prompt, "/bin/true " + plain_text(random, 5000) + " "},
            // Lines that end as the prompt does.
            {prompt, "/bin/true " + plain_text(random, 70) + prompt.substr(prompt.size() - 3)},
            {prompt, "/bin/true " + plain_text(random, 70) + prompt.substr(prompt.size() - 3)},
            {prompt, body_open},
            {"> ", plain_text(random, 120)},
            {"> ", plain_text(random, 120)},
            {"> ", plain_text(random, 120)},
            {"> ", plain_text(random, 6000)},
            {"> ", plain_text(random, 120) + " "},
            {"> ", plain_text(random, 120) + " "},
            {"> ", plain_text(random, 120) + "> "},
            {"> ", plain_text(random, 120) + "> "},
            {"> ", plain_text(random, 6000) + " "},
            {"> ", "E"},
        };
        std::vector<std::string> lines;
        for (const auto &[shown, line] : prompted)
            lines.push_back(line);
        EXPECT_EQ(stdout_of(dir, setting, lines), readline_echo(dir, setting, prompted));
    }
}

// Widths that come again and again, in a random order: pairs a multiple of
// 64 apart among them, so that a template kept for one length and used for
// another shows.
std::vector<std::size_t> mixed_widths(std::mt19937 &random, std::size_t kinds) {
    std::vector<std::size_t> widths;
    while (widths.size() < kinds) {
        const std::size_t width = 60 + random() % 200;
        widths.push_back(width);
        if (widths.size() < kinds)
            widths.push_back(width + 64 * (1 + random() % 2));
    }
    return widths;
}

// Command lines and here-document body lines of mixed widths show as
// Readline itself shows them: lengths seen first in a body and then in a
// command or in a later body (whose reader is another child of the shell),
// and the other way round, through every kind of input.
TEST(WideEcho, LinesOfMixedWidthsAreShownAsReadlineShowsThem) {
    TempDir dir;
    const std::string prompt = prompt_for(dir.path());
    std::mt19937 random(17);
    const bool slow = timeout_scale() > 1;
    std::vector<Setting> all = settings();
    all.push_back({"dumb", "4", "C"});
    int runs = 0;
    for (const Setting &setting : all) {
        SCOPED_TRACE("TERM=" + setting.term + " COLUMNS=" + setting.columns + " " + setting.locale);
        const std::vector<std::size_t> shared = mixed_widths(random, 8);
        std::vector<std::size_t> body_widths = mixed_widths(random, 6);
        body_widths.insert(body_widths.end(), shared.begin(), shared.end());
        const std::size_t count = slow ? 12 : 40;
        std::vector<std::pair<std::string, std::string>> prompted;
        auto commands = [&](std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t width = shared[random() % shared.size()];
                prompted.push_back({prompt, "/bin/true " + plain_text(random, width - 10)});
            }
        };
        std::string bodies[2];
        auto body = [&](int which) {
            prompted.push_back({prompt, "/bin/cat << E > body" + std::to_string(which)});
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t width = body_widths[random() % body_widths.size()];
                prompted.push_back({"> ", plain_text(random, width)});
                bodies[which] += prompted.back().second + "\n";
            }
            prompted.push_back({"> ", "E"});
        };
        commands(count);
        body(0);
        commands(count / 2);
        body(1);
        // Widths the readers alone have seen, now after the shell's prompt.
        for (std::size_t i = 0; i < count / 2; ++i)
            prompted.push_back({prompt, "/bin/true " + plain_text(random, body_widths[i % 6])});
        std::vector<std::string> lines;
        for (const auto &[shown, line] : prompted)
            lines.push_back(line);
        const std::string expected = readline_echo(dir, setting, prompted);
        std::vector<Feed> feeds = {Feed::file, Feed::pipe};
        // A line at a time, the prompt shown before each line comes: on two
        // screens only, as each line waits for the pause.
        if (setting.columns == "80" && ((setting.term == "xterm" && setting.locale == "C.UTF-8") ||
                                        (setting.term == "dumb" && setting.locale == "C")))
            feeds.push_back(Feed::slow_pipe);
        for (Feed feed : feeds) {
            SCOPED_TRACE(feed_name(feed));
            EXPECT_EQ(stdout_of(dir, setting, lines, feed), expected);
            EXPECT_EQ(dir.read("body0"), bodies[0]);
            EXPECT_EQ(dir.read("body1"), bodies[1]);
            ++runs;
        }
    }
    EXPECT_GE(runs, 2 * static_cast<int>(all.size()));
}

// What Readline writes, in a child with the setting's environment, when each
// line is inserted whole as text and accepted, with the settings the shell
// gives Readline off a terminal (each byte shown as it is, none a Meta key):
// the echo of a line whose bytes typed as keys would edit it.
const char *g_inserted = nullptr;
bool g_accept = false;

int insert_whole() {
    rl_insert_text(g_inserted);
    (*rl_redisplay_function)();
    g_accept = true;
    return 0;
}

int accept_once(FILE *) {
    if (!g_accept)
        return EOF;
    g_accept = false;
    return '\n';
}

// With primed, Readline's display buffers are made large first, as the shell
// makes them for a line it shows itself (not for one it shows in a child).
std::string inserted_echo(const Setting &setting,
                          const std::vector<std::pair<std::string, std::string>> &prompted,
                          bool primed) {
    int out[2];
    if (pipe(out) != 0)
        return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        take_setting(setting);
        rl_instream = fopen("/dev/null", "r");
        rl_outstream = stdout;
        rl_catch_signals = 0;
        rl_catch_sigwinch = 0;
        rl_variable_bind("input-meta", "on");
        rl_variable_bind("output-meta", "on");
        rl_variable_bind("convert-meta", "off");
        rl_getc_function = accept_once;
        rl_pre_input_hook = insert_whole;
        if (std::stoi(setting.columns) < 4)
            rl_redisplay_function = four_columns_at_least;
        // Larger than any line needs, so that Readline's redisplay reads
        // nothing past them.
        std::size_t longest = 0;
        for (const auto &[prompt, line] : prompted)
            longest = std::max(longest, prompt.size() + 8 * line.size() + 1024);
        const std::string longer(longest, 'x');
        if (primed) {
            rl_outstream = fopen("/dev/null", "w");
            g_inserted = longer.c_str();
            free(readline(""));
            rl_outstream = stdout;
        }
        for (const auto &[prompt, line] : prompted) {
            g_inserted = line.c_str();
            free(readline(prompt.c_str()));
        }
        rl_pre_input_hook = nullptr;
        free(readline(prompted.front().first.c_str()));
        fflush(stdout);
        _exit(0);
    }
    close(out[1]);
    return output_of(out[0], child);
}

// Lines too long for the shell to let its own Readline show them, of every
// kind of byte, show as Readline itself shows them: lines that wait in the
// input, and lines that come while the shell waits after the prompt.
TEST(WideEcho, LongLinesOfEveryKindOfByteAreShownAsReadlineShowsThem) {
    TempDir dir;
    const std::string prompt = prompt_for(dir.path());
    std::mt19937 random(13);
    std::string controls;
    std::string wide_chars;
    std::string tabs;
    for (int i = 0; i < 40000; ++i) {
        controls += " \x01";
        wide_chars += "\xc3\xa9 ";
        tabs += "\tx";
    }
    std::vector<Setting> some = {
        {"xterm", "80", "C.UTF-8"}, {"dumb", "80", "C"}, {"", "20", "C.UTF-8"}, {"dumb", "4", "C"}};
    if (timeout_scale() > 1)
        some.resize(2);
    for (const Setting &setting : some) {
        SCOPED_TRACE("TERM=" + setting.term + " COLUMNS=" + setting.columns + " " + setting.locale);
        const std::vector<std::pair<std::string, std::string>> prompted = {
            {prompt, "/bin/true short"},
            {prompt, "/bin/true" + controls},
            {prompt, "/bin/true " + wide_chars},
            {prompt, "/bin/true " + tabs},
            {prompt, "/bin/true " + plain_text(random, 70000)},
            {prompt, "/bin/cat << E > body"},
            {"> ", controls},
            {"> ", "E"},
        };
        std::vector<std::string> lines;
        for (const auto &[shown, line] : prompted)
            lines.push_back(line);
        const std::string expected = inserted_echo(setting, prompted, false);
        for (Feed feed : {Feed::file, Feed::slow_pipe}) {
            SCOPED_TRACE(feed_name(feed));
            const std::string shown = stdout_of(dir, setting, lines, feed);
            // Compared whole, but only the first difference told.
            std::size_t same = 0;
            while (same < shown.size() && same < expected.size() && shown[same] == expected[same])
                ++same;
            EXPECT_TRUE(shown == expected)
                << "first difference at byte " << same << " of " << shown.size() << " and "
                << expected.size() << ": " << testing::PrintToString(shown.substr(same, 80))
                << " for " << testing::PrintToString(expected.substr(same, 80));
        }
    }
}

// Lines whose echo ends where Readline's redisplay misreads its own buffers:
// carriage returns that end a line near the end of its display buffers on a
// screen that scrolls sideways (it compares a screen line's worth past the
// end), and tabs that fill screen lines exactly (it looks at cells of the
// line below that nothing wrote). The shell shows them as Readline does, and
// under the sanitizer without a report.
TEST(WideEcho, LinesAtTheEdgesOfReadlinesBuffersAreShownAsReadlineShowsThem) {
    TempDir dir;
    const std::string prompt = prompt_for(dir.path());
    struct Row {
        const char *name;
        Setting setting;
        std::string line;      // after the prompt
        std::string body_line; // after "> "
    };
    // 2,027 cells with the prompt: a few short of the 2,048 the buffers have.
    const std::string returns(static_cast<std::size_t>(2027 - prompt.size()) / 2, '\r');
    // Tabs to the end of the thirteenth screen line of 80 columns.
    const std::string tabs(130 - prompt.size() / 8, '\t');
    std::vector<Row> rows = {
        {"carriage returns", {"dumb", "80", "C.UTF-8"}, returns, std::string(1012, '\r')},
    };
    // Under valgrind Readline's read of cells it never wrote is reported
    // whatever the shell does (Readline 8.2, _rl_update_final).
    if (timeout_scale() == 1)
        rows.push_back({"tabs", {"xterm", "80", "C.UTF-8"}, tabs, std::string(130, '\t')});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::pair<std::string, std::string>> prompted = {
            {prompt, row.line},      {prompt, "/bin/true x"},
            {prompt, row.line},      {prompt, "/bin/cat << E > body"},
            {"> ", row.body_line},   {"> ", "E"},
            {prompt, "<" + row.line}};
        std::vector<std::string> lines;
        for (const auto &[shown, line] : prompted)
            lines.push_back(line);
        const std::string expected = inserted_echo(row.setting, prompted, true);
        for (Feed feed : {Feed::file, Feed::slow_pipe}) {
            SCOPED_TRACE(feed_name(feed));
            EXPECT_EQ(stdout_of(dir, row.setting, lines, feed), expected);
        }
    }
}

} // namespace
} // namespace nautil_test
