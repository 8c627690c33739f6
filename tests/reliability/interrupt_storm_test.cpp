#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "launch.hpp"
#include "session.hpp"
#include "support/driver.hpp"
#include "support/spawn.hpp"
#include "support/temp_dir.hpp"

// A storm of interrupts against a shell that reads long lines off a file or
// a pipe. The handler only notes an interrupt; what it asks for comes at a
// safe point, so the shell never deadlocks in its own output. A line that an
// interrupt catches half read is dropped whole: no line runs twice, and none
// runs that the input did not hold. Each line appends its own id, twice, to a
// log; a fragment of a line that ran would leave a malformed entry there or
// a message on standard error.
//
// The pipe gets lines for as long as the storm lasts, then a last few; the
// file holds lines enough for most of the storm, and the storm stops short
// of its last few. Those last lines run once each, whatever the storm hit.

namespace nautil_test {
namespace {

constexpr int k_signals = 100000;
// Between two interrupts, so that the storm lasts a few seconds.
constexpr auto k_spacing = std::chrono::microseconds(40);
// The lines of the file; the pipe gets as many as the storm takes.
constexpr int k_file_lines = 6000;
// Lines that run after the storm.
constexpr int k_calm_lines = 200;
constexpr std::size_t k_padding = 1000;
// Each entry of the log: "idNNNNN idNNNNN\n".
constexpr std::size_t k_entry = 16;

std::string id_of(int n) {
    char id[16];
    std::snprintf(id, sizeof(id), "id%05d", n);
    return id;
}

// The line with id n: long, its id at both ends.
std::string line_of(int n) {
    return "/bin/echo " + id_of(n) + std::string(k_padding, ' ') + id_of(n) + " >> log\n";
}

// The log's ids in the order they ran; -1 for an entry that is not two
// copies of the id of a line that the input held (of lines ids).
std::vector<int> logged_ids(const std::string &log, int lines) {
    std::vector<int> ids;
    std::istringstream in(log);
    for (std::string entry; std::getline(in, entry);) {
        int n = -1;
        if (entry.size() == k_entry - 1 && entry.substr(0, 7) == entry.substr(8) &&
            entry[7] == ' ' && entry.starts_with("id") &&
            entry.find_first_not_of("0123456789", 2) == 7)
            n = std::stoi(entry.substr(2, 5));
        ids.push_back(n >= 0 && n < lines ? n : -1);
    }
    return ids;
}

// The id of the log's last entry; -1 when there is none or it is cut.
int last_logged(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return -1;
    struct stat status = {};
    char entry[k_entry + 1] = {};
    const bool read = fstat(fd, &status) == 0 && status.st_size >= static_cast<off_t>(k_entry) &&
                      pread(fd, entry, k_entry, status.st_size - static_cast<off_t>(k_entry)) ==
                          static_cast<ssize_t>(k_entry);
    close(fd);
    if (!read || entry[0] != 'i' || entry[1] != 'd' || entry[k_entry - 1] != '\n')
        return -1;
    return std::atoi(entry + 2);
}

// Waits a little for the reader of the pipe fd to take all it holds.
void wait_drained(int fd) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    int waiting = 0;
    while (ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
}

struct Storm {
    int sent = 0;            // interrupts sent
    long long storm_ms = 0;  // how long the storm lasted
    int lines = 0;           // lines the input held
    std::vector<int> during; // the log just after the storm
    std::vector<int> all;    // the log at the shell's end
    int status = -1;         // the shell's wait status
    std::string err;
};

// The shell on a file or a pipe of long lines, under a storm of interrupts.
Storm storm_on(Input input) {
    Storm result;
    TempDir dir;
    std::atomic<bool> calm{false};
    std::atomic<int> written{0};
    int in[2] = {-1, -1};
    if (input == Input::file) {
        std::string lines;
        for (int n = 0; n < k_file_lines; ++n)
            lines += line_of(n);
        dir.write("input", lines);
        in[0] = open(dir.file("input").c_str(), O_RDONLY | O_CLOEXEC);
        written = k_file_lines;
    } else if (pipe2(in, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return result;
    }
    const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int err = open(dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (in[0] == -1 || out == -1 || err == -1) {
        ADD_FAILURE() << "no input or output";
        return result;
    }
    CStrings args(shell_command(false));
    CStrings env(with_sanitizer_options(basic_env()));
    const pid_t shell = fork();
    if (shell == 0) {
        dup2(in[0], 0);
        dup2(out, 1);
        dup2(err, 2);
        exec_child(dir.path().c_str(), args.get(), env.get());
    }
    close(in[0]);
    close(out);
    close(err);
    // The pipe's lines, until the storm has passed and the calm lines are
    // written too.
    std::thread writer;
    if (in[1] != -1) {
        const int to_shell = in[1];
        writer = std::thread([to_shell, &calm, &written] {
            int calm_left = k_calm_lines;
            for (int n = 0; calm_left > 0; ++n) {
                if (calm)
                    --calm_left;
                // In two writes, cut at a place that moves along the line;
                // for every other line the second comes once the shell has
                // taken the first (or after a moment): the shell takes part
                // of the line and waits for the rest, where most interrupts
                // find it.
                const std::string line = line_of(n);
                const std::size_t cut = 1 + static_cast<std::size_t>(n) * 7 % (line.size() - 1);
                std::size_t done = 0;
                while (done < line.size()) {
                    if (done == cut && n % 2 == 0)
                        wait_drained(to_shell);
                    const std::size_t end = done < cut ? cut : line.size();
                    const ssize_t put = write(to_shell, line.data() + done, end - done);
                    if (put <= 0)
                        break;
                    done += static_cast<std::size_t>(put);
                }
                if (done < line.size())
                    break;
                written = n + 1;
            }
            close(to_shell);
        });
    }
    const std::string log = dir.file("log");
    // The shell has its handlers once it has run a line.
    const bool started = wait_until([&] { return last_logged(log) >= 0; }, scaled_ms(10000));
    auto next = std::chrono::steady_clock::now();
    const auto start = next;
    bool alive = true;
    while (started && alive && result.sent < k_signals) {
        // The file's last lines are kept out of the storm.
        if (input == Input::file && result.sent % 1000 == 0 &&
            last_logged(log) >= k_file_lines - k_calm_lines)
            break;
        while (std::chrono::steady_clock::now() < next) {
        }
        next += k_spacing;
        alive = kill(shell, SIGINT) == 0;
        ++result.sent;
    }
    result.storm_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    // Every interrupt sent has reached the shell by now: a line that starts
    // after the last entry of the log seen here is not hit.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    calm = true;
    result.during = logged_ids(dir.read("log"), INT_MAX);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(30000));
    while (waitpid(shell, &result.status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "the shell did not end after the storm";
            kill(shell, SIGKILL);
            waitpid(shell, &result.status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (writer.joinable())
        writer.join();
    result.lines = written;
    result.all = logged_ids(dir.read("log"), result.lines);
    result.err = dir.read("stderr");
    return result;
}

void expect_weathered(const Storm &storm, const char *name) {
    std::printf("%s: %d interrupts in %lld ms; %zu lines of %d run\n", name, storm.sent,
                static_cast<long long>(storm.storm_ms), storm.all.size(), storm.lines);
    EXPECT_TRUE(WIFEXITED(storm.status) && WEXITSTATUS(storm.status) == 0)
        << status_of(storm.status);
    EXPECT_EQ(storm.err, "");
    std::set<int> seen;
    int before = -1;
    for (int id : storm.all) {
        if (id == -1) {
            ADD_FAILURE() << "a malformed entry: a line ran in part, or one the input did not hold";
            continue;
        }
        EXPECT_TRUE(seen.insert(id).second) << id_of(id) << " ran twice";
        EXPECT_GT(id, before) << "out of order";
        before = id;
    }
    int last_seen = -1;
    for (int id : storm.during)
        last_seen = id > last_seen ? id : last_seen;
    ASSERT_LT(last_seen + 2, storm.lines) << "no line was left for after the storm";
    int missing = 0;
    for (int n = last_seen + 2; n < storm.lines; ++n)
        missing += seen.count(n) == 1 ? 0 : 1;
    EXPECT_EQ(missing, 0) << "lines after the storm that did not run, after " << id_of(last_seen);
}

TEST(InterruptStorm, OnAPipeOfLongLines) {
    const Storm storm = storm_on(Input::pipe);
    EXPECT_EQ(storm.sent, k_signals);
    expect_weathered(storm, "pipe");
}

// The storm ends early should the shell come near the file's end first.
TEST(InterruptStorm, OnAFileOfLongLines) {
    const Storm storm = storm_on(Input::file);
    EXPECT_GE(storm.sent, k_signals / 4);
    expect_weathered(storm, "file");
}

} // namespace
} // namespace nautil_test
