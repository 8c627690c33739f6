#include <gtest/gtest.h>

#include <dirent.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "command.hpp"
#include "docs_text.hpp"

// The set-up that README.md shows, the package list it comes from, and the
// map of the sources in ARCHITECTURE.md, held against the tree.
namespace nautil_test {
namespace {

const std::string k_source_dir = NAUTIL_SOURCE_DIR;

using Packages = std::map<std::string, std::string>; // package -> step

Packages listed_packages() {
    Packages packages;
    std::istringstream list(read_file(k_source_dir + "/.ci/packages"));
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream words(line);
        std::string name;
        std::string step;
        if (!(words >> name) || name[0] == '#')
            continue;
        words >> step;
        packages[name] = step;
    }
    return packages;
}

// The packages of each "apt-get install ... # step: ..." line of README.md.
Packages readme_packages() {
    Packages packages;
    std::istringstream readme(read_file(k_source_dir + "/README.md"));
    std::string line;
    const std::string install = "apt-get install -y --no-install-recommends ";
    while (std::getline(readme, line)) {
        const std::size_t at = line.find(install);
        const std::size_t comment = line.find("# ");
        if (at == std::string::npos || comment == std::string::npos)
            continue;
        const std::string step = line.substr(comment + 2, line.find(':', comment) - comment - 2);
        std::istringstream words(line.substr(at + install.size(), comment - at - install.size()));
        for (std::string name; words >> name;)
            packages[name] = step;
    }
    return packages;
}

TEST(Setup, ReadmeInstallsExactlyThePackageListByStep) {
    const Packages listed = listed_packages();
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(readme_packages(), listed);
    const std::set<std::string> steps = {"run", "test", "ci"};
    for (const auto &[name, step] : listed) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(steps.contains(step)) << step;
        // A compiler version in a name breaks on the next Debian release.
        EXPECT_FALSE(std::regex_search(name, std::regex("-[0-9]+(-|$)"))) << "versioned";
    }
    for (const char *needed : {"libreadline-dev", "libgtest-dev", "lintian", "valgrind"})
        EXPECT_TRUE(listed.contains(needed)) << needed;
}

// A minimal Debian has no make, git or sudo: README.md brings the first two
// with one command before anything else, and neither it nor .ci/setup tells
// anyone to use sudo. It gives no count of tests, which would go stale.
TEST(Setup, ReadmeBringsMakeAndGitFirstWithoutSudo) {
    const std::string readme = read_file(k_source_dir + "/README.md");
    const std::string first =
        "    apt-get update && apt-get install -y --no-install-recommends make git";
    const std::size_t bootstrap = readme.find("\n" + first);
    ASSERT_NE(bootstrap, std::string::npos);
    EXPECT_LT(bootstrap, readme.find("make run"));
    std::istringstream lines(readme);
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        const bool command = line.starts_with("    ") || line.find("`su -c") != std::string::npos;
        EXPECT_FALSE(command && line.find("sudo") != std::string::npos);
        EXPECT_FALSE(std::regex_search(line, std::regex("[0-9]+ passed")));
    }
    EXPECT_EQ(read_file(k_source_dir + "/.ci/setup").find("sudo"), std::string::npos);
    EXPECT_NE(read_file(k_source_dir + "/.ci/setup").find("su -c '"), std::string::npos);
}

bool exists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Every file and folder that ARCHITECTURE.md names is in the tree, and every
// source of the shell's stages at the root is on the map.
TEST(Setup, ArchitectureMapsTheTreeAsItIs) {
    const std::string map = read_file(k_source_dir + "/ARCHITECTURE.md");
    ASSERT_FALSE(map.empty());
    const std::regex named("`([A-Za-z0-9_./]+(\\.cpp|\\.hpp|/))`");
    std::set<std::string> names;
    for (std::sregex_iterator it(map.begin(), map.end(), named), end; it != end; ++it)
        names.insert((*it)[1]);
    ASSERT_GT(names.size(), 20u);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(exists(k_source_dir + "/" + name));
    }
    DIR *root = opendir(k_source_dir.c_str());
    ASSERT_NE(root, nullptr);
    while (dirent *entry = readdir(root)) {
        const std::string name = entry->d_name;
        if (name.ends_with(".cpp") || name.ends_with(".hpp")) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(names.contains(name)) << "not on the map";
        }
    }
    closedir(root);
    EXPECT_NE(read_file(k_source_dir + "/README.md").find("(ARCHITECTURE.md)"), std::string::npos);
}

// The README's differences and the manual page's BUGS name each thing a bash
// user misses.
TEST(Setup, DifferencesFromOtherShellsAreInReadmeAndManualPage) {
    const std::string readme = readme_text();
    const std::size_t from = readme.find("## Differences from other shells");
    ASSERT_NE(from, std::string::npos);
    const std::string differences = readme.substr(from, readme.find("\n## ", from + 1) - from);
    ASSERT_FALSE(find_program("groff").empty()) << "groff is not installed (groff-base)";
    CommandResult page = render_manual_page();
    ASSERT_EQ(page.status, 0) << page.err;
    const std::string rendered = collapse_spaces(page.out);
    const std::size_t bugs = rendered.find("BUGS ");
    ASSERT_NE(bugs, std::string::npos);
    const std::string bugs_text = rendered.substr(bugs, rendered.find("SEE ALSO", bugs) - bugs);
    const struct {
        const char *readme;
        const char *page;
    } rows[] = {
        {"No `~` expansion", "no ~ expansion"},
        {"No globbing", "no globbing"},
        {"No `;`, `&&`, `||`, `&` or subshells", "no ;, &&, ||, & or subshell"},
        {"No backslash escapes", "no backslash escapes"},
        {"Six builtin commands and no more", "six builtin commands and no more"},
        {"`type` or `exec`", "type or exec"},
        {"No joining of lines at a backslash", "no joining of lines at a backslash"},
        {"No default `PATH`", "no default PATH"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.readme);
        EXPECT_NE(differences.find(row.readme), std::string::npos) << differences;
        EXPECT_NE(bugs_text.find(row.page), std::string::npos) << bugs_text;
    }
}

} // namespace
} // namespace nautil_test
