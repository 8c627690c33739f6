#include <gtest/gtest.h>

#include <string>

#include "command.hpp"
#include "support/temp_dir.hpp"

// The scripts around the build: the summary line of the test suites and of
// CI.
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

} // namespace
} // namespace nautil_test
