#include <atomic>
#include <cstring>
#include <sys/mman.h>

#include "input/display/wide/parts.hpp"

// The templates kept, one for each prompt and length, none ever evicted but
// by a prompt that takes the place of an older one or by a full store.
//
// They are kept in memory shared with the children the shell forks after it
// has mapped it, so that what the here-document reader learns, the shell and
// the readers after it know too. The reader and the shell never show a line
// at the same time: each entry is written whole first and then published
// with one store of its offset, so that a reader that dies on the way leaves
// nothing half made behind, only bytes of the store that nothing points to.

namespace {

constexpr std::size_t k_prompts = 8;
// Address space only: a page is taken when a template is first written to it.
constexpr std::size_t k_store_size = std::size_t{64} * 1024 * 1024;
constexpr std::size_t k_align = 8;

struct t_head {
    std::uint32_t used; // bytes of the store taken, this head included
    std::uint32_t turn; // the prompt slot to take next
    // The offset of each slot's prompt text (0: the slot is free), and of
    // the template of each length after it (0: none).
    std::uint32_t prompt[k_prompts];
    std::uint32_t entry[k_prompts][k_wide_longest + 1];
    t_wide_known seen[k_prompts][k_wide_longest + 1];
};

// A kept template: its runs, then its bytes.
struct t_entry {
    std::uint32_t size;
    std::uint32_t count;
};

struct t_store {
    t_head *head;     // nullptr until a line needs it
    bool failed;      // no store could be mapped: templates are not kept
    std::size_t slot; // the slot of the prompt last asked for
};

t_store g_store = {};

constexpr std::size_t k_head_size = (sizeof(t_head) + k_align - 1) / k_align * k_align;

[[nodiscard]] std::uint32_t load(const std::uint32_t &cell) {
    return std::atomic_ref<const std::uint32_t>(cell).load(std::memory_order_acquire);
}

void publish(std::uint32_t &cell, std::uint32_t value) {
    std::atomic_ref<std::uint32_t>(cell).store(value, std::memory_order_release);
}

[[nodiscard]] t_head *head() {
    if (g_store.head != nullptr || g_store.failed)
        return g_store.head;
    void *mapped = mmap(nullptr, k_store_size, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) {
        g_store.failed = true;
        return nullptr;
    }
    g_store.head = static_cast<t_head *>(mapped);
    g_store.head->used = k_head_size;
    return g_store.head;
}

[[nodiscard]] char *at(std::uint32_t offset) {
    return reinterpret_cast<char *>(g_store.head) + offset;
}

// The offset of n bytes of the store, or 0 when it is full: it is then
// emptied for the lines to come. Every prompt is let go of before the
// space is, so a reader that stops half way leaves no slot that points at
// space to be written again.
[[nodiscard]] std::uint32_t reserve(std::size_t n) {
    t_head *store = g_store.head;
    const std::size_t rounded = (n + k_align - 1) / k_align * k_align;
    if (rounded <= k_store_size - store->used) {
        const std::uint32_t offset = store->used;
        store->used = static_cast<std::uint32_t>(offset + rounded);
        return offset;
    }
    for (std::uint32_t &prompt : store->prompt)
        publish(prompt, 0);
    store->used = k_head_size;
    return 0;
}

// The slot that holds prompt, or k_prompts.
[[nodiscard]] std::size_t slot_of(const char *prompt) {
    t_head *store = g_store.head;
    for (std::size_t k = 0; k < k_prompts; ++k) {
        const std::size_t slot = (g_store.slot + k) % k_prompts;
        const std::uint32_t offset = load(store->prompt[slot]);
        if (offset != 0 && std::strcmp(at(offset), prompt) == 0) {
            g_store.slot = slot;
            return slot;
        }
    }
    return k_prompts;
}

// The slot of prompt, taken from the oldest prompt when it has none;
// k_prompts when the store has no room for it.
[[nodiscard]] std::size_t slot_for(const char *prompt) {
    std::size_t slot = slot_of(prompt);
    if (slot < k_prompts)
        return slot;
    t_head *store = g_store.head;
    slot = store->turn % k_prompts;
    publish(store->prompt[slot], 0);
    std::memset(store->entry[slot], 0, sizeof(store->entry[slot]));
    std::memset(store->seen[slot], 0, sizeof(store->seen[slot]));
    const std::size_t len = std::strlen(prompt);
    const std::uint32_t offset = reserve(len + 1);
    if (offset == 0)
        return k_prompts;
    std::memcpy(at(offset), prompt, len + 1);
    store->turn = static_cast<std::uint32_t>(slot + 1);
    publish(store->prompt[slot], offset);
    g_store.slot = slot;
    return slot;
}

void found_at(std::uint32_t offset, t_wide_template *found) {
    const auto *entry = reinterpret_cast<const t_entry *>(at(offset));
    auto *runs = reinterpret_cast<t_wide_run *>(at(offset + sizeof(t_entry)));
    *found = {reinterpret_cast<char *>(runs + entry->count), entry->size, runs, entry->count};
}

} // namespace

t_wide_known tov_wide_find(const char *prompt, std::size_t len, t_wide_template *found) {
    if (len > k_wide_longest || head() == nullptr)
        return t_wide_known::refused;
    const std::size_t slot = slot_of(prompt);
    if (slot == k_prompts)
        return t_wide_known::never;
    const std::uint32_t offset = load(g_store.head->entry[slot][len]);
    if (offset != 0) {
        found_at(offset, found);
        return t_wide_known::kept;
    }
    return g_store.head->seen[slot][len];
}

void tov_wide_note(const char *prompt, std::size_t len, t_wide_known known) {
    if (len > k_wide_longest || head() == nullptr)
        return;
    const std::size_t slot = slot_for(prompt);
    if (slot < k_prompts)
        g_store.head->seen[slot][len] = known;
}

bool tov_wide_keep(const char *prompt, std::size_t len, const t_wide_template *made,
                   t_wide_template *kept) {
    if (len > k_wide_longest || head() == nullptr)
        return false;
    const std::size_t slot = slot_for(prompt);
    if (slot == k_prompts)
        return false;
    const std::size_t runs = sizeof(t_wide_run) * made->count;
    const std::uint32_t offset = reserve(sizeof(t_entry) + runs + made->size);
    // A full store was emptied, the prompt's slot with it.
    if (offset == 0)
        return false;
    auto *entry = reinterpret_cast<t_entry *>(at(offset));
    *entry = {static_cast<std::uint32_t>(made->size), static_cast<std::uint32_t>(made->count)};
    std::memcpy(at(offset + sizeof(t_entry)), made->runs, runs);
    std::memcpy(at(offset + sizeof(t_entry) + runs), made->bytes, made->size);
    publish(g_store.head->entry[slot][len], offset);
    found_at(offset, kept);
    return true;
}

void tov_wide_setup(void) {
    (void)head();
}

void tov_wide_store_end(void) {
    if (g_store.head != nullptr)
        (void)munmap(g_store.head, k_store_size);
    g_store = t_store{};
}
