/*
 * Drives the environment store through its own calls and checks the chain of records, the texts
 * looked up and the return codes. Each test builds a Store from "KEY=value" texts, changes it with
 * add_sort, set, create or delete, then reads it back with keys, entries and node_count. The chain
 * is sorted by key and ends in a sentinel node with null content, so node_count is one more than
 * the number of records. Much of what is checked is ownership: which heap texts the store takes
 * and which the caller must still free depends on the call and its result.
 */
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "env_store.hpp"
#include "store_helpers.hpp"

namespace {

using env_test::entries;
using env_test::heap;
using env_test::keys;
using env_test::node_count;
using env_test::Store;
using Strings = std::vector<std::string>;

// The entries as the environment gives them, and the keys expected from walking the chain,
// sentinel left out.
struct OrderCase {
    const char *name;
    Strings env;
    Strings keys;
};

// Bytes compare as signed values, with the terminator counting as 0. So "\xc3" is -61 and sorts
// before 'A' (65), and "A\x80" sorts before "A" because -128 is below the 0 that ends the shorter
// key. Comparing unsigned bytes would turn both of those cases round.
TEST(EnvStore, KeepsKeysInSignedByteOrder) {
    const OrderCase cases[] = {
        {"mixed case", {"B=2", "A=1", "a=3", "Z=4"}, {"A", "B", "Z", "a"}},
        {"underscore between upper and lower", {"a=1", "_x=2", "Z=3"}, {"Z", "_x", "a"}},
        {"prefix first", {"PATHX=1", "PATH=2"}, {"PATH", "PATHX"}},
        {"upper before lower at second byte", {"Ab=1", "AB=2"}, {"AB", "Ab"}},
        {"high byte before ASCII",
         {"A=1", "z=2", "\xc3\xa9t\xc3\xa9=3"},
         {"\xc3\xa9t\xc3\xa9", "A", "z"}},
        {"high byte before the end of a shorter key", {"A=1", "A\x80=2"}, {"A\x80", "A"}},
        {"empty key first", {"A=1", "=v"}, {"", "A"}},
        {"already sorted", {"A=1", "B=2", "C=3"}, {"A", "B", "C"}},
    };
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.name);
        Store store(c.env);
        ASSERT_NE(store.head, nullptr);
        EXPECT_EQ(keys(store.head), c.keys);
        EXPECT_EQ(node_count(store.head), static_cast<int>(c.keys.size()) + 1);
    }
}

TEST(EnvStore, InitEnvBuildsWhatInsertingTheEntriesOneByOneBuilds) {
    // Shuffled names with repeats, some sharing prefixes, one with a high byte.
    Strings env;
    // A fixed seed gives the same names on every run, and the unsigned arithmetic wraps without
    // undefined behaviour. The 300 entries draw on only 60 picks, so repeats are certain.
    unsigned state = 12345;
    for (int i = 0; i < 300; ++i) {
        state = state * 1103515245u + 12345u;
        unsigned pick = (state >> 16) % 60;
        // The pick alone decides the name: 7 gives "\xe9B7", 8 gives "C8". A repeated pick is
        // therefore a true duplicate key, while its value, the index i, is different each time and
        // shows in which order the duplicates ended up.
        std::string name = pick % 7 == 0 ? "\xe9" : "";
        name += std::string(1, static_cast<char>('A' + pick % 3)) + std::to_string(pick);
        env.push_back(name + "=" + std::to_string(i));
    }
    Store built(env);
    Store inserted({});
    for (const std::string &entry : env) {
        auto *var = static_cast<t_env *>(tov_calloc(1, sizeof(t_env)));
        ASSERT_NE(var, nullptr);
        var->key = get_key(entry.c_str());
        var->value = get_value(entry.c_str());
        // The store takes the record and both its texts, so nothing is freed here. An equal key
        // goes in front of those already there, and init_env has to give its duplicates that same
        // order.
        add_sort(inserted.head, var);
    }
    EXPECT_EQ(entries(built.head), entries(inserted.head));
    // 300 records, duplicates included, and the sentinel.
    EXPECT_EQ(node_count(built.head), 301);
}

struct SplitCase {
    const char *entry;
    const char *key;
    const char *value;
};

// Only the first '=' separates: "A=b=c" gives "A" and "b=c". Without one the whole entry is the
// key and the value is empty, not null.
TEST(EnvStore, SplitsAnEntryAtItsFirstEquals) {
    const SplitCase cases[] = {
        {"A=b=c", "A", "b=c"},
        {"X=", "X", ""},
        {"=v", "", "v"},
        {"=", "", ""},
        {"PATH=/bin:/usr/bin", "PATH", "/bin:/usr/bin"},
        {"NOEQUALS", "NOEQUALS", ""},
        {"", "", ""},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.entry);
        // An exactly sized heap copy, so a read past the entry shows under
        // the address sanitizer.
        std::size_t size = std::strlen(c.entry) + 1;
        auto *entry = static_cast<char *>(malloc(size));
        ASSERT_NE(entry, nullptr);
        std::memcpy(entry, c.entry, size);
        char *key = get_key(entry);
        char *value = get_value(entry);
        ASSERT_NE(key, nullptr);
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(key, c.key);
        EXPECT_STREQ(value, c.value);
        // Each call made a heap text of its own, separate from the entry, so all three blocks are
        // freed.
        free(key);
        free(value);
        free(entry);
    }
}

TEST(EnvStore, SkipsEntriesWithoutEquals) {
    Store store({"A=1", "JUNK", "", "B=2", "Z"});
    ASSERT_NE(store.head, nullptr);
    EXPECT_EQ(keys(store.head), (Strings{"A", "B"}));
    // An absent name gives an empty text rather than null, so the text alone does not tell it from
    // a name set to nothing.
    EXPECT_STREQ(get_value_by_key("JUNK", store.head), "");
    EXPECT_EQ(entries(store.head), (Strings{"A=1", "B=2"}));
}

TEST(EnvStore, EmptyEnvironmentHoldsOnlyTheSentinel) {
    Store store({});
    ASSERT_NE(store.head, nullptr);
    EXPECT_EQ(node_count(store.head), 1);
    EXPECT_EQ((*store.head)->content, nullptr);
    const char *path = get_value_by_key("PATH", store.head);
    EXPECT_STREQ(path, "");
    // The pointers are compared, not the texts: every absent name yields the same address, which
    // must not be freed.
    EXPECT_EQ(get_value_by_key("HOME", store.head), path) << "one static empty text";
    char **strs = env_to_strs(store.head);
    // An empty store still gives a table, holding just its null end; a null table is what a failed
    // allocation gives.
    ASSERT_NE(strs, nullptr);
    EXPECT_EQ(strs[0], nullptr);
    tov_freer_tab(strs);
}

TEST(EnvStore, GivesEntriesBackInStoreOrder) {
    Store store({"X=", "A=b=c", "=v", "PATH=/bin"});
    EXPECT_EQ(entries(store.head), (Strings{"=v", "A=b=c", "PATH=/bin", "X="}));
    EXPECT_STREQ(get_value_by_key("X", store.head), "");
    EXPECT_STREQ(get_value_by_key("", store.head), "v");
    EXPECT_STREQ(get_value_by_key("A", store.head), "b=c");
}

// The chain starts as A=2, A=1, B=x. Lookup and delete both stop at the first match, so the first
// delete uncovers "1" and the second leaves no A at all.
TEST(EnvStore, LaterDuplicateIsFoundFirstAndDeleteRevealsTheEarlier) {
    Store store({"A=1", "B=x", "A=2"});
    EXPECT_EQ(keys(store.head), (Strings{"A", "A", "B"}));
    EXPECT_STREQ(get_value_by_key("A", store.head), "2");
    EXPECT_EQ(delete_by_key("A", store.head), 0);
    EXPECT_STREQ(get_value_by_key("A", store.head), "1");
    EXPECT_EQ(delete_by_key("A", store.head), 0);
    EXPECT_STREQ(get_value_by_key("A", store.head), "");
    EXPECT_EQ(keys(store.head), (Strings{"B"}));
}

// Holds on to the nodes and contents from before the insertions, to show that records stay in
// their nodes while new nodes are linked around them. The new H lands ahead of the old one, so the
// lookup finds "new".
TEST(EnvStore, InsertionLinksANewNodeInPlaceAndMovesNoRecord) {
    Store store({"H=1", "M=2"});
    t_list *h_node = *store.head;
    t_list *m_node = h_node->next;
    t_list *sentinel = m_node->next;
    const void *h_record = h_node->content;
    const void *m_record = m_node->content;
    // Before every record, between two, after every record, and before an
    // equal key.
    for (const char *key : {"A", "K", "P", "H"}) {
        auto *var = static_cast<t_env *>(tov_calloc(1, sizeof(t_env)));
        ASSERT_NE(var, nullptr);
        var->key = heap(key);
        var->value = heap("new");
        add_sort(store.head, var);
    }
    EXPECT_EQ(keys(store.head), (Strings{"A", "H", "H", "K", "M", "P"}));
    EXPECT_EQ(node_count(store.head), 7);
    EXPECT_STREQ(get_value_by_key("H", store.head), "new");
    EXPECT_EQ(h_node->content, h_record);
    EXPECT_EQ(m_node->content, m_record);
    // The end of the chain is now M, P, sentinel, so two steps from M reach the same sentinel node
    // as before.
    EXPECT_EQ(m_node->next->next, sentinel) << "P goes between M and the sentinel";
    EXPECT_EQ(sentinel->content, nullptr);
    EXPECT_EQ(sentinel->next, nullptr);
}

TEST(EnvStore, SetValueReplacesOnlyAnExistingRecord) {
    Store store({"A=1"});
    // On 0 the store owns the value and it is not freed here; on 1, as for B below, it stays with
    // the caller.
    char *value = heap("2");
    EXPECT_EQ(set_value_by_key("A", value, store.head), 0);
    EXPECT_STREQ(get_value_by_key("A", store.head), "2");
    char *stray = heap("3");
    EXPECT_EQ(set_value_by_key("B", stray, store.head), 1);
    free(stray);
    EXPECT_EQ(keys(store.head), (Strings{"A"}));
}

TEST(EnvStore, CreateOnAnExistingKeyReplacesInPlace) {
    Store store({"A=1", "B=2", "C=3"});
    char *key = heap("B");
    // The new value is handed over, but the key text is not needed for a record that exists and
    // remains the caller's to free.
    EXPECT_EQ(create_value_by_key(key, heap("new"), store.head), 0);
    free(key); // an existing record keeps its own key text
    EXPECT_EQ(node_count(store.head), 4);
    EXPECT_EQ(entries(store.head), (Strings{"A=1", "B=new", "C=3"}));
}

TEST(EnvStore, CreateOfANewKeyInsertsItSorted) {
    Store store({"A=1", "C=3"});
    // With a new key both texts become the record's, so neither is freed here, unlike the
    // replacement of an existing key.
    EXPECT_EQ(create_value_by_key(heap("B"), heap("2"), store.head), 0);
    EXPECT_EQ(create_value_by_key(heap("D"), heap(""), store.head), 0);
    EXPECT_EQ(entries(store.head), (Strings{"A=1", "B=2", "C=3", "D="}));
}

// Both texts are copied, which is why string literals and the storage of a std::string can be
// passed.
TEST(EnvStore, CreateDupLeavesTheCallersTexts) {
    Store store({"A=1"});
    const std::string key = "A";
    const std::string value = "two";
    EXPECT_EQ(create_value_by_key_dup(key.c_str(), value.c_str(), store.head), 0);
    EXPECT_EQ(create_value_by_key_dup("N", "", store.head), 0);
    EXPECT_EQ(key, "A");
    EXPECT_EQ(value, "two");
    EXPECT_EQ(entries(store.head), (Strings{"A=two", "N="}));
}

// The result is 0 when a record was taken out and 1 when no key matched; keys are those left in
// the chain.
struct DeleteCase {
    const char *name;
    Strings env;
    const char *key;
    int result;
    Strings keys;
};

TEST(EnvStore, DeleteTakesOutTheFirstMatchingRecord) {
    const DeleteCase cases[] = {
        {"first", {"A=1", "B=2", "C=3"}, "A", 0, {"B", "C"}},
        {"middle", {"A=1", "B=2", "C=3"}, "B", 0, {"A", "C"}},
        {"last", {"A=1", "B=2", "C=3"}, "C", 0, {"A", "B"}},
        {"only", {"A=1"}, "A", 0, {}},
        {"absent", {"A=1", "C=3"}, "B", 1, {"A", "C"}},
        {"prefix is not the key", {"PATH=1"}, "PAT", 1, {"PATH"}},
        {"empty store", {}, "A", 1, {}},
        {"empty key", {"=v", "A=1"}, "", 0, {"A"}},
    };
    for (const DeleteCase &c : cases) {
        SCOPED_TRACE(c.name);
        Store store(c.env);
        EXPECT_EQ(delete_by_key(c.key, store.head), c.result);
        EXPECT_EQ(keys(store.head), c.keys);
        EXPECT_EQ(node_count(store.head), static_cast<int>(c.keys.size()) + 1);
    }
}

TEST(EnvStore, DeletingTheOnlyRecordLeavesTheSentinelFirst) {
    Store store({"A=1"});
    t_list *sentinel = (*store.head)->next;
    EXPECT_EQ(delete_by_key("A", store.head), 0);
    // The head cell stays where it is and its content moves on to the sentinel, so the caller's
    // store.head remains valid and can take new records.
    EXPECT_EQ(*store.head, sentinel);
    EXPECT_EQ(create_value_by_key(heap("B"), heap("2"), store.head), 0);
    EXPECT_EQ(entries(store.head), (Strings{"B=2"}));
}

// The texts a child is started with are made once and given again until the
// store changes; every kind of change makes them anew.
TEST(EnvStore, ChildTextsAreKeptUntilTheStoreChanges) {
    Store store({"B=1", "D=2"});
    // Copies the texts up to the null end; a null table gives an empty list and so fails the
    // comparison.
    auto texts_of = [](char **texts) {
        Strings found;
        for (std::size_t i = 0; texts != nullptr && texts[i] != nullptr; ++i)
            found.push_back(texts[i]);
        return found;
    };
    char **kept = env_texts(store.head);
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(get_value_by_key("B", store.head), "1");
    // The same address means the table was reused and not built again.
    EXPECT_EQ(env_texts(store.head), kept) << "a lookup changes nothing";
    char *stray = heap("x");
    EXPECT_EQ(set_value_by_key("Q", stray, store.head), 1);
    free(stray);
    EXPECT_EQ(env_texts(store.head), kept) << "nor does setting an absent name";
    struct Change {
        const char *name;
        void (*change)(t_list **head);
        Strings texts;
    };
    // The changes run in order on one store, so each expected list builds on the one before: C=3
    // from the first is still there in the last.
    const Change changes[] = {
        {"a new name",
         [](t_list **head) { EXPECT_EQ(create_value_by_key_dup("C", "3", head), 0); },
         {"B=1", "C=3", "D=2"}},
        {"a value set again",
         [](t_list **head) { EXPECT_EQ(create_value_by_key_dup("B", "9", head), 0); },
         {"B=9", "C=3", "D=2"}},
        {"a name unset",
         [](t_list **head) { EXPECT_EQ(delete_by_key("D", head), 0); },
         {"B=9", "C=3"}},
        {"a record added",
         [](t_list **head) {
             auto *var = static_cast<t_env *>(tov_calloc(1, sizeof(t_env)));
             ASSERT_NE(var, nullptr);
             var->key = heap("A");
             var->value = heap("0");
             add_sort(head, var);
         },
         {"A=0", "B=9", "C=3"}},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        c.change(store.head);
        // Texts are compared after a change, since a rebuilt table could be given the old address;
        // the second call then has to return this same table.
        kept = env_texts(store.head);
        EXPECT_EQ(texts_of(kept), c.texts);
        EXPECT_EQ(env_texts(store.head), kept);
    }
    env_texts_release();
}

struct KeyCase {
    const char *key;
    int possible;
};

// A digit is refused only in first place, and so is '@': "a@b" passes, "@a" does not. The empty
// key and '#', even in front, are accepted, while bytes above 127 are refused.
TEST(EnvStore, PossibleKeyAcceptsOnlyNameCharacters) {
    const KeyCase cases[] = {
        {"", 1},    {"PATH", 1}, {"_", 1},        {"_1", 1},  {"a_B9", 1}, {"#x", 1},
        {"a@b", 1}, {"a#", 1},   {"1A", 0},       {"9", 0},   {"@a", 0},   {"A-B", 0},
        {"A B", 0}, {"A=B", 0},  {"\xc3\xa9", 0}, {"a.b", 0}, {"a$", 0},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(possible_key(c.key), c.possible);
    }
}

} // namespace
