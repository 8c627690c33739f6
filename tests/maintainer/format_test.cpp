/*
 * Builds a scratch tree with one tidy and two untidy sources, then runs the style script on it
 * twice in fix mode. The first run must report the untidy files and the second, working on what
 * the first rewrote, must find nothing left to do.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "command.hpp"
#include "support/temp_dir.hpp"

// make format's report, which needs clang-format.
namespace nautil_test {
namespace {

const std::string k_source_dir = NAUTIL_SOURCE_DIR;

// make format names the files whose bytes it changed, and says so when it
// changed none.
TEST(Tooling, FormatNamesOnlyTheFilesItChanged) {
    const std::string clang_format = find_program("clang-format");
    if (clang_format.empty())
        GTEST_SKIP() << "clang-format is not installed (Debian package clang-format)";
    TempDir tree;
    // The project's own style file goes into the tree, so tidy.cpp has to be tidy by its rules.
    tree.write(".clang-format", read_file(k_source_dir + "/.clang-format"));
    ASSERT_EQ(mkdir(tree.file("utils").c_str(), 0755), 0);
    tree.write("tidy.cpp", "int tidy() {\n    return 1;\n}\n");
    tree.write("utils/messy.cpp", "int   messy( ) { return 2 ; }\n");
    tree.write("utils/messy.hpp", "#pragma once\nint   messy( ) ;\n");
    // CMake takes the -D settings into account only when they come before -P.
    auto format = [&] {
        return run_command({NAUTIL_CMAKE_COMMAND, "-DMODE=fix", "-DSOURCE_DIR=" + tree.path(),
                            "-DCLANG_FORMAT=" + clang_format, "-P",
                            k_source_dir + "/tests/docs/style_check.cmake"});
    };
    CommandResult first = format();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    // The whole report is compared, so the order of the names counts and tidy.cpp must not appear.
    EXPECT_EQ(first.err, "clang-format rewrote, as .clang-format says:\n"
                         "  utils/messy.cpp\n"
                         "  utils/messy.hpp\n");
    EXPECT_EQ(tree.read("tidy.cpp"), "int tidy() {\n    return 1;\n}\n");
    CommandResult second = format();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(second.err, "clang-format: nothing to change\n");
}

} // namespace
} // namespace nautil_test
