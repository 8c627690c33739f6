#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "command.hpp"
#include "support/temp_dir.hpp"

// The scripts around the build: the summary line of the test suites and of
// CI, and make format's report.
namespace nautil_test {
namespace {

const std::string k_source_dir = NAUTIL_SOURCE_DIR;

// The last line of text, without its newline.
std::string last_line(const std::string &text) {
    std::string line = text.substr(0, text.find_last_not_of('\n') + 1);
    return line.substr(line.rfind('\n') + 1);
}

// ctest's JUnit for one passed, one skipped and one failed test, and the
// cases that .ci/junit.sh records for the steps that are not CTest suites:
// .ci/run's last line adds them all up.
TEST(Tooling, CiSummaryAddsUpEverySuite) {
    TempDir dir;
    dir.write("ctest.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<testsuite name=\"(empty)\" tests=\"3\">\n"
                           "\t<testcase name=\"Suite.Passes\" status=\"run\">\n"
                           "\t</testcase>\n"
                           "\t<testcase name=\"Suite.Skips\" status=\"notrun\">\n"
                           "\t\t<skipped message=\"Skipped\"/>\n"
                           "\t\t<system-out>x.cpp:9: Skipped\nno tool here\n</system-out>\n"
                           "\t</testcase>\n"
                           "\t<testcase name=\"Suite.Fails\" status=\"fail\">\n"
                           "\t\t<failure message=\"Failed\"/>\n"
                           "\t</testcase>\n"
                           "</testsuite>\n");
    CommandResult steps =
        run_command({"bash", "-c",
                     "source '" + k_source_dir +
                         "/.ci/junit.sh' && junit_case 'fuzz one' 0 && junit_case 'fuzz two' 0 && "
                         "junit_case 'valgrind test_x' 99 && junit_write '" +
                         dir.file("steps/junit.xml") + "'"});
    ASSERT_EQ(steps.status, 0) << steps.err;

    const std::string summary = k_source_dir + "/.ci/test-summary";
    CommandResult one = run_command({"bash", summary, dir.file("ctest.xml")});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "skipped: Suite.Skips: no tool here\n"
                       "tests: 1 passed, 1 failed, 1 skipped\n");
    CommandResult all = run_command({"bash", summary, "--title", "all suites",
                                     dir.file("ctest.xml"), dir.file("steps/junit.xml")});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(last_line(all.out), "all suites: 3 passed, 2 failed, 1 skipped") << all.out;

    CommandResult missing =
        run_command({"bash", summary, dir.file("ctest.xml"), dir.file("none.xml")});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("no results in " + dir.file("none.xml")), std::string::npos)
        << missing.err;
}

// make format names the files whose bytes it changed, and says so when it
// changed none.
TEST(Tooling, FormatNamesOnlyTheFilesItChanged) {
    const std::string clang_format = find_program("clang-format");
    if (clang_format.empty())
        GTEST_SKIP() << "clang-format is not installed (Debian package clang-format)";
    TempDir tree;
    tree.write(".clang-format", read_file(k_source_dir + "/.clang-format"));
    ASSERT_EQ(mkdir(tree.file("utils").c_str(), 0755), 0);
    tree.write("tidy.cpp", "int tidy() {\n    return 1;\n}\n");
    tree.write("utils/messy.cpp", "int   messy( ) { return 2 ; }\n");
    tree.write("utils/messy.hpp", "#pragma once\nint   messy( ) ;\n");
    auto format = [&] {
        return run_command({NAUTIL_CMAKE_COMMAND, "-DMODE=fix", "-DSOURCE_DIR=" + tree.path(),
                            "-DCLANG_FORMAT=" + clang_format, "-P",
                            k_source_dir + "/tests/docs/style_check.cmake"});
    };
    CommandResult first = format();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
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
