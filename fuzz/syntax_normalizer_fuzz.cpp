// The syntax checks and the normaliser on any line. The checks are compared
// with a plain reading of their rules, messages included; an accepted line's
// normalised form is checked for its shape, for keeping everything but the
// unquoted spaces, and for being accepted and normalised to itself again.

#include <cstdlib>
#include <string>

#include "fuzz_support.hpp"
#include "nautil.hpp"
#include "utils/utils.hpp"

namespace {

using nautil_fuzz::check;
using nautil_fuzz::quote_states;

const std::string k_quote_message = "nautil: Quote is not closed\n";
const std::string k_pipe_message =
    "nautil: Pipe must be followed and preced by a command or redirection\n";

// What the checks write for line: "" when they accept it, the message of the
// first check that refuses it, or "refused" for a blank line, which is refused
// without a message.
std::string expected_verdict(const std::string &line) {
    std::vector<int> q = quote_states(line);
    if (q.back() != 0)
        return k_quote_message;
    if (line.find_first_not_of(' ') == std::string::npos)
        return "refused";
    // A command or a redirection between the start or a "|" and the next "|",
    // and after the last one; quoted stretches count as a command.
    bool seen = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ' && q[i] == 0)
            continue;
        if (line[i] == '|' && q[i] == 0) {
            if (!seen)
                return k_pipe_message;
            seen = false;
        } else {
            seen = true;
        }
    }
    if (!seen)
        return k_pipe_message;
    for (std::size_t i = 0; i < line.size();) {
        char c = line[i];
        if (q[i] != 0 || !nautil_fuzz::is_operator(c)) {
            ++i;
            continue;
        }
        std::size_t run = 0;
        while (i + run < line.size() && line[i + run] == c)
            ++run;
        if (run > (c == '|' ? 1u : 2u))
            return std::string("nautil: too many ") + c + " in a row\n";
        i += run;
    }
    return "";
}

// The verdict of the shell's checks, in the same terms.
std::string verdict(const std::string &line, int *exit_code) {
    t_data data = {};
    data.exit_code = 7;
    int refused;
    std::string written;
    {
        nautil_fuzz::ErrCatcher err;
        refused = tov_syntatic_verif(&data, line.c_str());
        written = err.text();
    }
    *exit_code = data.exit_code;
    if (refused == 0) {
        check(written.empty(), "an accepted line had a message", line, written);
        check(data.exit_code == 7, "an accepted line changed the exit code", line);
        return "";
    }
    check(refused == 1, "a refusal other than 1", line);
    check(data.exit_code == 2, "a refused line did not set the exit code 2", line);
    return written.empty() ? "refused" : written;
}

std::string without_free_spaces(const std::string &text) {
    std::vector<int> q = quote_states(text);
    std::string kept;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != ' ' || q[i] != 0)
            kept += text[i];
    return kept;
}

void check_shape(const std::string &line, const std::string &out) {
    std::vector<int> q = quote_states(out);
    check(q.back() == 0, "the normalised line ends inside quotes", line, out);
    check(!out.empty() && out.back() != ' ', "the normalised line ends with a space", line, out);
    check((out[0] == ' ') == (line[0] == ' '),
          "a leading space was not kept as one space, or one was added", line, out);
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        check(!(out[i] == ' ' && out[i + 1] == ' ' && q[i] == 0), "two unquoted spaces in a row",
              line, out);
    for (std::size_t i = 0; i < out.size();) {
        if (q[i] != 0 || !nautil_fuzz::is_operator(out[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < out.size() && out[end] == out[i])
            ++end;
        check(i == 0 || out[i - 1] == ' ', "an operator run without a space before it", line, out);
        check(end == out.size() || out[end] == ' ', "an operator run without a space after it",
              line, out);
        i = end;
    }
    check(without_free_spaces(out) == without_free_spaces(line),
          "the normaliser changed more than unquoted spaces", line, out);
}

std::string normalized(const std::string &line) {
    char *out = tov_normalizer(line.c_str());
    check(out != nullptr, "the normaliser gave null without an allocation failure", line);
    std::string text = out;
    free(out);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string line = nautil_fuzz::line_from(data, size);
    int exit_code = 0;
    std::string got = verdict(line, &exit_code);
    check(got == expected_verdict(line), "the checks decided otherwise than their rules", line,
          got);
    check(tov_empty_verif(line.c_str()) == (line.find_first_not_of(' ') == std::string::npos),
          "tov_empty_verif disagrees on blankness", line);
    // The quote state at the end of the line, and in its middle, as the
    // shell's own routine reads it.
    std::vector<int> q = quote_states(line);
    for (std::size_t at : {line.size(), line.size() / 2})
        check(tov_is_in_quote(line.c_str(), at) == q[at], "tov_is_in_quote disagrees", line,
              std::to_string(at));
    if (!got.empty())
        return 0;
    std::string out = normalized(line);
    check_shape(line, out);
    check(verdict(out, &exit_code).empty(), "the normalised line is refused", line, out);
    check(normalized(out) == out, "normalising a normalised line changed it", line, out);
    return 0;
}
