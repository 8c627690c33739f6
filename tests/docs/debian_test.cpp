#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "command.hpp"
#include "support/temp_dir.hpp"

// The source package in debian/, read as dpkg-source and debhelper read it,
// and the switch that takes -Werror out of its build. The package itself is
// built and checked in tests/maintainer.
namespace nautil_test {
namespace {

const std::string k_source_dir = NAUTIL_SOURCE_DIR;

using Paragraph = std::map<std::string, std::string>; // field -> value, lines joined

// The paragraphs of a deb822 file such as debian/control.
std::vector<Paragraph> paragraphs(const std::string &path) {
    std::vector<Paragraph> found(1);
    std::istringstream lines(read_file(path));
    std::string field;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            if (!found.back().empty())
                found.emplace_back();
        } else if (line[0] == ' ' && !field.empty()) {
            found.back()[field] += "\n" + line;
        } else if (const std::size_t colon = line.find(':'); colon != std::string::npos) {
            field = line.substr(0, colon);
            found.back()[field] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
    }
    if (found.back().empty())
        found.pop_back();
    return found;
}

// The source paragraph and the one binary package, with what debhelper 13
// and Debian 12's policy want, and no address that nautil does not have.
TEST(SourcePackage, ControlDeclaresTheBuildAndAVersionedDepends) {
    const std::vector<Paragraph> control = paragraphs(k_source_dir + "/debian/control");
    ASSERT_EQ(control.size(), 2u);
    const Paragraph &source = control[0];
    const Paragraph &binary = control[1];
    EXPECT_EQ(source.at("Source"), "nautil");
    EXPECT_EQ(source.at("Standards-Version"), "4.6.2");
    EXPECT_EQ(source.at("Rules-Requires-Root"), "no");
    for (const char *absent : {"Homepage", "Vcs-Git", "Vcs-Browser"})
        EXPECT_FALSE(source.contains(absent)) << absent;
    const std::string build_depends = source.at("Build-Depends");
    // What the product and the tests the package build runs need.
    for (const char *needed :
         {"debhelper-compat (= 13)", "cmake (>= 3.25)", "pkg-config", "libreadline-dev",
          "libgtest-dev <!nocheck>", "googletest <!nocheck>", "groff-base <!nocheck>"})
        EXPECT_NE(build_depends.find(needed), std::string::npos) << needed;
    EXPECT_EQ(binary.at("Package"), "nautil");
    EXPECT_EQ(binary.at("Architecture"), "any");
    EXPECT_EQ(binary.at("Depends"), "${shlibs:Depends}, ${misc:Depends}, ${readline:Depends}");
}

// The program loads Readline with dlopen, so dpkg-shlibdeps cannot see it:
// debian/rules fills the substitution from the libreadline-dev built with,
// and the build stops rather than leave the version empty.
TEST(SourcePackage, RulesDependOnTheReadlineBuiltWith) {
    const std::string rules = read_file(k_source_dir + "/debian/rules");
    for (const char *said :
         {"READLINE_VERSION := $(shell dpkg-query -W -f='$${source:Upstream-Version}' "
          "libreadline-dev)",
          "\ttest -n \"$(READLINE_VERSION)\"\n",
          "dh_gencontrol -- -Vreadline:Depends=\"libreadline8 (>= $(READLINE_VERSION))\""})
        EXPECT_NE(rules.find(said), std::string::npos) << said;
}

// A native package: its version is the project's, with no Debian revision,
// and debian/README.source says why there is no watch file.
TEST(SourcePackage, IsNativeAtTheProjectsVersion) {
    EXPECT_EQ(read_file(k_source_dir + "/debian/source/format"), "3.0 (native)\n");
    const std::string changelog = read_file(k_source_dir + "/debian/changelog");
    EXPECT_TRUE(changelog.starts_with("nautil (" NAUTIL_VERSION ") ")) << changelog;
    EXPECT_EQ(read_file(k_source_dir + "/debian/watch"), "");
    EXPECT_NE(read_file(k_source_dir + "/debian/README.source").find("no debian/watch"),
              std::string::npos);
}

// debian/rules builds with dh's CMake build system, without -Werror, and
// runs the suite but for the maintainer's checks; postinst and postrm name
// both of the program's paths.
TEST(SourcePackage, RulesAndScriptsSayWhatThePackageNeeds) {
    const std::string rules = read_file(k_source_dir + "/debian/rules");
    for (const char *said : {"dh $@ --buildsystem=cmake", "-DNAUTIL_WERROR=OFF",
                             "dh_auto_test -- ARGS+=\"-LE maintainer\"", "hardening=+all"})
        EXPECT_NE(rules.find(said), std::string::npos) << said;
    EXPECT_NE(
        read_file(k_source_dir + "/debian/postinst").find("add-shell /bin/nautil /usr/bin/nautil"),
        std::string::npos);
    EXPECT_NE(
        read_file(k_source_dir + "/debian/postrm").find("remove-shell /bin/nautil /usr/bin/nautil"),
        std::string::npos);
}

// The compile commands of a build configured with NAUTIL_WERROR as given.
std::string compile_commands(const TempDir &dir, const char *werror) {
    CommandResult configured = run_command(
        {NAUTIL_CMAKE_COMMAND, "-S", k_source_dir, "-B", dir.path(), "-G", NAUTIL_GENERATOR,
         std::string("-DNAUTIL_WERROR=") + werror, "-DNAUTIL_TESTS=OFF", "-DNAUTIL_BENCH=OFF",
         "-DCMAKE_BUILD_TYPE=None", "-DCMAKE_CXX_COMPILER=" NAUTIL_CXX_COMPILER});
    EXPECT_EQ(configured.status, 0) << configured.out << configured.err;
    return dir.read("compile_commands.json");
}

// Warnings are errors unless the build says otherwise, as the package's
// does; the warnings themselves stay.
TEST(SourcePackage, NautilWerrorOffKeepsTheWarningsAsWarnings) {
    TempDir plain;
    const std::string strict = compile_commands(plain, "ON");
    EXPECT_NE(strict.find(" -Werror "), std::string::npos) << strict.substr(0, 2000);
    TempDir package;
    const std::string lenient = compile_commands(package, "OFF");
    ASSERT_NE(lenient.find(" -Wall -Wextra "), std::string::npos) << lenient.substr(0, 2000);
    EXPECT_EQ(lenient.find(" -Werror "), std::string::npos) << lenient.substr(0, 2000);
}

} // namespace
} // namespace nautil_test
