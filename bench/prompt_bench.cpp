// The first prompt at a terminal: starts each shell on a new pseudo-terminal
// and times it from the fork to its first prompt on the screen, in
// interleaved rounds (nautil, dash, bash, ...), and prints the median of
// each in milliseconds and the ratios.
//
//   bench_prompt [--nautil PATH] [--baseline PATH] [--rounds N]
//
// Each shell gets PATH, HOME (a fresh folder, with no rc file or inputrc),
// TERM=xterm, LANG=C.UTF-8 and PS1='$ '; bash is started with --norc
// --noprofile, so that its time is its own, not that of /etc/bash.bashrc.
// nautil's history file is one of the fresh folder.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Shell {
    std::string label;
    std::vector<std::string> argv;
};

std::string find_in_path(const char *name) {
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

struct Sample {
    double wall_ms; // from the fork to the prompt, -1 when none came
    double cpu_ms;  // the shell's own time on a processor until then
};

// The time the process has spent on a processor, from the scheduler's
// precise count (/proc/PID/schedstat, nanoseconds), or -1.
double cpu_ms_of(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/schedstat";
    FILE *file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return -1;
    unsigned long long ns = 0;
    const bool read = std::fscanf(file, "%llu", &ns) == 1;
    std::fclose(file);
    return read ? static_cast<double>(ns) / 1e6 : -1;
}

// From the fork to "$ " on the terminal, which must come within five
// seconds.
Sample first_prompt(const Shell &shell, const std::string &home) {
    const std::vector<std::string> env_text = {"PATH=/usr/bin:/bin",
                                               "HOME=" + home,
                                               "TERM=xterm",
                                               "LANG=C.UTF-8",
                                               "PS1=$ ",
                                               "NAUTIL_HISTFILE=" + home + "/history"};
    std::vector<char *> argv;
    for (const std::string &word : shell.argv)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &entry : env_text)
        envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = 80;
    int master = -1;
    const auto begin = Clock::now();
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        std::perror("bench_prompt: forkpty");
        std::exit(2);
    }
    if (pid == 0) {
        if (chdir(home.c_str()) != 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    std::string seen;
    Sample sample = {-1, -1};
    const auto deadline = begin + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        struct pollfd ready = {master, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find("$ ") != std::string::npos) {
            sample.wall_ms =
                std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
            sample.cpu_ms = cpu_ms_of(pid);
            break;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string nautil = "build/nautil";
    std::string baseline;
    int rounds = 200;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--nautil" && i + 1 < argc)
            nautil = argv[++i];
        else if (arg == "--baseline" && i + 1 < argc)
            baseline = argv[++i];
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr,
                         "usage: bench_prompt [--nautil PATH] [--baseline PATH] [--rounds N]\n");
            return 2;
        }
    }
    char *real = realpath(nautil.c_str(), nullptr);
    if (real == nullptr) {
        std::fprintf(stderr, "bench_prompt: no nautil at %s\n", nautil.c_str());
        return 2;
    }
    std::vector<Shell> shells = {{"nautil", {real}}};
    std::free(real);
    if (!baseline.empty())
        shells.push_back({"baseline", {baseline}});
    const std::string dash = find_in_path("dash");
    const std::string bash = find_in_path("bash");
    if (dash.empty() || bash.empty()) {
        std::fprintf(stderr, "bench_prompt: dash and bash must be in PATH\n");
        return 2;
    }
    shells.push_back({"dash", {dash}});
    shells.push_back({"bash", {bash, "--norc", "--noprofile"}});

    char home_template[] = "/tmp/nautil-prompt-XXXXXX";
    if (mkdtemp(home_template) == nullptr) {
        std::perror("bench_prompt: mkdtemp");
        return 2;
    }
    const std::string home = home_template;
    std::vector<std::vector<double>> wall(shells.size());
    std::vector<std::vector<double>> cpu(shells.size());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t s = 0; s < shells.size(); ++s) {
            const Sample sample = first_prompt(shells[s], home);
            if (sample.wall_ms < 0) {
                std::fprintf(stderr, "bench_prompt: %s showed no prompt\n",
                             shells[s].label.c_str());
                return 1;
            }
            wall[s].push_back(sample.wall_ms);
            cpu[s].push_back(sample.cpu_ms);
        }
    std::printf("First prompt at a terminal, median of %d interleaved rounds, ms: the wall time "
                "from the fork, and the shell's own processor time until then\n\n"
                "| shell | wall ms | cpu ms | nautil/shell, wall | nautil/shell, cpu |\n"
                "|---|---:|---:|---:|---:|\n",
                rounds);
    for (std::size_t s = 0; s < shells.size(); ++s)
        std::printf("| %s | %.3f | %.3f | %.2f | %.2f |\n", shells[s].label.c_str(),
                    median(wall[s]), median(cpu[s]), median(wall[0]) / median(wall[s]),
                    median(cpu[0]) / median(cpu[s]));
    const std::string history = home + "/history";
    unlink(history.c_str());
    rmdir(home.c_str());
    return 0;
}
