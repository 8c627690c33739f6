#include <gtest/gtest.h>

#include "launch.hpp"
#include "support/driver.hpp"

// Hostile lines and a hostile environment: every byte value, invalid UTF-8,
// a hundred thousand quotes, and environment entries that name nothing, name
// the empty key, repeat a name or carry a very long value.

namespace nautil_test {
namespace {

const std::string k_print_words = "/usr/bin/printf '[%s]\\n'";
const std::string k_sentinel = "/usr/bin/printf 'SENTINEL\\n'";

Launched run_with(const std::vector<std::string> &lines, const std::vector<std::string> &env,
                  const std::string &cwd = "") {
    Launch setup;
    for (const std::string &line : lines)
        setup.input += line + "\n";
    setup.env = with_sanitizer_options(env);
    setup.cwd = cwd;
    setup.timeout_ms = scaled_ms(30000);
    return launch(setup);
}

void expect_ended_cleanly(const Launched &r) {
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_FALSE(has_sanitizer_report(r.err)) << r.err;
    EXPECT_NE(r.status, k_sanitizer_status);
}

bool is_editing_key(int byte) {
    return byte < 32 || byte == 127;
}

TEST(HostileInput, EveryByteThatIsNoEditingKeyReachesTheProgram) {
    // Bytes below 32 and 127 are Readline's editing keys; every other byte is
    // text, and passes quoted and unquoted exactly as typed.
    std::string all;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    for (int b = 1; b < 256; ++b) {
        if (is_editing_key(b) || b == '\'')
            continue;
        std::string c(1, static_cast<char>(b));
        all += c;
        // Unquoted, everything but a space, a quote, an operator and "$" is
        // an ordinary character of its word.
        if (b == ' ' || b == '"' || b == '|' || b == '<' || b == '>' || b == '$')
            continue;
        lines.push_back(k_print_words + " x" + c + "y 'x" + c + "y' \"x" + c + "y\"");
        expected.push_back("[x" + c + "y]\n[x" + c + "y]\n[x" + c + "y]\n");
    }
    lines.push_back(k_print_words + " '" + all + "'");
    expected.push_back("[" + all + "]\n");
    // In the C locale Readline takes every byte above 127 as a character of
    // its own.
    Launched r = run_with(lines, basic_env());
    expect_ended_cleanly(r);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.outputs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(r.outputs[i], expected[i]) << lines[i];
}

TEST(HostileInput, EditingKeysAndEveryByteLeaveTheShellWorking) {
    // What Readline makes of its keys is Readline's affair; the shell must
    // survive whatever line comes of them and go on reading.
    std::string every;
    for (int b = 1; b < 256; ++b)
        if (b != '\n')
            every += static_cast<char>(b);
    std::vector<std::string> lines;
    std::vector<std::string> sentinels;
    // After each hostile line an empty line (which ends a quoted insert that
    // took the newline) and a line that must still run.
    auto then_alive = [&](const std::string &hostile) {
        std::string mark = "alive " + std::to_string(sentinels.size());
        lines.insert(lines.end(), {hostile, "", "/usr/bin/printf '" + mark + "\\n'"});
        sentinels.push_back(mark + "\n");
    };
    for (int b = 1; b < 256; ++b)
        if (is_editing_key(b) && b != '\n')
            then_alive("x" + std::string(1, static_cast<char>(b))); // no Ctrl-D on an empty line
    for (const std::string &line : {every, "/usr/bin/printf '%s' " + every, "'" + every + "'"})
        then_alive(line);
    Launched r = run_with(lines, basic_env());
    expect_ended_cleanly(r);
    for (const std::string &sentinel : sentinels)
        EXPECT_NE(r.out.find(sentinel), std::string::npos) << "missing: " << sentinel;
}

const std::vector<std::string> k_invalid_utf8 = {
    "\xc3\x28", "\xa0\xa1",     "\xe2\x28\xa1", "\xe2\x82", "\xf0\x28\x8c\xbc", "\xf8\xa1\xa1\xa1",
    "\xc0\xaf", "\xed\xa0\x80", "\xff",         "\xfe\xff", "\xef\xbf\xbf",     "\xc3\xa9\xc3"};
const std::vector<std::string> k_valid_utf8 = {"\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac",
                                               "\xf0\x9f\x99\x82", "e\xcc\x81"};

// Every sequence as a word (unquoted, in single and in double quotes, inside
// a word), as the value of a variable, and as a file name.
void expect_bytes_pass(const std::vector<std::string> &sequences,
                       const std::vector<std::string> &env) {
    TempDir dir;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    std::vector<std::string> env_with = env;
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        const std::string &s = sequences[i];
        std::string n = std::to_string(i);
        env_with.push_back("V" + n + "=" + s);
        lines.push_back(k_print_words + " " + s + " '" + s + "' \"" + s + "\" x" + s + "y $V" + n +
                        " \"$V" + n + "\"");
        expected.push_back("[" + s + "]\n[" + s + "]\n[" + s + "]\n[x" + s + "y]\n[" + s + "]\n[" +
                           s + "]\n");
        lines.push_back("/usr/bin/printf " + n + " > " + s + n);
        expected.push_back("");
    }
    Launched r = run_with(lines, env_with, dir.path());
    expect_ended_cleanly(r);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.outputs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(r.outputs[i], expected[i]) << "line " << i;
    for (std::size_t i = 0; i < sequences.size(); ++i)
        EXPECT_EQ(dir.read(sequences[i] + std::to_string(i)), std::to_string(i))
            << "file named by sequence " << i;
}

TEST(HostileInput, InvalidUtf8PassesAsBytesInTheCLocale) {
    expect_bytes_pass(k_invalid_utf8, basic_env());
}

TEST(HostileInput, Utf8PassesInAUtf8Locale) {
    expect_bytes_pass(k_valid_utf8, {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"});
}

TEST(HostileInput, InvalidUtf8InAUtf8LocaleLeavesTheShellWorking) {
    // Readline reads characters, not bytes, in a UTF-8 locale, and drops
    // bytes that make none; the shell must take whatever line comes of it.
    std::vector<std::string> lines;
    for (const std::string &s : k_invalid_utf8)
        lines.push_back(k_print_words + " " + s + " '" + s + "' \"" + s + "\" x" + s + "y");
    lines.push_back(k_sentinel);
    Launched r = run_with(lines, {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"});
    expect_ended_cleanly(r);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.find("SENTINEL\n") != std::string::npos) << r.out;
}

TEST(HostileInput, HundredThousandQuotes) {
    struct {
        const char *name;
        std::string word;
        std::string printed; // "" with a message: the line is refused
    } cases[] = {
        {"100,000 double quotes", std::string(100000, '"'), "[]\n"},
        {"99,999 double quotes", std::string(99999, '"'), ""},
        {"50,000 quoted letters",
         [] {
             std::string w;
             for (int i = 0; i < 50000; ++i)
                 w += "'a'";
             return w;
         }(),
         "[" + std::string(50000, 'a') + "]\n"},
        {"single quotes in 50,000 double-quoted pairs",
         [] {
             std::string w;
             for (int i = 0; i < 50000; ++i)
                 w += "\"'\"";
             return w;
         }(),
         "[" + std::string(50000, '\'') + "]\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Launched r =
            run_with({k_print_words + " " + c.word, "/usr/bin/printf '%s\\n' $?"}, basic_env());
        expect_ended_cleanly(r);
        ASSERT_EQ(r.outputs.size(), 2u);
        EXPECT_TRUE(r.outputs[0] == c.printed) << r.outputs[0].substr(0, 100);
        bool refused = c.printed.empty();
        EXPECT_EQ(r.err, refused ? "nautil: Quote is not closed\n" : "");
        EXPECT_EQ(r.outputs[1], refused ? "2\n" : "0\n");
    }
}

TEST(HostileEnvironment, OddEntriesAreKeptOrDroppedAndReachThePrograms) {
    const std::string long_value(100000, 'v'); // below what execve takes in one text
    const std::string high_key = "\xc3\x89T\xc3\x89";
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin", "NOEQUALS",     "=emptykey", high_key + "=summer",
        "DUP=first",          "DUP=second",   "EMPTY=",    "LONG=" + long_value,
        "WEIRD=a=b=c",        "BAD=\xff\xfe", "=",         "NOEQUALS"};
    Launched r = run_with({"/usr/bin/env",
                           k_print_words + " \"$DUP\" \"$NOEQUALS\" \"$EMPTY\" $WEIRD $BAD " +
                               high_key + " $" + high_key,
                           "/usr/bin/printf '%s' $LONG", k_sentinel},
                          env);
    expect_ended_cleanly(r);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.outputs.size(), 4u);
    // Sorted by signed bytes: a key that begins with a byte above 127 comes
    // before the empty key; of two equal names the later one comes first.
    // Entries without "=" name nothing and are dropped.
    std::string listed = high_key +
                         "=summer\n=\n=emptykey\nBAD=\xff\xfe\nDUP=second\nDUP=first\n"
                         "EMPTY=\nLONG=" +
                         long_value + "\nPATH=/usr/bin:/bin\nWEIRD=a=b=c\n";
    std::string env_out = r.outputs[0];
    // Under the sanitizer build the shell's environment also holds its options.
    std::string kept;
    for (std::size_t at = 0; at < env_out.size();) {
        std::size_t end = env_out.find('\n', at);
        end = end == std::string::npos ? env_out.size() : end + 1;
        std::string entry = env_out.substr(at, end - at);
        if (!(k_sanitized && entry.find("SAN_OPTIONS=") != std::string::npos))
            kept += entry;
        at = end;
    }
    EXPECT_TRUE(kept == listed) << kept.substr(0, 300);
    EXPECT_EQ(r.outputs[1],
              "[second]\n[]\n[]\n[a=b=c]\n[\xff\xfe]\n[" + high_key + "]\n[summer]\n");
    EXPECT_TRUE(r.outputs[2] == long_value) << r.outputs[2].size();
    EXPECT_EQ(r.outputs[3], "SENTINEL\n");
}

} // namespace
} // namespace nautil_test
