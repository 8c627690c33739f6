/*
 * Finds the built package and reads the notes left beside it, all in one folder fixed at compile
 * time.
 */
#include "package.hpp"

#include <dirent.h>

#include "command.hpp"

namespace nautil_test {

namespace {
const std::string k_package_dir = NAUTIL_PACKAGE_DIR;
} // namespace

std::string package_file(const std::string &suffix) {
    std::string found;
    // A folder that cannot be opened gives the empty result. If several names match, the last one
    // readdir returns wins.
    if (DIR *dir = opendir(k_package_dir.c_str())) {
        while (dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.ends_with(suffix) && !name.starts_with("nautil-dbgsym"))
                found = k_package_dir + "/" + name;
        }
        closedir(dir);
    }
    return found;
}

std::string package_skipped() {
    return read_file(k_package_dir + "/skipped");
}

std::string package_log() {
    return read_file(k_package_dir + "/build.log");
}

} // namespace nautil_test
