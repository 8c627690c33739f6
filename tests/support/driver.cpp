#include "support/driver.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "support/program.hpp"
#include "support/spawn.hpp"

namespace nautil_test {

namespace {

constexpr char k_heredoc_prompt[] = "> ";
// Readline falls back to 80 columns when it is not at a terminal, and keeps
// the last one free on a terminal without automatic margins, as it takes a
// missing one to be: a prompt and line of 78 columns or more are echoed
// scrolled.
constexpr std::size_t k_echo_columns = 78;
constexpr std::size_t k_tab_stop = 8;
// How much of the end of a scrolled line must show in its echo.
constexpr std::size_t k_scrolled_tail = 16;

// The delimiters of the here-documents that a line starts, as the shell takes
// them: the word after each unquoted "<<", quotes kept. A line with an
// unclosed quote or a run of three angle brackets is refused before any
// here-document is read, and starts none.
std::vector<std::string> heredoc_delimiters(const std::string &line) {
    std::vector<std::string> found;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        if (c != '<' && c != '>')
            continue;
        std::size_t run = i;
        while (run < line.size() && line[run] == c)
            ++run;
        if (run - i >= 3)
            return {};
        bool is_heredoc = c == '<' && run - i == 2;
        i = run;
        while (i < line.size() && line[i] == ' ')
            ++i;
        std::string word;
        char word_quote = 0;
        for (; i < line.size(); ++i) {
            char w = line[i];
            if (word_quote == 0 && (w == ' ' || w == '|' || w == '<' || w == '>'))
                break;
            if (word_quote == 0 && (w == '\'' || w == '"'))
                word_quote = w;
            else if (w == word_quote)
                word_quote = 0;
            word += w;
        }
        if (word_quote != 0)
            return {};
        if (is_heredoc && !word.empty())
            found.push_back(word);
        --i;
    }
    if (quote != 0)
        return {};
    return found;
}

// How Readline shows line after prompt: a tab as the spaces up to the next
// tab stop, counted from the start of the prompt; another control byte as
// "^" and the letter it is Ctrl of, DEL as "^?"; every other byte, 8-bit
// ones included, as it is, one column each as the C locale counts them.
// A NUL byte is not shown: the shell drops it from the line.
std::string shown_line(const std::string &prompt, const std::string &line) {
    std::string shown;
    std::size_t column = prompt.size();
    for (char c : line) {
        if (c == '\0')
            continue;
        if (c == '\t') {
            std::size_t spaces = k_tab_stop - column % k_tab_stop;
            shown.append(spaces, ' ');
            column += spaces;
        } else if ((c > 0 && c < ' ') || c == '\x7f') {
            shown += '^';
            shown += c == '\x7f' ? '?' : static_cast<char>(c + '@');
            column += 2;
        } else {
            shown += c;
            ++column;
        }
    }
    return shown;
}

// The end (just past its "\n") of the echo of line that starts at at with
// prompt, if there is one.
std::optional<std::size_t> echo_end_at(const std::string &out, std::size_t at,
                                       const std::string &prompt, const std::string &line) {
    if (out.compare(at, prompt.size(), prompt) != 0)
        return std::nullopt;
    std::size_t text = at + prompt.size();
    std::size_t newline = out.find('\n', text);
    if (newline == std::string::npos)
        return std::nullopt;
    std::string_view shown(out.data() + text, newline - text);
    const std::string expected = shown_line(prompt, line);
    if (shown == expected)
        return newline + 1;
    // Scrolled: Readline redraws the visible part after a carriage return,
    // "<" and the end of the line, possibly more than once as it reads. When
    // the redrawn part is shorter than what it covers, spaces clear the rest
    // and as many backspaces go back over them.
    if (prompt.size() + expected.size() >= k_echo_columns &&
        shown.find('\r') != std::string_view::npos) {
        std::size_t back = 0;
        while (back < shown.size() && shown[shown.size() - 1 - back] == '\b')
            ++back;
        std::string_view visible = shown.substr(0, shown.size() - back);
        if (back > 0 && visible.size() >= back &&
            visible.substr(visible.size() - back).find_first_not_of(' ') == std::string_view::npos)
            visible.remove_suffix(back);
        std::size_t tail = std::min(expected.size(), k_scrolled_tail);
        if (visible.ends_with(std::string_view(expected).substr(expected.size() - tail)))
            return newline + 1;
    }
    return std::nullopt;
}

struct Echo {
    std::size_t start;
    std::size_t end;
};

// The first echo of line with prompt at or after from.
std::optional<Echo> find_echo(const std::string &out, std::size_t from, const std::string &prompt,
                              const std::string &line) {
    if (prompt.empty())
        return std::nullopt;
    for (std::size_t at = out.find(prompt, from); at != std::string::npos;
         at = out.find(prompt, at + 1)) {
        if (auto end = echo_end_at(out, at, prompt, line))
            return Echo{at, *end};
    }
    return std::nullopt;
}

std::string strip_prompt_tail(std::string text, const std::string &prompt) {
    if (!prompt.empty() && text.ends_with(prompt))
        text.resize(text.size() - prompt.size());
    return text;
}

} // namespace

std::string Result::output() const {
    std::string all;
    for (const std::string &piece : outputs)
        all += piece;
    return all;
}

std::vector<std::string> basic_env() {
    return {"PATH=/usr/bin:/bin"};
}

int timeout_scale() {
    return wrapper_active(true) ? 4 : 1;
}

std::string prompt_for(const std::string &cwd) {
    std::string dir;
    if (cwd.empty()) {
        char buffer[PATH_MAX];
        if (getcwd(buffer, sizeof buffer) != nullptr)
            dir = buffer;
    } else if (char *real = realpath(cwd.c_str(), nullptr)) {
        dir = real;
        std::free(real);
    } else {
        dir = cwd;
    }
    return dir + "$ ";
}

std::vector<std::string> input_lines(const std::string &input) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t newline = input.find('\n', start);
        if (newline == std::string::npos) {
            lines.push_back(input.substr(start));
            break;
        }
        lines.push_back(input.substr(start, newline - start));
        start = newline + 1;
    }
    return lines;
}

std::vector<std::string> split_outputs(const std::string &out, const std::string &prompt,
                                       const std::vector<std::string> &lines) {
    return split_outputs(out, std::vector<std::string>(lines.size() + 1, prompt), lines);
}

std::vector<std::string> split_outputs(const std::string &out,
                                       const std::vector<std::string> &prompts,
                                       const std::vector<std::string> &lines) {
    std::vector<std::string> outputs(lines.size());
    if (lines.empty())
        return outputs;
    const std::string heredoc_prompt = k_heredoc_prompt;
    std::deque<std::string> pending; // delimiters of the here-documents still being read
    std::string leading;             // anything the shell wrote before the first echo
    std::size_t pos = 0;
    std::size_t done = 0; // lines whose echo was found
    for (; done < lines.size(); ++done) {
        const std::string &line = lines[done];
        // A here-document reader prompts straight after the echo before it:
        // the shell writes nothing while it waits for the reader.
        std::optional<Echo> body;
        if (auto end = echo_end_at(out, pos, heredoc_prompt, line))
            body = Echo{pos, *end};
        std::optional<Echo> command = find_echo(out, pos, prompts[done], line);
        std::optional<Echo> echo;
        bool is_body = body && (!pending.empty() || !command);
        if (is_body)
            echo = body;
        else
            echo = command;
        if (!echo)
            break;
        std::string between = out.substr(pos, echo->start - pos);
        if (done == 0)
            leading = between;
        else
            outputs[done - 1] = between;
        pos = echo->end;
        if (is_body) {
            if (!pending.empty() && line == pending.front())
                pending.pop_front();
        } else {
            pending.clear();
            for (const std::string &stop : heredoc_delimiters(line))
                pending.push_back(stop);
        }
    }
    std::string rest = strip_prompt_tail(out.substr(pos), prompts[lines.size()]);
    // Input that ends inside a here-document leaves the prompt of each reader
    // that met the end of input.
    if (done == lines.size())
        for (std::size_t n = pending.size(); n > 0 && rest.starts_with(heredoc_prompt); --n)
            rest.erase(0, heredoc_prompt.size());
    std::size_t last = done == 0 ? 0 : done - 1;
    outputs[last] += rest;
    outputs[0].insert(0, leading);
    return outputs;
}

Result run_shell(const Run &run) {
    Program program;
    program.argv = shell_command(run.use_wrapper);
    program.env = run.env;
    program.cwd = run.cwd;
    program.timeout_ms = run.timeout_ms * (run.use_wrapper ? timeout_scale() : 1);
    Result result;
    static_cast<Finished &>(result) = run_fed(program, run.input, run.feed);
    const std::vector<std::string> lines = input_lines(run.input);
    std::vector<std::string> prompts(lines.size() + 1, prompt_for(run.cwd));
    for (std::size_t i = 0; i < run.dirs.size() && i < prompts.size(); ++i)
        prompts[i] = prompt_for(run.dirs[i]);
    result.outputs = split_outputs(result.out, prompts, lines);
    return result;
}

Result run_lines(const std::vector<std::string> &lines, const std::string &cwd) {
    Run run;
    for (const std::string &line : lines)
        run.input += line + "\n";
    run.env = basic_env();
    run.cwd = cwd;
    return run_shell(run);
}

namespace {

// Descriptors above 2 in a /proc listing, sorted; {-1} when the listing
// cannot be read. In this process's own listing, the descriptor that reads
// it is left out.
std::vector<int> listed_descriptors(const std::string &listing, bool own_listing) {
    std::vector<int> fds;
    DIR *dir = opendir(listing.c_str());
    if (dir == nullptr)
        return {-1};
    const int own = dirfd(dir);
    while (dirent *entry = readdir(dir)) {
        char *end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0')
            continue;
        if (fd > 2 && !(own_listing && fd == own))
            fds.push_back(static_cast<int>(fd));
    }
    closedir(dir);
    std::sort(fds.begin(), fds.end());
    return fds;
}

} // namespace

std::vector<int> open_descriptors() {
    std::vector<int> fds = listed_descriptors("/proc/self/fd", true);
    if (fds == std::vector<int>{-1})
        return {};
    return fds;
}

std::vector<int> descriptors_of(pid_t pid) {
    return listed_descriptors("/proc/" + std::to_string(pid) + "/fd", false);
}

} // namespace nautil_test
