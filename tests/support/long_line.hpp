#pragma once

#include <cstddef>
#include <string>

namespace nautil_test {

// A line of the given size that the checks accept, full of quoted stretches,
// operators and runs of spaces, as a pasted script might be, so that every
// step of the front end has work all along it. The front-end timing test and
// bench/frontend_bench.cpp both measure over it.
inline std::string long_line(std::size_t size) {
    const std::string chunk = "cat  'a|b  c' \"d >e\"<in|grep -v x>>out |  wc -l   ";
    std::string line;
    while (line.size() + chunk.size() <= size)
        line += chunk;
    line.append(size - line.size(), 'x');
    return line;
}

} // namespace nautil_test
