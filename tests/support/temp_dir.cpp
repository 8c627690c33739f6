/*
 * Gives a test a private directory on disk and clears it away afterwards. The constructor creates
 * it and stores its resolved path in path_, and the file methods build their paths from that. The
 * destructor passes the same path to a recursive delete that carries on past errors; an empty
 * path_ marks a directory that could not be created.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nautil_test {

namespace {

void remove_tree(const std::string &path) {
    // lstat looks at a symbolic link itself, so a link to a directory is unlinked and the tree it
    // points to stays untouched.
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        unlink(path.c_str());
        return;
    }
    // A test may have taken the permissions away.
    chmod(path.c_str(), 0700);
    if (DIR *dir = opendir(path.c_str())) {
        // The names are gathered first, so that entries are not deleted while the directory is
        // being read and no stream stays open during the recursion.
        std::vector<std::string> names;
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
        for (const std::string &name : names)
            remove_tree(path + "/" + name);
    }
    rmdir(path.c_str());
}

} // namespace

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/nautil-test-XXXXXX";
    // mkdtemp replaces the six X characters inside pattern itself, so from here on pattern holds
    // the name of the real directory.
    if (mkdtemp(pattern.data()) == nullptr)
        return;
    // The shell's prompt shows the real path; tests compare against this one.
    if (char *real = realpath(pattern.c_str(), nullptr)) {
        path_ = real;
        std::free(real);
    } else {
        path_ = pattern;
    }
}

TempDir::~TempDir() {
    // Without this check a failed creation would start the recursive delete on an empty path.
    if (!path_.empty())
        remove_tree(path_);
}

std::string TempDir::file(const std::string &name) const {
    return path_ + "/" + name;
}

void TempDir::write(const std::string &name, const std::string &content, int mode) const {
    std::string path = file(name);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return;
    std::size_t done = 0;
    while (done < content.size()) {
        // The leading :: picks the system call, which the member function write would otherwise
        // hide. A short write moves done forward and the loop sends the rest.
        ssize_t put = ::write(fd, content.data() + done, content.size() - done);
        if (put <= 0)
            break;
        done += static_cast<std::size_t>(put);
    }
    // The mode is meant exactly, whatever the umask says.
    fchmod(fd, static_cast<mode_t>(mode));
    close(fd);
}

std::string TempDir::read(const std::string &name) const {
    std::string bytes;
    int fd = open(file(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return bytes;
}

bool TempDir::exists(const std::string &name) const {
    struct stat info;
    // A dangling symbolic link counts as existing, because lstat does not follow it.
    return lstat(file(name).c_str(), &info) == 0;
}

} // namespace nautil_test
