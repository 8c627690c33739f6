#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "input/take/take.hpp"

// The sources against the input library alone: each case is taken in a
// child of its own, as the sources keep their state for the one input of a
// process, and the child says what it took on a pipe.

namespace {

enum class Kind { file, pipe, stream_socket, packet_socket };

struct Made {
    int read_end;
    int write_end; // -1 for a file, which holds every byte already
};

// The input of a kind; for a file, the chunks are in it from the start.
Made make_input(Kind kind, const std::vector<std::string> &chunks) {
    int ends[2] = {-1, -1};
    switch (kind) {
    case Kind::file: {
        char path[] = "/tmp/nautil-input-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            return {-1, -1};
        unlink(path);
        for (const std::string &chunk : chunks)
            if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                return {-1, -1};
        lseek(fd, 0, SEEK_SET);
        return {fd, -1};
    }
    case Kind::pipe:
        if (pipe(ends) != 0)
            return {-1, -1};
        return {ends[0], ends[1]};
    case Kind::stream_socket:
    case Kind::packet_socket:
        if (socketpair(AF_UNIX, kind == Kind::stream_socket ? SOCK_STREAM : SOCK_SEQPACKET, 0,
                       ends) != 0)
            return {-1, -1};
        return {ends[0], ends[1]};
    }
    return {-1, -1};
}

void noted(int) {}

// In the child: every line taken, each as "[bytes]", then what ended them,
// then with hand_over the bytes still in the input after the first line.
[[noreturn]] void take_all(int fd, int out, bool hand_over, bool interrupted) {
    if (interrupted) {
        // A signal that is not the shell's, every millisecond, without
        // SA_RESTART: reads and waits return EINTR all along.
        struct sigaction act = {};
        act.sa_handler = noted;
        sigaction(SIGALRM, &act, nullptr);
        const itimerval every = {{0, 1000}, {0, 1000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    (void)tov_take_setup(fd, true);
    std::string said;
    t_input_line line = {};
    t_take got = t_take::line;
    while ((got = tov_input_take(&line, true)) == t_take::line) {
        said += "[" + std::string(line.bytes, line.len) + "]";
        tov_line_reset(&line);
        if (hand_over)
            break;
    }
    if (hand_over) {
        tov_take_hand_over();
        said += "rest:";
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                said.append(buffer, static_cast<std::size_t>(n));
    } else {
        said += got == t_take::end ? "end" : "other";
    }
    (void)!write(out, said.data(), said.size());
    _exit(0);
}

struct Case {
    const char *name;
    std::vector<std::string> chunks; // written one at a time, a pause between
    std::string taken;
    bool hand_over = false;
    bool interrupted = false;
};

std::string taken_from(Kind kind, const Case &c) {
    const Made input = make_input(kind, c.chunks);
    int report[2];
    if (input.read_end < 0 || pipe(report) != 0)
        return "no input";
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        if (input.write_end >= 0)
            close(input.write_end);
        take_all(input.read_end, report[1], c.hand_over, c.interrupted);
    }
    close(report[1]);
    close(input.read_end);
    if (input.write_end >= 0) {
        for (const std::string &chunk : c.chunks) {
            usleep(20000);
            (void)!write(input.write_end, chunk.data(), chunk.size());
        }
        close(input.write_end);
    }
    std::string said;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(report[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, static_cast<std::size_t>(n));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? said : "child failed";
}

const std::string k_long(200 * 1024, 'x');

// The cases every kind of input takes alike.
const Case k_cases[] = {
    {"whole lines", {"a\nbb\n"}, "[a][bb]end"},
    {"empty input", {}, "end"},
    {"empty lines", {"\n\n"}, "[][]end"},
    {"an end inside a line", {"a\nb"}, "[a][b]end"},
    {"NUL bytes left out", {std::string("a\0b\n\0\n", 6)}, "[ab][]end"},
    {"a line split over writes", {"ab", "c\nd", "e\n"}, "[abc][de]end"},
    {"a line longer than any buffer", {k_long + "\nz\n"}, "[" + k_long + "][z]end"},
    {"reads interrupted all along", {"ab", "c\n", "d\n"}, "[abc][d]end", false, true},
};

// The bytes after a line stay in the input for whoever reads it next.
const Case k_hand_over = {"the bytes after the first line", {"one\ntwo\n", "three\n"},
                          "[one]rest:two\nthree\n", true};

TEST(Sources, EachKindOfInputGivesItsLinesWhole) {
    const struct {
        const char *name;
        Kind kind;
    } kinds[] = {{"file", Kind::file},
                 {"pipe", Kind::pipe},
                 {"stream socket", Kind::stream_socket},
                 {"packet socket", Kind::packet_socket}};
    for (const auto &kind : kinds) {
        for (const Case &c : k_cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            EXPECT_EQ(taken_from(kind.kind, c), c.taken);
        }
    }
}

TEST(Sources, NoByteAfterALineIsTakenFromAFileAPipeOrAStreamSocket) {
    for (Kind kind : {Kind::file, Kind::pipe, Kind::stream_socket}) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_EQ(taken_from(kind, k_hand_over), k_hand_over.taken);
    }
}

} // namespace
