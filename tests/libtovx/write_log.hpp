#pragma once

#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs body(fd) with fd one end of a SOCK_SEQPACKET pair and gives back what
// arrived, one entry per write call: the socket keeps write boundaries, so the
// entries count the writes. A reader thread drains the other end meanwhile,
// so a body that writes many single bytes never fills the socket buffer.
namespace nautil_test {

template <typename Body> std::vector<std::string> log_writes(Body body) {
    std::vector<std::string> writes;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        writes.push_back("<socketpair failed>");
        return writes;
    }
    std::thread reader([&writes, in = ends[1]] {
        // Room for the longest write a socket takes whole.
        std::vector<char> buffer(std::size_t{1} << 18);
        ssize_t got;
        while ((got = recv(in, buffer.data(), buffer.size(), 0)) > 0)
            writes.emplace_back(buffer.data(), static_cast<std::size_t>(got));
    });
    body(ends[0]);
    shutdown(ends[0], SHUT_WR);
    reader.join();
    close(ends[0]);
    close(ends[1]);
    return writes;
}

} // namespace nautil_test
