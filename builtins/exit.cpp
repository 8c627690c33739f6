#include <iterator>

#include "builtins/builtins.hpp"
#include "builtins/message.hpp"
#include "utils/utils.hpp"

namespace {

constexpr int k_status_not_numeric = 2;
constexpr int k_status_too_many = -1;

// The message in one write.
int error(int err, const char *reason, const char *problem, int fd) {
    const char *const message[] = {"nautil: exit ", problem == nullptr ? "" : problem,
                                   problem == nullptr ? "" : ": ", reason, "\n"};
    tov_say(fd, message, std::size(message));
    return err;
}

// tov_atoi_check takes a text without a digit, such as the empty one, for a
// number; exit does not.
bool has_digit(const char *text) {
    for (; *text != '\0'; ++text)
        if (tov_isdigit(*text))
            return true;
    return false;
}

} // namespace

// The status is given unreduced (256 stays 256), so the -1 of too many
// arguments looks the same as the status of "exit -1".
int tov_exit(char **args, int fd) {
    if (args[0] == nullptr)
        return 0;
    if (tov_atoi_check(args[0]) == 0 || !has_digit(args[0]))
        return error(k_status_not_numeric, "numeric argument required", args[0], fd);
    if (args[1] != nullptr)
        return error(k_status_too_many, "too many arguments", nullptr, fd);
    return tov_atoi(args[0]);
}
