/*
 * Runs export, env and unset on a variable store built from "key=value" strings, and compares the
 * status, the text written and, where the store may change, the records left in it. The store
 * keeps its records sorted by key, so the expected lists are in that order and not in the order
 * the strings were given. Cases build their own store, so no change carries over to the next one.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "builtin_helpers.hpp"

namespace {

using builtins_test::Store;
using builtins_test::Words;
using builtins_test::written_to_pipe;
using nautil_test::capture_fd;
using Strings = std::vector<std::string>;

// after lists the whole store in its own order, so a record that was lost, doubled or moved fails
// the case. output is what standard error must hold for export, but what the descriptor must hold
// for unset.
struct StoreCase {
    const char *name;
    Strings env;
    Strings args;
    int result;
    const char *output;
    Strings after;
};

TEST(Export, SetsValidNamesAndReportsInvalidOnes) {
    // The first "=" ends the name: "A=b=c" sets A to "b=c", and "A-B=1=2" is reported as A-B
    // alone. Keys sort by byte value, which puts capitals before "_" and "_" before small letters.
    // A bad word does not stop the ones after it, but the status stays 1 even if a later word is
    // set.
    const StoreCase cases[] = {
        {"value keeps later equals", {}, {"A=b=c"}, 0, "", {"A=b=c"}},
        {"no equals empties an old value", {"B=old"}, {"B"}, 0, "", {"B="}},
        {"no equals makes an empty variable", {}, {"B"}, 0, "", {"B="}},
        {"empty value", {}, {"A="}, 0, "", {"A="}},
        {"replaces in place", {"A=1", "B=2"}, {"A=new"}, 0, "", {"A=new", "B=2"}},
        {"sorted insertion",
         {"M=0"},
         {"z=1", "A=2", "_=3", "Q=4"},
         0,
         "",
         {"A=2", "M=0", "Q=4", "_=3", "z=1"}},
        {"empty name is a name", {}, {"=x"}, 0, "", {"=x"}},
        {"leading digit reported, the rest still set",
         {},
         {"1A=x", "C=3"},
         1,
         "nautil: export: `1A': not a valid identifier\n",
         {"C=3"}},
        {"name only in the message",
         {},
         {"A-B=1=2"},
         1,
         "nautil: export: `A-B': not a valid identifier\n",
         {}},
        {"invalid word without equals",
         {},
         {"a b"},
         1,
         "nautil: export: `a b': not a valid identifier\n",
         {}},
        {"at sign first", {}, {"@A=1"}, 1, "nautil: export: `@A': not a valid identifier\n", {}},
        {"error stays after a later valid word",
         {},
         {"9=x", "A=1", "-=y"},
         1,
         "nautil: export: `9': not a valid identifier\nnautil: export: `-': not a valid "
         "identifier\n",
         {"A=1"}},
        {"at sign and hash inside", {}, {"#a@b=1"}, 0, "", {"#a@b=1"}},
    };
    // The store is new for each case, as export changes it in place.
    for (const StoreCase &c : cases) {
        SCOPED_TRACE(c.name);
        Store store(c.env);
        Words args(c.args);
        int result = -1;
        std::string out;
        // The messages go to standard error, whatever the descriptor.
        std::string err = capture_fd(2, [&] {
            out =
                written_to_pipe([&](int fd) { result = tov_export(store.head, args.table(), fd); });
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(err, c.output);
        EXPECT_EQ(out, "");
        EXPECT_EQ(store.entries(), c.after);
    }
}

TEST(Export, WithoutArgumentsDeclaresEveryRecordInStoreOrder) {
    struct Case {
        const char *name;
        Strings env;
        const char *output;
    };
    // B is given before A, yet A is declared first, because the order is that of the store. A
    // quote inside a value is written as it is, with no backslash: a"b=c appears as "a"b=c".
    const Case cases[] = {
        {"records",
         {"B=2", "A=", "C=x y"},
         "declare -x A=\"\"\ndeclare -x B=\"2\"\ndeclare -x C=\"x y\"\n"},
        {"value with quotes and equals", {"Q=a\"b=c"}, "declare -x Q=\"a\"b=c\"\n"},
        {"empty store", {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Store store(c.env);
        Words none({});
        int result = -1;
        std::string out =
            written_to_pipe([&](int fd) { result = tov_export(store.head, none.table(), fd); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(out, c.output);
    }
}

TEST(Env, PrintsEveryRecordInStoreOrder) {
    // "JUNK" has no "=" and so leaves no record, whereas export makes an empty variable of such a
    // word. "=v" is a record with an empty key, which sorts before all others.
    Store store({"B=2", "A=", "=v", "JUNK"});
    int result = -1;
    std::string out = written_to_pipe([&](int fd) { result = print_env(store.head, fd); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "=v\nA=\nB=2\n");
    Store empty({});
    EXPECT_EQ(written_to_pipe([&](int fd) { print_env(empty.head, fd); }), "");
}

TEST(Unset, RemovesNamesAndReportsOnlyInvalidAbsentOnes) {
    // The name is looked up before it is judged: "1A" is removed with status 0 when the store
    // holds it, and is reported as invalid only when it is absent. A valid name that is absent is
    // no error. One word removes one record, so of two records named A the one with value 1
    // remains.
    const StoreCase cases[] = {
        {"present", {"A=1", "B=2"}, {"A"}, 0, "", {"B=2"}},
        {"several", {"A=1", "B=2", "C=3"}, {"C", "A"}, 0, "", {"B=2"}},
        {"valid but absent", {"A=1"}, {"Q"}, 0, "", {"A=1"}},
        {"invalid and absent", {}, {"1A"}, 1, "nautil: unset: `1A': not a valid identifier\n", {}},
        {"held name goes even when invalid", {"1A=x", "B=2"}, {"1A"}, 0, "", {"B=2"}},
        {"later names still handled",
         {"A=1", "B=2"},
         {"a-b", "B", "@x"},
         1,
         "nautil: unset: `a-b': not a valid identifier\n"
         "nautil: unset: `@x': not a valid identifier\n",
         {"A=1"}},
        {"one of two equal names at a time", {"A=1", "A=2"}, {"A"}, 0, "", {"A=1"}},
        {"empty name held", {"=v", "A=1"}, {""}, 0, "", {"A=1"}},
    };
    for (const StoreCase &c : cases) {
        SCOPED_TRACE(c.name);
        Store store(c.env);
        Words args(c.args);
        int result = -1;
        // Unlike export, unset writes its messages to the descriptor it is given, so standard
        // error is not captured here.
        std::string out =
            written_to_pipe([&](int fd) { result = unset(store.head, args.table(), fd); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(out, c.output);
        EXPECT_EQ(store.entries(), c.after);
    }
}

} // namespace
