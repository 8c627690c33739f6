#pragma once

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace nautil_test {

// Every byte read from fd until its end.
inline std::string read_to_end(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
}

// Runs body with descriptor fd sent into a pipe and gives back every byte
// written to fd meanwhile. The pipe is drained after body returns, so body
// must write less than a pipe holds (64 KiB); tests write far less.
template <typename Body> std::string capture_fd(int fd, Body body) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return "<pipe failed>";
    fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    int saved = dup(fd);
    dup2(ends[1], fd);
    close(ends[1]);
    body();
    dup2(saved, fd);
    close(saved);
    std::string bytes = read_to_end(ends[0]);
    close(ends[0]);
    return bytes;
}

// Runs body with the write end of a pipe as its descriptor and gives back
// what it wrote there; the same limit holds.
template <typename Body> std::string written_to_pipe(Body body) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return "<pipe failed>";
    body(ends[1]);
    close(ends[1]);
    std::string bytes = read_to_end(ends[0]);
    close(ends[0]);
    return bytes;
}

} // namespace nautil_test
