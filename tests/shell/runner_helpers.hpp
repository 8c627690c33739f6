#pragma once

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/driver.hpp"

// Running lines through the built shell, and reading descriptor listings that
// programs of those lines print.
namespace runner_test {

const std::string k_print_status = "/usr/bin/printf '%s\\n' $?";

// use_wrapper false: started directly even when NAUTIL_TEST_WRAPPER is set,
// for tests that need the environment exactly as given (valgrind edits it).
inline nautil_test::Result run(const std::vector<std::string> &lines,
                               const std::vector<std::string> &env = nautil_test::basic_env(),
                               const std::string &cwd = "", bool use_wrapper = true) {
    nautil_test::Run request;
    request.use_wrapper = use_wrapper;
    for (const std::string &line : lines)
        request.input += line + "\n";
    request.env = env;
    request.cwd = cwd;
    return nautil_test::run_shell(request);
}

// Starts the shell through a wrapper of the test's own (a script that ends
// with exec "$@"), in place of whatever NAUTIL_TEST_WRAPPER held.
class WrapperOverride {
  public:
    explicit WrapperOverride(const std::string &wrapper) {
        if (const char *old = std::getenv("NAUTIL_TEST_WRAPPER")) {
            had_ = true;
            saved_ = old;
        }
        setenv("NAUTIL_TEST_WRAPPER", wrapper.c_str(), 1);
    }
    ~WrapperOverride() {
        if (had_)
            setenv("NAUTIL_TEST_WRAPPER", saved_.c_str(), 1);
        else
            unsetenv("NAUTIL_TEST_WRAPPER");
    }
    WrapperOverride(const WrapperOverride &) = delete;
    WrapperOverride &operator=(const WrapperOverride &) = delete;

  private:
    bool had_ = false;
    std::string saved_;
};

struct Descriptor {
    int fd;
    std::string target;
};

// The listings that "ls -l /proc/.../fd/" printed into out, one per "total"
// line. The descriptor a listing program opens on the directory it reads
// points at /proc/<its pid>/fd and is left out, whatever its number: it is
// the lister's own, not one it was given.
inline std::vector<std::vector<Descriptor>> fd_listings(const std::string &out) {
    std::vector<std::vector<Descriptor>> listings;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("total", 0) == 0) {
            listings.emplace_back();
            continue;
        }
        const std::size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos || listings.empty())
            continue;
        const std::size_t name = line.rfind(' ', arrow - 1) + 1;
        const std::string target = line.substr(arrow + 4);
        const bool own_directory = target.rfind("/proc/", 0) == 0 && target.size() > 9 &&
                                   target.compare(target.size() - 3, 3, "/fd") == 0 &&
                                   target.find_first_not_of("0123456789", 6) == target.size() - 3;
        if (!own_directory)
            listings.back().push_back({std::stoi(line.substr(name, arrow - name)), target});
    }
    return listings;
}

inline std::set<int> numbers(const std::vector<Descriptor> &listing) {
    std::set<int> fds;
    for (const Descriptor &d : listing)
        fds.insert(d.fd);
    return fds;
}

} // namespace runner_test
