/*
 * Checks the formatted output from the public calls down to the routines that fill a sink. Public
 * calls run under a capture of their descriptor, which gives both the bytes and the returned
 * count, and the two are compared with each other. The inner routines only add to a t_sink, so
 * on_fd1 supplies one and flushes it inside the capture. Where the number of system calls matters,
 * log_writes takes the place of the capture and returns each write separately.
 */
#include <climits>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "libtovx/libtovx.hpp"
#include "libtovx/printf/tov_printf_private.hpp"
#include "support/capture.hpp"
#include "write_log.hpp"

namespace {

using nautil_test::capture_fd;

// What one call wrote and what it returned, kept together because the count has to equal the
// number of bytes on success.
struct Printed {
    std::string bytes;
    int count;
};

// The call runs inside the capture, so its count is stored through the reference while the bytes
// are only known once capture_fd returns.
Printed on_stdout(const std::function<int()> &call) {
    Printed printed{"", 0};
    printed.bytes = capture_fd(1, [&] { printed.count = call(); });
    return printed;
}

// The inner routines add to a message; this one goes to descriptor 1.
int on_fd1(const std::function<int(t_sink *)> &call) {
    // The sink starts zeroed and only its descriptor is set.
    t_sink sink = {};
    sink.fd = 1;
    const int count = call(&sink);
    // Without this flush, bytes still held in the sink would be lost when it goes out of scope,
    // and a capture around the call would miss them.
    tov_sink_flush(&sink);
    return count;
}

// Null-ended tables for %S. They are globals so that the lambdas in the rows can use them without
// a capture, and the casts are there because the table type is char **, not const char **.
char *g_pair[] = {const_cast<char *>("a"), const_cast<char *>("bc"), nullptr};
char *g_empty_table[] = {nullptr};

TEST(Printf, ConversionsWriteTheirArgumentAndCountIt) {
    struct Row {
        const char *name;
        std::function<int()> call;
        std::string bytes;
    };
    // The expected bytes are std::string so that a written NUL counts: "%c" of 0 is one byte, not
    // an empty text. 'A' + 256 is 321, whose low byte is 65, again 'A'. A null table for %S prints
    // "(null)" with a newline, while an empty one prints nothing.
    const Row rows[] = {
        {"plain text", [] { return tov_printf("no conversion"); }, "no conversion"},
        {"empty format", [] { return tov_printf(""); }, ""},
        {"%s", [] { return tov_printf("<%s>", "word"); }, "<word>"},
        {"%s of empty", [] { return tov_printf("%s", ""); }, ""},
        {"%s of null", [] { return tov_printf("%s", static_cast<char *>(nullptr)); }, "(null)"},
        {"%c", [] { return tov_printf("%c%c", 'o', 'k'); }, "ok"},
        {"%c of 0", [] { return tov_printf("%c", 0); }, std::string(1, '\0')},
        {"%c keeps the low byte", [] { return tov_printf("%c", 'A' + 256); }, "A"},
        {"%d", [] { return tov_printf("%d", 42); }, "42"},
        {"%d of 0", [] { return tov_printf("%d", 0); }, "0"},
        {"%d of INT_MIN", [] { return tov_printf("%d", INT_MIN); }, "-2147483648"},
        {"%d of INT_MAX", [] { return tov_printf("%d", INT_MAX); }, "2147483647"},
        {"%i", [] { return tov_printf("%i", -7); }, "-7"},
        {"%u of UINT_MAX", [] { return tov_printf("%u", UINT_MAX); }, "4294967295"},
        {"%u of 0", [] { return tov_printf("%u", 0u); }, "0"},
        {"%x", [] { return tov_printf("%x", 255u); }, "ff"},
        {"%X", [] { return tov_printf("%X", 255u); }, "FF"},
        {"%x of 0", [] { return tov_printf("%x", 0u); }, "0"},
        {"%x of UINT_MAX", [] { return tov_printf("%x", UINT_MAX); }, "ffffffff"},
        {"%p of null", [] { return tov_printf("%p", static_cast<void *>(nullptr)); }, "(nil)"},
        {"%p",
         [] { return tov_printf("%p", reinterpret_cast<void *>(std::uintptr_t{0xdeadbeef})); },
         "0xdeadbeef"},
        {"%p of 1", [] { return tov_printf("%p", reinterpret_cast<void *>(std::uintptr_t{1})); },
         "0x1"},
        {"%%", [] { return tov_printf("100%%"); }, "100%"},
        {"%S", [] { return tov_printf("%S", g_pair); }, "a\nbc\n"},
        {"%S of an empty table", [] { return tov_printf("[%S]", g_empty_table); }, "[]"},
        {"%S of null", [] { return tov_printf("%S", static_cast<char **>(nullptr)); }, "(null)\n"},
        {"shell diagnostic", [] { return tov_printf("%s: command not found\n", "nope"); },
         "nope: command not found\n"},
        {"mixed", [] { return tov_printf("%s=%d%c", "x", -3, '\n'); }, "x=-3\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Printed printed = on_stdout(row.call);
        EXPECT_EQ(printed.bytes, row.bytes);
        EXPECT_EQ(printed.count, static_cast<int>(row.bytes.size()));
    }
}

// What stands between '%' and a known conversion character is digits or
// nothing; anything else makes the '%' ordinary text, and the argument meant
// for it goes to the next conversion.
TEST(Printf, OddFormatsAreTextAndReadNoArgument) {
    struct Row {
        const char *name;
        std::function<int()> call;
        std::string bytes;
    };
    // In "%-5d|%d" the '-' makes the first part text, so 9 is still unread when "%d" comes and the
    // result is "%-5d|9". In "%5%%d" the first three characters print one '%' and take no
    // argument, which leaves 7 for "%d".
    const Row rows[] = {
        {"%5s is %s", [] { return tov_printf("%5s|", "ab"); }, "ab|"},
        {"%12d is %d", [] { return tov_printf("%12d", 42); }, "42"},
        {"%5% reads nothing", [] { return tov_printf("%5%%d", 7); }, "%7"},
        {"%-5d", [] { return tov_printf("%-5d|%d", 9); }, "%-5d|9"},
        {"%ld", [] { return tov_printf("%ld %d", 3); }, "%ld 3"},
        {"%y", [] { return tov_printf("%y%s", "z"); }, "%yz"},
        {"digits then unknown", [] { return tov_printf("%5y%d", 1); }, "%5y1"},
        {"%%%", [] { return tov_printf("%%%"); }, "%%"},
        {"trailing %", [] { return tov_printf("50%"); }, "50%"},
        {"lone %", [] { return tov_printf("%"); }, "%"},
        {"trailing % and digits", [] { return tov_printf("a%12"); }, "a%12"},
        {"trailing conversion then %", [] { return tov_printf("%d%", 1); }, "1%"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Printed printed = on_stdout(row.call);
        EXPECT_EQ(printed.bytes, row.bytes);
        EXPECT_EQ(printed.count, static_cast<int>(row.bytes.size()));
    }
}

TEST(Printf, NullFormatWritesNothingAndFails) {
    // Printed starts with a count of 0, so the -1 can only come from the call.
    const Printed printed = on_stdout([] { return tov_printf(nullptr); });
    EXPECT_EQ(printed.bytes, "");
    EXPECT_EQ(printed.count, -1);
    EXPECT_EQ(tov_dprintf(1, nullptr), -1);
    EXPECT_EQ(tov_eprintf(nullptr), -1);
}

TEST(Printf, EprintfWritesToStandardErrorOnly) {
    int count = 0;
    std::string err;
    // The captures are nested so that one call is seen on both descriptors: the inner one takes
    // standard error, and the outer one would catch anything that strayed to standard output.
    const std::string out = capture_fd(1, [&] {
        err = capture_fd(2, [&] { count = tov_eprintf("nautil: too many %c in a row\n", '|'); });
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "nautil: too many | in a row\n");
    EXPECT_EQ(count, static_cast<int>(err.size()));
}

// A message goes out in one write call, whatever its length: a diagnostic
// about a long word costs one system call, not one a byte.
TEST(Printf, DprintfWritesAMessageInOneWriteCall) {
    const std::string word(100000, 'w');
    // The array has one element more than the loop fills, and the initializer leaves it null,
    // which ends the table for %S. The entries differ in length and alternate, so pieces that were
    // dropped or swapped would show in the joined bytes.
    char *many[k_sink_pieces + 10] = {};
    std::string many_lines;
    for (int i = 0; i < k_sink_pieces + 9; ++i) {
        many[i] = const_cast<char *>(i % 2 == 0 ? "even" : "odd");
        many_lines += std::string(many[i]) + "\n";
    }
    struct Row {
        const char *name;
        std::function<int(int)> call;
        std::string bytes;
        // An upper bound, not an exact number, so a sink that needs fewer writes still passes.
        std::size_t most_writes;
    };
    const Row rows[] = {
        {"every conversion", [](int fd) { return tov_dprintf(fd, "a%sd%c%d%%%x", "bc", 'e', -1, 16u); },
         "abcde-1%10", 1},
        {"a long word", [&](int fd) { return tov_dprintf(fd, "%s: command not found\n", word.c_str()); },
         word + ": command not found\n", 1},
        {"more made bytes than the room holds",
         [](int fd) {
             // Drives the sink directly, one character at a time, to go 100 bytes past its room.
             // The sink has to send what it holds when it is full and carry on, and the flush
             // sends the rest, which is why two writes are allowed.
             t_sink sink = {};
             sink.fd = fd;
             int count = 0;
             for (std::size_t i = 0; i < k_sink_room + 100; ++i)
                 count += tov_putchar_fd_p(&sink, static_cast<char>('a' + i % 26));
             tov_sink_flush(&sink);
             return count;
         },
         [] {
             // Repeats the same a to z cycle, so a lost, doubled or misplaced stretch of bytes
             // differs from this text in length or content.
             std::string all;
             for (std::size_t i = 0; i < k_sink_room + 100; ++i)
                 all += static_cast<char>('a' + i % 26);
             return all;
         }(),
         2},
        {"a table of more pieces than a write gathers", [&](int fd) { return tov_dprintf(fd, "<%S>", many); },
         "<" + many_lines + ">", 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        int count = 0;
        const std::vector<std::string> writes = nautil_test::log_writes([&](int fd) { count = row.call(fd); });
        // The writes are joined before the comparison, so the contents are checked wherever a long
        // message was split, and the number of writes is checked on its own.
        std::string joined;
        for (const std::string &part : writes)
            joined += part;
        EXPECT_EQ(joined, row.bytes);
        EXPECT_EQ(count, static_cast<int>(row.bytes.size()));
        // Each row prints something, so no writes at all would mean that the log missed the
        // output.
        EXPECT_GE(writes.size(), 1u);
        EXPECT_LE(writes.size(), row.most_writes);
    }
}

// Turns variable arguments into the va_list that tov_vdprintf takes. The function that starts the
// list must also end it, so the count is kept in a local until va_end has run.
int vdprintf_through(int fd, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int count = tov_vdprintf(fd, format, ap);
    va_end(ap);
    return count;
}

TEST(Printf, VdprintfTakesTheCallersList) {
    // A string, an int and another string are read in turn, so a list that was advanced by the
    // wrong type would spoil the later arguments.
    const Printed printed = on_stdout([] { return vdprintf_through(1, "%s %d %s", "a", 2, "c"); });
    EXPECT_EQ(printed.bytes, "a 2 c");
    EXPECT_EQ(printed.count, 5);
}

TEST(PrintfEngine, SkipflagMeasuresAConversion) {
    struct Row {
        const char *str;
        int expected;
    };
    // The result is the length from '%' to the conversion character, as in 4 for "%12d", and 0
    // where no conversion starts. The end of the string is special: a lone "%" gives -1, and "%12"
    // gives 4, one more than its three characters, so a caller must not step over the terminator
    // by adding the result blindly.
    const Row rows[] = {
        {"abc", 0}, {"", 0},   {"%", -1},   {"%d", 2}, {"%12d", 4}, {"%%", 2},
        {"%S", 2},  {"%y", 0}, {"%-5d", 0}, {"%l", 0}, {"%12", 4},  {"%5%", 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.str);
        EXPECT_EQ(tov_skipflag(row.str), row.expected);
    }
}

TEST(PrintfEngine, InvalidBaseFailsBeforeWritingAnything) {
    struct Row {
        const char *name;
        const char *base;
    };
    // A base needs at least two digits, all different; "0120" fails because its 0 comes twice.
    const Row rows[] = {
        {"null", nullptr},
        {"empty", ""},
        {"one digit", "0"},
        {"repeated digit", "0120"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Both counts start at 0, so a -1 shows that the routine itself refused the base. on_fd1
        // flushes even then, so a digit added before the check would appear in bytes.
        int unsigned_count = 0;
        int signed_count = 0;
        const std::string bytes = capture_fd(1, [&] {
            unsigned_count = on_fd1([&](t_sink *sink) { return tov_dprintul_base(sink, 5, row.base); });
            signed_count = on_fd1([&](t_sink *sink) { return tov_dprintl_base(sink, 5, row.base); });
        });
        EXPECT_EQ(bytes, "");
        EXPECT_EQ(unsigned_count, -1);
        EXPECT_EQ(signed_count, -1);
    }
}

TEST(PrintfEngine, NumbersInAnyValidBase) {
    struct Row {
        const char *name;
        long long n;
        const char *base;
        std::string bytes;
    };
    // The length of the base is the radix and its characters are the digits: 5 in "01" is 101, and
    // 0 in "xyz" is x. LLONG_MIN has no positive counterpart in long long, so its digits cannot
    // come from a plain negation.
    const Row rows[] = {
        {"binary", 5, "01", "101"},
        {"zero is the first digit", 0, "xyz", "x"},
        {"most negative", LLONG_MIN, "0123456789", "-9223372036854775808"},
        {"largest", LLONG_MAX, "0123456789abcdef", "7fffffffffffffff"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        int count = 0;
        const std::string bytes =
            capture_fd(1, [&] { count = on_fd1([&](t_sink *sink) { return tov_dprintl_base(sink, row.n, row.base); }); });
        EXPECT_EQ(bytes, row.bytes);
        EXPECT_EQ(count, static_cast<int>(row.bytes.size()));
    }
    int count = 0;
    // ULLONG_MAX does not fit in the signed row type, so the unsigned routine is checked apart
    // from the table; its value has 20 decimal digits.
    const std::string bytes = capture_fd(1, [&] { count = on_fd1([](t_sink *sink) { return tov_dprintul(sink, ULLONG_MAX); }); });
    EXPECT_EQ(bytes, "18446744073709551615");
    EXPECT_EQ(count, 20);
}

TEST(PrintfEngine, FlagThatIsNoConversionFails) {
    // The list pointer can be null because each of these calls has to give up before it reads an
    // argument.
    va_list *no_list = nullptr;
    const std::string bytes = capture_fd(1, [&] {
        on_fd1([&](t_sink *sink) {
            // The two levels report an unknown conversion differently: tov_dprintflag fails with
            // -1, while tov_dprintarg counts 0 bytes. Neither may leave anything in the sink,
            // which the flush in on_fd1 would bring out.
            EXPECT_EQ(tov_dprintflag(sink, "%y", no_list), -1);
            EXPECT_EQ(tov_dprintflag(sink, "text", no_list), -1);
            EXPECT_EQ(tov_dprintarg(sink, 'y', no_list), 0);
            EXPECT_EQ(tov_dprintarg(sink, '\0', no_list), 0);
            return 0;
        });
    });
    EXPECT_EQ(bytes, "");
}

} // namespace
