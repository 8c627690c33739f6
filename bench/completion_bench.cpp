// Tab completion of a command's name over a large PATH: starts nautil on a
// pseudo-terminal with a PATH of three directories holding 3,000 executable
// files in all, types the start of a name that one of them has, or that
// all have, and times the Tab key to the completed name on the screen, or
// to the bell. Each round starts
// a new shell, so every time is a first Tab; prints the median and the
// worst, in milliseconds.
//
//   bench_completion [--nautil PATH] [--rounds N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int k_dirs = 3;
constexpr int k_per_dir = 1000;

std::string make_path(const std::string &root) {
    std::string path;
    for (int d = 0; d < k_dirs; ++d) {
        const std::string dir = root + "/bin" + std::to_string(d);
        mkdir(dir.c_str(), 0755);
        for (int i = 0; i < k_per_dir; ++i) {
            const std::string file = dir + "/prog" + std::to_string(d) + "_" + std::to_string(i);
            const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
            if (fd >= 0)
                close(fd);
        }
        path += (d > 0 ? ":" : "") + dir;
        // The one name that the first case completes, in the last directory.
        if (d == k_dirs - 1) {
            const int fd = open((dir + "/zz_only_one").c_str(), O_WRONLY | O_CREAT, 0755);
            if (fd >= 0)
                close(fd);
        }
    }
    return path;
}

// Reads from fd until text has come after skip bytes, or the timeout.
bool read_until(int fd, std::string &seen, std::size_t skip, const std::string &text, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (seen.find(text, skip) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// One first Tab, in milliseconds; negative when the name did not come.
double one_round(const std::string &nautil, const std::string &root, const std::string &path,
                 const std::string &typed, const std::string &shown) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(root.c_str()) != 0)
            _exit(126);
        const std::string env_path = "PATH=" + path;
        const std::string inputrc = "INPUTRC=" + root + "/none";
        char *env[] = {const_cast<char *>(env_path.c_str()), const_cast<char *>("TERM=xterm"),
                       const_cast<char *>(inputrc.c_str()), nullptr};
        char *argv[] = {const_cast<char *>(nautil.c_str()), nullptr};
        execve(argv[0], argv, env);
        _exit(127);
    }
    std::string seen;
    double ms = -1;
    if (read_until(master, seen, 0, "$ ", 5000)) {
        if (write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size()) &&
            read_until(master, seen, 0, typed, 5000)) {
            const std::size_t skip = seen.size();
            const auto start = Clock::now();
            if (write(master, "\t", 1) == 1 && read_until(master, seen, skip, shown, 5000))
                ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    return ms;
}

} // namespace

int main(int argc, char **argv) {
    std::string nautil = "build/nautil";
    int rounds = 21;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--nautil") == 0)
            nautil = argv[i + 1];
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    // The shell starts in the work directory.
    char *absolute = realpath(nautil.c_str(), nullptr);
    if (absolute == nullptr) {
        std::fprintf(stderr, "%s: no such program\n", nautil.c_str());
        return 1;
    }
    nautil = absolute;
    free(absolute);
    char root_template[] = "/tmp/nautil-complete-XXXXXX";
    const char *tmp = mkdtemp(root_template);
    if (tmp == nullptr)
        return 1;
    const std::string root = tmp;
    const std::string path = make_path(root);
    // One name matched, and every name matched (Readline rings the bell).
    const struct {
        const char *name;
        std::string typed;
        std::string shown;
    } cases[] = {{"one match", "zz_o", "nly_one "}, {"3,000 matches", "pro", "\a"}};
    for (const auto &c : cases) {
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r) {
            const double ms = one_round(nautil, root, path, c.typed, c.shown);
            if (ms < 0) {
                std::fprintf(stderr, "%s, round %d: the name did not come\n", c.name, r);
                return 1;
            }
            times.push_back(ms);
        }
        std::sort(times.begin(), times.end());
        std::printf(
            "first Tab over %d executables, %s: median %.2f ms, worst %.2f ms (%d rounds)\n",
            k_dirs * k_per_dir, c.name, times[times.size() / 2], times.back(), rounds);
    }
    const std::string clean = "rm -rf '" + root + "'";
    return std::system(clean.c_str()) == 0 ? 0 : 1;
}
