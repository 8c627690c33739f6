#include "builtins/builtins.hpp"

int is_space(char c) {
    return c == ' ' || c == '\f' || c == '\v' || c == '\t' || c == '\r' || c == '\n';
}

// An option word is made only of '-' and 'n' (the empty word included); only
// one that holds an 'n' turns the final newline off.
int check_argument(const char *str, int *check) {
    int has_n = 0;
    for (std::size_t i = 0; str[i] != '\0'; ++i) {
        if (str[i] == 'n')
            has_n = 1;
        else if (str[i] != '-')
            return 1;
    }
    if (has_n)
        *check = 1;
    return 0;
}

int echo(int fd, char **strs) {
    int no_newline = 0;
    for (std::size_t i = 0; strs[i] != nullptr; ++i) {
        const char *word = strs[i];
        while (is_space(*word))
            ++word;
        // Once the newline is off, every later word is printed as it stands.
        if (no_newline == 0 && check_argument(word, &no_newline) == 0)
            continue;
        tov_putstr_fd(word, fd);
        if (strs[i + 1] != nullptr)
            tov_putchar_fd(' ', fd);
    }
    if (no_newline == 0)
        tov_putchar_fd('\n', fd);
    return 0;
}
