/*
 * Checks the memory routines against fixed byte patterns, with untouched bytes around each filled
 * range to reveal a write outside it, and checks that allocation refuses a product that overflows
 * and clears the block it hands out.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "libtovx/libtovx.hpp"

namespace {

TEST(Memset, FillsExactlyNBytesWithTheLowByte) {
    unsigned char bytes[8];
    std::memset(bytes, 0x11, sizeof bytes);
    // 0x141 is cut to its low byte 0x41 and fills indexes 1 to 5, while indexes 0, 6 and 7 keep
    // 0x11.
    EXPECT_EQ(tov_memset(bytes + 1, 0x141, 5), bytes + 1);
    const unsigned char expected[8] = {0x11, 0x41, 0x41, 0x41, 0x41, 0x41, 0x11, 0x11};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
    // A length of zero still returns the pointer but writes nothing.
    EXPECT_EQ(tov_memset(bytes, 0x22, 0), bytes);
    EXPECT_EQ(bytes[0], 0x11);
}

TEST(Bzero, ClearsOnlyTheGivenRange) {
    unsigned char bytes[6];
    std::memset(bytes, 0xaa, sizeof bytes);
    tov_bzero(bytes + 1, 4);
    const unsigned char expected[6] = {0xaa, 0, 0, 0, 0, 0xaa};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
}

TEST(Calloc, ProductThatOverflowsGivesNull) {
    struct Row {
        const char *name;
        std::size_t nmemb;
        std::size_t size;
    };
    // Each product wraps to something small that malloc would happily give.
    const Row rows[] = {
        {"wraps to zero", SIZE_MAX / 2 + 1, 2},
        {"wraps to one", SIZE_MAX, SIZE_MAX},
        {"pointer table", SIZE_MAX / sizeof(char *) + 2, sizeof(char *)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // With 8-byte sizes and pointers the last row asks for (2^61 + 1) * 8 bytes, which wraps
        // to 8, so the overflow must be found before the product is used.
        void *block = tov_calloc(row.nmemb, row.size);
        EXPECT_EQ(block, nullptr);
        std::free(block);
    }
}

TEST(Calloc, BlockIsZeroFilled) {
    // A block of the same size just freed and dirtied is what malloc is most
    // likely to hand out again.
    constexpr std::size_t k_size = 200;
    auto *dirty = static_cast<unsigned char *>(std::malloc(k_size));
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xaa, k_size);
    std::free(dirty);
    // 50 elements of 4 bytes make the same 200 bytes as the block just freed.
    auto *block = static_cast<unsigned char *>(tov_calloc(k_size / 4, 4));
    ASSERT_NE(block, nullptr);
    for (std::size_t i = 0; i < k_size; ++i)
        ASSERT_EQ(block[i], 0) << "byte " << i;
    std::free(block);
}

} // namespace
