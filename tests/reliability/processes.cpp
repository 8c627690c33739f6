#include "processes.hpp"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace nautil_test {

std::vector<Process> children_of(pid_t parent) {
    std::vector<Process> found;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (dirent *entry = readdir(proc)) {
        char *end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0')
            continue;
        // A process may end while it is read; its file then reads as nothing.
        std::string text;
        int fd =
            open(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buffer[1024];
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got > 0)
                text.assign(buffer, static_cast<std::size_t>(got));
            close(fd);
        }
        // pid (name) state ppid ...; the name may hold anything, up to the last ")".
        std::size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 1));
        char state = 0;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent)
            found.push_back({static_cast<pid_t>(pid), state});
    }
    closedir(proc);
    return found;
}

} // namespace nautil_test
