#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// What the fuzz targets share: the line a fuzz input stands for, a quote
// state and word splitting of their own (so that the shell's are checked
// against something they do not share), and a catcher for what the stages
// write on standard error.

namespace nautil_fuzz {

// A fuzz input as the text of one line: a C string ends at its first NUL.
inline std::string line_from(const std::uint8_t *data, std::size_t size) {
    std::string line(reinterpret_cast<const char *>(data), size);
    std::size_t nul = line.find('\0');
    if (nul != std::string::npos)
        line.resize(nul);
    return line;
}

// The quote state after reading c in state q: 0 outside quotes, 1 inside
// single quotes, 2 inside double quotes.
inline int quote_after(int q, char c) {
    if (c == '\'' && q != 2)
        return q == 1 ? 0 : 1;
    if (c == '"' && q != 1)
        return q == 2 ? 0 : 2;
    return q;
}

// The quote state of every position of text and of its end: states[i] is the
// state reached after reading positions 0 to i - 1.
inline std::vector<int> quote_states(const std::string &text) {
    std::vector<int> states(text.size() + 1, 0);
    for (std::size_t i = 0; i < text.size(); ++i)
        states[i + 1] = quote_after(states[i], text[i]);
    return states;
}

// The non-empty pieces of text between separators sep that stand outside
// quotes.
inline std::vector<std::string> split_unquoted(const std::string &text, char sep) {
    std::vector<int> q = quote_states(text);
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == sep && q[i] == 0) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += text[i];
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// word with its matched quote pairs removed; a quote never closed stays.
inline std::string unquoted(const std::string &word) {
    std::string out;
    std::size_t open_at = std::string::npos;
    char open = 0;
    for (char c : word) {
        if (open == 0 && (c == '\'' || c == '"')) {
            open = c;
            open_at = out.size();
            out += c;
        } else if (open != 0 && c == open) {
            out.erase(open_at, 1);
            open = 0;
        } else {
            out += c;
        }
    }
    return out;
}

inline bool is_operator(char c) {
    return c == '|' || c == '<' || c == '>';
}

// The standard error the fuzzer started with, kept apart so that reports
// reach it while the stages' own standard error is being caught.
inline int original_stderr() {
    static int fd = [] {
        int copy = fcntl(2, F_DUPFD_CLOEXEC, 100);
        __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<std::intptr_t>(copy)));
        return copy;
    }();
    return fd;
}

[[noreturn]] inline void fail(const char *what, const std::string &line, const std::string &got) {
    dprintf(original_stderr(), "invariant broken: %s\n  line: [%s]\n  got:  [%s]\n", what,
            line.c_str(), got.c_str());
    std::abort();
}

inline void check(bool holds, const char *what, const std::string &line,
                  const std::string &got = "") {
    if (!holds)
        fail(what, line, got);
}

// Standard error goes into an in-memory file while an object lives, so the
// fuzzer's own output stays readable and the stages' messages can be read.
class ErrCatcher {
  public:
    ErrCatcher() {
        original_stderr();
        static int sink = memfd_create("nautil-fuzz-stderr", MFD_CLOEXEC);
        sink_ = sink;
        saved_ = dup(2);
        if (ftruncate(sink_, 0) != 0 || lseek(sink_, 0, SEEK_SET) != 0)
            std::abort();
        dup2(sink_, 2);
    }
    ~ErrCatcher() {
        restore();
    }
    ErrCatcher(const ErrCatcher &) = delete;
    ErrCatcher &operator=(const ErrCatcher &) = delete;

    // What was written so far; standard error is back in place afterwards.
    std::string text() {
        restore();
        std::string bytes;
        char buffer[4096];
        ssize_t got;
        lseek(sink_, 0, SEEK_SET);
        while ((got = read(sink_, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(got));
        return bytes;
    }

  private:
    void restore() {
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
    }
    int sink_ = -1;
    int saved_ = -1;
};

} // namespace nautil_fuzz
