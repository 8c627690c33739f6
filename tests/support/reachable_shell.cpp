/*
 * Copies the built shell into a temporary folder opened to other users, and ends with either a
 * path or a reason set.
 */
#include "support/reachable_shell.hpp"

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace nautil_test {

namespace {

// The first folder of path, from the root down, that others may not search;
// empty when there is none.
std::string closed_folder(const std::string &path) {
    // Only folders above the last component are tested: "/tmp/a/b" checks "/tmp", then "/tmp/a".
    // The constructor opens the last one itself with chmod.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        struct stat info;
        // A folder that stat cannot examine counts as closed.
        if (stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
            return folder;
    }
    return "";
}

} // namespace

ReachableShell::ReachableShell() {
    if (place_.path().empty()) {
        reason_ = "no temporary folder could be made";
        return;
    }
    if (const std::string closed = closed_folder(place_.path()); !closed.empty()) {
        reason_ = "the temporary folder " + closed + " is closed to other users";
        return;
    }
    std::ifstream built(NAUTIL_BINARY, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(built), {}};
    // A binary that could not be opened also reads as empty.
    if (bytes.empty() || chmod(place_.path().c_str(), 0755) != 0) {
        reason_ = "the shell could not be copied from " NAUTIL_BINARY;
        return;
    }
    place_.write("nautil", bytes, 0755);
    // Reading back catches a short write; only sizes are compared.
    if (place_.read("nautil").size() != bytes.size()) {
        reason_ = "the copy of the shell could not be written in " + place_.path();
        return;
    }
    // Set last, so every early return leaves it empty.
    path_ = place_.file("nautil");
}

} // namespace nautil_test
