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

namespace nautil_test {

// One line of exactly size bytes before its newline, "/bin/echo w0 w1 w2 ...
// > /dev/null", the word w0 lengthened to fill it. With quoted set, the
// words take turns as w4, "w5", 'w6' and $HOME, so that the checks pass over
// quoted stretches, the expansion finds a reference in every fourth word and
// the quote removal has quotes to take out of half of them. The benchmarks
// time both.
inline std::string echo_line(std::size_t size, bool quoted) {
    const std::string tail = " > /dev/null";
    std::string line = "/bin/echo";
    for (unsigned i = 0;; ++i) {
        const std::string n = std::to_string(i);
        std::string word = " w" + n;
        if (quoted && i % 4 == 1)
            word = " \"w" + n + "\"";
        else if (quoted && i % 4 == 2)
            word = " 'w" + n + "'";
        else if (quoted && i % 4 == 3)
            word = " $HOME";
        if (line.size() + word.size() + tail.size() > size)
            break;
        line += word;
    }
    const std::size_t w0_end = std::string("/bin/echo w0").size();
    line.insert(w0_end, size - line.size() - tail.size(), 'x');
    return line + tail;
}

} // namespace nautil_test
