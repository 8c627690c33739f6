#pragma once

#include <chrono>
#include <sys/types.h>
#include <thread>
#include <vector>

// Following the processes that a shell under test starts, from /proc.

namespace nautil_test {

struct Process {
    pid_t pid;
    char state; // as /proc/<pid>/stat gives it: R, S, T, Z, ...
};

// The processes whose parent is parent.
std::vector<Process> children_of(pid_t parent);

// Asks ready() every 10 ms until it holds; false once timeout_ms have passed.
template <typename Ready> bool wait_until(Ready ready, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace nautil_test
