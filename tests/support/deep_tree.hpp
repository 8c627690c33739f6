#pragma once

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace nautil_test {

// A chain of folders under root whose full path is longer than a path the
// system takes (PATH_MAX, 4096 bytes): root/NAME/NAME/..., made one step at a
// time from the folder above and taken away the same way when it goes, since
// no call takes its whole path. The test's own directory is left as it was.
class DeepTree {
  public:
    static constexpr std::size_t k_name_size = 200;
    static constexpr int k_depth = 22; // 22 * 201 bytes: past 4096 from any root

    explicit DeepTree(std::string root) : root_(std::move(root)) {
        const int saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        made_ = saved >= 0 && chdir(root_.c_str()) == 0;
        for (int i = 0; made_ && i < k_depth; ++i)
            made_ = mkdir(name().c_str(), 0755) == 0 && chdir(name().c_str()) == 0;
        back(saved);
    }
    ~DeepTree() {
        const int saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int depth = k_depth; depth > 0; --depth) {
            if (chdir(root_.c_str()) != 0)
                break;
            for (int i = 1; i < depth; ++i)
                (void)chdir(name().c_str());
            (void)rmdir(name().c_str());
        }
        back(saved);
    }
    DeepTree(const DeepTree &) = delete;
    DeepTree &operator=(const DeepTree &) = delete;

    bool made() const {
        return made_;
    }
    // The name of each folder of the chain.
    static std::string name() {
        return std::string(k_name_size, 'd');
    }

  private:
    static void back(int saved) {
        if (saved < 0)
            return;
        (void)fchdir(saved);
        close(saved);
    }
    std::string root_;
    bool made_ = false;
};

} // namespace nautil_test
