/*
 * Checks how lists are counted, cleared and deleted node by node, with make_list building the
 * input and record_and_free logging which contents reach the deleter. The log is shared by the
 * tests, so the fixture empties it before each one. Contents are heap ints handed over to the
 * list, and each test ends by clearing what is left of it.
 */
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

#include "heap_probe.hpp"
#include "libtovx/libtovx.hpp"

namespace {

// A deleter that frees the content and records the order it was called in.
std::vector<int> g_deleted;

// The value is logged before the free, since content cannot be read after it.
void record_and_free(void *content) {
    g_deleted.push_back(*static_cast<int *>(content));
    std::free(content);
}

int *number(int value) {
    auto *content = static_cast<int *>(std::malloc(sizeof(int)));
    *content = value;
    return content;
}

// Links nodes holding the given contents, in order; a null stays null.
t_list *make_list(std::vector<int *> contents) {
    // Goes from the last content to the first and puts each node in front, which keeps the given
    // order without a tail pointer.
    t_list *head = nullptr;
    for (auto it = contents.rbegin(); it != contents.rend(); ++it) {
        auto *node = static_cast<t_list *>(tov_calloc(1, sizeof(t_list)));
        node->content = *it;
        node->next = head;
        head = node;
    }
    return head;
}

class ListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_deleted.clear();
    }
};

TEST_F(ListTest, SizeCountsEveryNodeIncludingEmptyOnes) {
    EXPECT_EQ(tov_lstsize(nullptr), 0);
    t_list *list = make_list({number(1), nullptr, number(3)});
    EXPECT_EQ(tov_lstsize(list), 3);
    EXPECT_EQ(tov_lstsize(list->next->next), 1);
    tov_lstclear(&list, record_and_free);
}

TEST_F(ListTest, ClearSkipsTheDeleterForNullContentAndEmptiesTheHead) {
    t_list *list = make_list({number(1), nullptr, number(3), nullptr});
    // The nodes are watched before the clear, while the next links can still be followed.
    std::vector<std::uintptr_t> nodes;
    for (t_list *node = list; node != nullptr; node = node->next)
        nodes.push_back(nautil_test::watch(node));
    tov_lstclear(&list, record_and_free);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(g_deleted, (std::vector<int>{1, 3}));
    for (std::uintptr_t node : nodes)
        EXPECT_FALSE(nautil_test::heap_block_live(node));
}

TEST_F(ListTest, ClearWithoutADeleterLeavesTheListAlone) {
    t_list *list = make_list({number(1)});
    // A null deleter and a null head must both change nothing, so the same head is expected back
    // and the last call can still free the list.
    t_list *head = list;
    tov_lstclear(&list, nullptr);
    EXPECT_EQ(list, head);
    tov_lstclear(nullptr, record_and_free);
    EXPECT_TRUE(g_deleted.empty());
    tov_lstclear(&list, record_and_free);
}

TEST_F(ListTest, DeloneDeletesOnlyThatNode) {
    t_list *list = make_list({number(1), number(2)});
    // second is saved first, because list->next cannot be read once the first node is freed. The
    // call with a null deleter leaves it intact, as the later size of 1 and the recorded 2
    // confirm.
    t_list *second = list->next;
    tov_lstdelone(second, nullptr);
    EXPECT_TRUE(g_deleted.empty());
    tov_lstdelone(nullptr, record_and_free);
    tov_lstdelone(list, record_and_free);
    EXPECT_EQ(g_deleted, (std::vector<int>{1}));
    EXPECT_EQ(tov_lstsize(second), 1);
    tov_lstclear(&second, record_and_free);
    EXPECT_EQ(g_deleted, (std::vector<int>{1, 2}));
}

} // namespace
