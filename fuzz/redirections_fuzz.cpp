// The two redirection stages on any accepted, normalised line whose files
// cannot be opened. No file may be touched: the target works in a directory
// that it removed after entering it, where no name can be looked up, and
// takes every "/" out of the line, so that no operand reaches anywhere else.
// Here-documents come from a stand-in that hands out descriptors and notes
// each delimiter (heredoc_stub.cpp).

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "fuzz/heredoc_stub.hpp"
#include "fuzz_support.hpp"
#include "nautil.hpp"

namespace {

using nautil_fuzz::check;
using nautil_fuzz::split_unquoted;
using nautil_fuzz::unquoted;

struct Stage {
    char op_char;
    int default_fd;
    int (*run)(t_data *, char *);
};

constexpr Stage k_output = {'>', 1, tov_outfile};
constexpr Stage k_input = {'<', 0, tov_infile};

void enter_dead_directory() {
    char dir[] = "/tmp/nautil-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0 || rmdir(dir) != 0)
        std::abort();
}

std::string normalized(const std::string &line) {
    char *out = tov_normalizer(line.c_str());
    check(out != nullptr, "the normaliser gave null", line);
    std::string text = out;
    free(out);
    return text;
}

// What a stage leaves of line: every operator word and the word after it cut
// out, the rest joined by single spaces, a leading space kept unless nothing
// remains.
std::string expected_rest(const std::string &line, char op_char) {
    std::string rest;
    bool after_operator = false;
    for (const std::string &word : split_unquoted(line, ' ')) {
        bool is_operator = word[0] == op_char;
        if (!is_operator && !after_operator)
            rest += (rest.empty() ? "" : " ") + word;
        after_operator = is_operator;
    }
    if (!rest.empty() && line[0] == ' ')
        rest.insert(0, " ");
    return rest;
}

bool is_open(int fd) {
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// Runs one stage on line and checks it; gives the line it leaves, or nothing
// when it refused the line.
bool run_stage(const Stage &stage, const std::string &raw, std::string &line) {
    std::vector<std::string> words = split_unquoted(line, ' ');
    std::vector<std::string> delimiters;
    bool refused = !words.empty() && words.back()[0] == stage.op_char;
    std::string messages; // every file fails: nothing can be looked up here
    bool any_opened = false;
    bool last_is_heredoc = false;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i][0] != stage.op_char)
            continue;
        any_opened = true;
        last_is_heredoc = words[i] == "<<";
        if (last_is_heredoc) {
            delimiters.push_back(words[i + 1]);
            continue;
        }
        std::string path = unquoted(words[i + 1]);
        // "." and ".." open as directories and fail the probe.
        bool directory = path == "." || path == "..";
        messages += "nautil: " + path +
                    (stage.op_char == '<' && !directory ? ": No such file or directory\n"
                                                        : ": Permission denied\n");
    }

    t_data data = {};
    data.exit_code = 7;
    std::string text = line;
    nautil_fuzz_heredocs_reset();
    int fd;
    std::string err;
    {
        nautil_fuzz::ErrCatcher catcher;
        fd = stage.run(&data, text.data());
        err = catcher.text();
    }
    text.resize(std::char_traits<char>::length(text.c_str()));

    if (refused) {
        check(fd == -2, "a line ending with an operator was not refused", raw, line);
        check(data.exit_code == 2, "a refused line did not set the exit code 2", raw, line);
        check(text == line, "a refused line was changed", raw, text);
        check(nautil_fuzz_heredocs_count() == 0, "a refused line read a here-document", raw);
        check(err == "nautil: " + words.back() + ": must be followed by an infile\n",
              "a refused line had another message", raw, err);
        return false;
    }
    check(data.exit_code == 7, "an accepted line changed the exit code", raw, line);
    check(text == expected_rest(line, stage.op_char), "the redirections were cut out wrongly", raw,
          text);
    check(nautil_fuzz_heredocs_delimiters() == delimiters,
          "here-documents were read with other delimiters", raw, line);
    // No file can open here: only a here-document gives a descriptor.
    int expected = !any_opened ? stage.default_fd : last_is_heredoc ? -3 : -1;
    if (expected == -3) {
        check(fd > 2 && fd == nautil_fuzz_heredocs_last(),
              "the last here-document's descriptor was not the result", raw, line);
    } else {
        check(fd == expected, "the stage gave another descriptor", raw, std::to_string(fd));
    }
    // Every descriptor it replaced is closed; the one it gives is the caller's.
    for (int made : nautil_fuzz_heredocs_fds())
        check(made == fd || !is_open(made), "a replaced here-document stayed open", raw, line);
    if (fd > 2)
        close(fd);
    check(err == messages, "the files' messages differ", raw, err);
    line = text;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    enter_dead_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string raw = nautil_fuzz::line_from(data, size);
    for (char &c : raw)
        if (c == '/')
            c = '_';
    t_data state = {};
    int accepted;
    {
        nautil_fuzz::ErrCatcher catcher;
        accepted = tov_syntatic_verif(&state, raw.c_str()) == 0;
    }
    if (!accepted)
        return 0;
    std::string line = normalized(raw);
    // The output stage first, then the input stage on what it left, as the
    // line driver calls them.
    if (run_stage(k_output, raw, line))
        run_stage(k_input, raw, line);
    return 0;
}
