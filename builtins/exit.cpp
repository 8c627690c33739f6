#include "builtins/builtins.hpp"
#include "utils/utils.hpp"

namespace {

constexpr int k_status_not_numeric = 2;
constexpr int k_status_too_many = -1;

int error(int err, const char *reason, const char *problem, int fd) {
    tov_dprintf(fd, "nautil: exit ");
    if (problem != nullptr)
        tov_dprintf(fd, "%s: ", problem);
    tov_dprintf(fd, "%s\n", reason);
    return err;
}

} // namespace

// The status is given unreduced (256 stays 256), so the -1 of too many
// arguments looks the same as the status of "exit -1".
int tov_exit(char **args, int fd) {
    if (args[0] == nullptr)
        return 0;
    if (tov_atoi_check(args[0]) == 0)
        return error(k_status_not_numeric, "numeric argument required", args[0], fd);
    if (args[1] != nullptr)
        return error(k_status_too_many, "too many arguments", nullptr, fd);
    return tov_atoi(args[0]);
}
