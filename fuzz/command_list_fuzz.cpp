// The command list of any accepted, normalised line, with expansion: the
// commands and their words are compared with a plain reading of the rules
// (cut at unquoted "|", then at unquoted spaces, then expand every reference
// not in single quotes, then remove the quote pairs), with the descriptors of
// the first and the last command.

#include <cstdlib>
#include <string>

#include "fuzz_support.hpp"
#include "nautil.hpp"
#include "utils/utils.hpp"

namespace {

using nautil_fuzz::check;
using nautil_fuzz::split_unquoted;
using nautil_fuzz::unquoted;

// Values with spaces, quotes and "$" in them, which must neither split a
// word nor be expanded again.
char k_home[] = "HOME=/home/u";
char k_a[] = "A=x";
char k_b[] = "B=y";
char k_d[] = "D=$HOME";
char k_sp[] = "SP=a  b";
char k_sq[] = "Q='q";
char k_dq[] = "DQ=\"";
char k_empty[] = "E=";
char k_quoted_key[] = "K'=key with a quote";
char *k_env[] = {k_home, k_a, k_b, k_d, k_sp, k_sq, k_dq, k_empty, k_quoted_key, nullptr};

std::string value_of(const std::string &key, const std::string &exit_code) {
    if (key.empty())
        return "$";
    if (key == "?")
        return exit_code;
    for (char **entry = k_env; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::size_t equal = text.find('=');
        if (text.compare(0, equal, key) == 0 && equal == key.size())
            return text.substr(equal + 1);
    }
    return "";
}

// The key of the reference at word[i], a "$".
std::string key_at(const std::string &word, std::size_t i) {
    char next = i + 1 < word.size() ? word[i + 1] : '\0';
    if (next == '$')
        return "$";
    if (next == ' ' || next == '\0')
        return "";
    if (next == '?')
        return "?";
    std::size_t end = i + 1;
    while (end < word.size() && word[end] != '$' && word[end] != ' ' && word[end] != '"')
        ++end;
    return word.substr(i + 1, end - i - 1);
}

// Expansion as its rules read: the quote state is taken afresh on the word as
// it stands, values already in.
std::string expanded(std::string word, const std::string &exit_code) {
    std::size_t i = 0;
    while (i < word.size()) {
        while (i < word.size() && nautil_fuzz::quote_states(word)[i] == 1)
            ++i;
        while (i < word.size() && word[i] == '$') {
            std::string key = key_at(word, i);
            std::string value = value_of(key, exit_code);
            word.replace(i, 1 + key.size(), value);
            i += value.size();
        }
        if (i < word.size())
            ++i;
    }
    return word;
}

std::string normalized(const std::string &line) {
    char *out = tov_normalizer(line.c_str());
    check(out != nullptr, "the normaliser gave null", line);
    std::string text = out;
    free(out);
    return text;
}

t_list **store() {
    static t_list **env = init_env(k_env);
    if (env == nullptr)
        std::abort();
    return env;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The first byte, when there is one, is the exit code that $? gives.
    int exit_code = size > 0 ? data[0] : 0;
    std::string raw = nautil_fuzz::line_from(size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
    t_data state = {};
    state.env = store();
    int accepted;
    {
        nautil_fuzz::ErrCatcher catcher;
        accepted = tov_syntatic_verif(&state, raw.c_str()) == 0;
    }
    if (!accepted)
        return 0;
    std::string line = normalized(raw);
    state.exit_code = exit_code;
    check(tov_gen_exit_code_var(&state) == 0, "no exit-code text", line);
    check(std::to_string(exit_code) == state.exit_code_str, "wrong exit-code text", line,
          state.exit_code_str);

    t_list **cmds = tov_parse_cmds(&state, line.c_str(), 5, 6);
    check(cmds != nullptr, "no command list without an allocation failure", line);
    std::vector<std::string> segments = split_unquoted(line, '|');
    std::size_t words_expected = 0;
    std::size_t words_found = 0;
    std::size_t index = 0;
    for (t_list *node = *cmds; node != nullptr; node = node->next, ++index) {
        check(index < segments.size(), "more commands than segments", line);
        const auto *cmd = static_cast<const t_cmd *>(node->content);
        check(cmd->fd_in == (index == 0 ? 5 : -1), "wrong input descriptor", line);
        check(cmd->fd_out == (node->next == nullptr ? 6 : -1), "wrong output descriptor", line);
        std::vector<std::string> words = split_unquoted(segments[index], ' ');
        words_expected += words.size();
        check(cmd->args != nullptr, "a command without a word table", line);
        std::size_t n = 0;
        for (; cmd->args[n] != nullptr; ++n) {
            check(n < words.size(), "more words than the segment holds", line, cmd->args[n]);
            std::string want = unquoted(expanded(words[n], state.exit_code_str));
            check(want == cmd->args[n], "a word expanded or unquoted wrongly", line,
                  std::string(cmd->args[n]) + "] want [" + want);
        }
        words_found += n;
        check(cmd->executable == (n == 0 ? nullptr : cmd->args[0]),
              "the command name is not the first word", line);
    }
    check(index == segments.size(), "fewer commands than segments", line);
    check(index == tov_seglen_quoted(line.c_str(), '|'), "tov_seglen_quoted miscounts", line);
    check(words_found == words_expected, "the word count differs from the unquoted words", line);
    tov_lstclear(cmds, tov_cmddel);
    free(cmds);
    free(state.exit_code_str);
    return 0;
}
