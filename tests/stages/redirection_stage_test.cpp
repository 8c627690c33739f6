/*
 * Runs the two redirection stages, tov_outfile and tov_infile, directly on single command lines
 * and checks all that they leave behind. A table row gives the line and the expected results;
 * run_stage calls the stage with its standard streams redirected, and the test then compares the
 * edited line, the descriptor, the messages, the exit code and the files. Operands are relative
 * names, so a test must change into its temporary directory before it calls a stage. A descriptor
 * above 2 that a stage returns belongs to the test, which closes it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// normalizer_test.cpp holds this program's replacement allocator; this file
// only opens and closes its window.
#define NAUTIL_FAILING_ALLOC 0
#include "input/rl_load.hpp"
#include "nautil.hpp"
#include "support/capture.hpp"
#include "support/driver.hpp"
#include "support/failing_alloc.hpp"

namespace {

using nautil_test::capture_fd;
using nautil_test::open_descriptors;
using nautil_test::read_to_end;
using nautil_test::TempDir;

// Differs from 0, 1 and 2, so a stage that writes any of these codes where it should leave the old
// one alone is noticed.
constexpr int k_previous_exit = 7;
// Stands for a file that cannot be opened, so that a missing file and an empty one, which reads as
// "", compare as different.
constexpr char k_absent[] = "<absent>";

// The outcomes differ in more than the descriptor. Default is the stream the stage falls back to,
// 1 for output and 0 for input. Failed is -1: the last redirection could not be opened, yet the
// line is still cut and the exit code kept. Dropped is -2: the line is refused, stays uncut and
// sets exit code 2.
enum class Kind { Default, File, Failed, Dropped };

struct StageResult {
    std::string line;
    int fd;
    std::string err;
    std::string out;
    int exit_code;
    std::vector<int> leaked; // descriptors opened and not handed back
};

// Runs a stage on a heap copy of line, as the driver does, inside the
// current directory; input is what the here-document readers find on
// standard input.
StageResult run_stage(int (*stage)(t_data *, char *), const std::string &line,
                      const std::string &input = "") {
    // The input file gets a directory of its own, so it does not turn up among the files of the
    // case.
    TempDir feed;
    feed.write("stdin", input);
    int saved_in = dup(0);
    int input_fd = open(feed.file("stdin").c_str(), O_RDONLY);
    dup2(input_fd, 0);
    close(input_fd);

    // Taken after saved_in is made and input_fd is closed: saved_in is then in the list, and the
    // scan below does not take it for a leak.
    std::vector<int> before = open_descriptors();
    t_data data = {};
    data.exit_code = k_previous_exit;
    // The stage gets the pointer by value and shortens the text in place, so the same buffer holds
    // the result afterwards.
    char *text = strdup(line.c_str());
    StageResult result = {};
    // Text still buffered in stdout could otherwise be flushed while descriptor 1 is the pipe, and
    // would count as output of the stage.
    fflush(stdout);
    // The captures are nested, so both streams are caught in one call of the stage. Each closes
    // its pipe and its saved copy before it returns, which keeps them out of the leak scan.
    result.err =
        capture_fd(2, [&] { result.out = capture_fd(1, [&] { result.fd = stage(&data, text); }); });
    result.line = text;
    free(text);
    result.exit_code = data.exit_code;
    for (int fd : open_descriptors()) {
        // The returned descriptor is handed over, not leaked. A result of -2, -1, 0 or 1 matches
        // nothing here, since open_descriptors lists only numbers above 2.
        bool known = fd == result.fd;
        for (int old : before)
            known = known || fd == old;
        if (!known)
            result.leaked.push_back(fd);
    }
    dup2(saved_in, 0);
    close(saved_in);
    return result;
}

// Compares device and inode, which identify a file whatever its name or content. A relative path
// is looked up in the current directory, so the call must come before the test leaves it. If
// either lookup fails the answer is false.
bool same_file(int fd, const std::string &path) {
    struct stat by_fd = {};
    struct stat by_path = {};
    return fstat(fd, &by_fd) == 0 && stat(path.c_str(), &by_path) == 0 &&
           by_fd.st_dev == by_path.st_dev && by_fd.st_ino == by_path.st_ino;
}

std::string file_text(const std::string &path) {
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return k_absent;
    std::string text;
    // An int, so that EOF stays distinct from the byte 0xff.
    int c;
    while ((c = fgetc(file)) != EOF)
        text += static_cast<char>(c);
    fclose(file);
    return text;
}

// Every case runs in a fresh directory that holds these.
void fill_directory(const TempDir &dir) {
    // The content is there to show how a file was opened: "old a\n" turns into "" when truncated
    // and stays when appended to or not opened at all.
    dir.write("a", "old a\n");
    dir.write("b", "old b\n");
    dir.write("in", "in\n");
    dir.write("my file", "spaced\n");
    // Files whose names are literally $HOME and < let a stage that takes the operand as typed
    // succeed, where expanding it or reading it as an operator would lead elsewhere.
    dir.write("$HOME", "dollar\n");
    dir.write("<", "angle\n");
    mkdir(dir.file("dir").c_str(), 0755);
}

// The current directory belongs to the whole process, and a failed ASSERT leaves a test early.
// TearDown runs even then, so the next test starts from the directory this one found.
class InDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        home_ = buffer;
    }
    void TearDown() override {
        EXPECT_EQ(chdir(home_.c_str()), 0);
    }
    std::string home_;
};

struct FileCase {
    const char *name;
    const char *line;
    const char *left; // the line after the stage
    Kind kind;
    const char *file; // for Kind::File: the file the descriptor is open on
    bool append;      // for output files: opened to append
    const char *err;  // standard error
    // Only the files listed here are checked; an empty list checks none.
    std::vector<std::pair<const char *, const char *>> after; // file, content
};

// default_fd is what the stage must return for a line without redirections of its kind, and
// access_mode is how the files it opens must be open.
void check_cases(int (*stage)(t_data *, char *), const std::vector<FileCase> &cases, int default_fd,
                 int access_mode) {
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fill_directory(dir);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        StageResult r = run_stage(stage, c.line);
        EXPECT_EQ(r.line, c.left);
        EXPECT_EQ(r.err, c.err);
        // A failed open keeps the old code at this point. The -1 becomes exit code 1 only when the
        // command is run, as runner_test.cpp checks.
        EXPECT_EQ(r.exit_code, c.kind == Kind::Dropped ? 2 : k_previous_exit);
        EXPECT_TRUE(r.leaked.empty()) << r.leaked.size() << " descriptors left open";
        switch (c.kind) {
        case Kind::Default:
            EXPECT_EQ(r.fd, default_fd);
            break;
        case Kind::Failed:
            EXPECT_EQ(r.fd, -1);
            break;
        case Kind::Dropped:
            EXPECT_EQ(r.fd, -2);
            break;
        case Kind::File:
            // Fatal on purpose: going on with 0, 1 or 2 would end in closing one of the test's own
            // standard streams.
            ASSERT_GT(r.fd, 2);
            EXPECT_TRUE(same_file(r.fd, c.file)) << "not open on " << c.file;
            // The access mode is a field to be masked out, not a bit to test, because O_RDONLY is
            // 0.
            EXPECT_EQ(fcntl(r.fd, F_GETFL) & O_ACCMODE, access_mode);
            EXPECT_EQ((fcntl(r.fd, F_GETFL) & O_APPEND) != 0, c.append);
            // Without this flag a program started later would inherit the descriptor under its own
            // number as well.
            EXPECT_NE(fcntl(r.fd, F_GETFD) & FD_CLOEXEC, 0);
            close(r.fd);
            break;
        }
        for (const auto &[name, content] : c.after)
            EXPECT_EQ(file_text(dir.file(name)), content) << name;
    }
}

using OutputStage = InDirectory;

// Every target is opened in turn, though only the last is returned: "ls > a > b" empties a and
// gives b. An open that fails is reported and the next one still tried. An operator without an
// operand is found before anything is opened, so "ls > a >>" leaves a as it was. In "ls > >> x"
// the word >> serves twice: as the file name for > and as the operator that appends to x.
TEST_F(OutputStage, OpensLeftToRightKeepsTheLastAndCutsOperators) {
    const std::vector<FileCase> cases = {
        {"worked example",
         "grep -v x < in | wc -l > out",
         "grep -v x < in | wc -l",
         Kind::File,
         "out",
         false,
         "",
         {{"out", ""}}},
        {"two truncations", "ls > a > b", "ls", Kind::File, "b", false, "", {{"a", ""}, {"b", ""}}},
        {"append keeps content",
         "ls >> a | wc > b",
         "ls | wc",
         Kind::File,
         "b",
         false,
         "",
         {{"a", "old a\n"}, {"b", ""}}},
        {"truncate then append",
         "echo hi > a >> b c",
         "echo hi c",
         Kind::File,
         "b",
         true,
         "",
         {{"a", ""}, {"b", "old b\n"}}},
        {"append creates", "ls >> new", "ls", Kind::File, "new", true, "", {{"new", ""}}},
        {"leading space kept", " cat > out", " cat", Kind::File, "out", false, "", {}},
        {"redirection first", "> out cat", "cat", Kind::File, "out", false, "", {}},
        {"only a redirection", "> out", "", Kind::File, "out", false, "", {}},
        {"only a redirection after a space", " > out", "", Kind::File, "out", false, "", {}},
        {"input operators stay", "cat < > out", "cat <", Kind::File, "out", false, "", {}},
        {"operand with a space",
         "ls > 'my file'",
         "ls",
         Kind::File,
         "my file",
         false,
         "",
         {{"my file", ""}}},
        {"operand not expanded",
         "ls > $HOME",
         "ls",
         Kind::File,
         "$HOME",
         false,
         "",
         {{"$HOME", ""}}},
        {"operator word as operand",
         "ls > >> x",
         "ls",
         Kind::File,
         "x",
         true,
         "",
         {{">>", ""}, {"x", ""}}},
        {"quoted operand is no operator",
         "cat > '>' x",
         "cat x",
         Kind::File,
         ">",
         false,
         "",
         {{"x", k_absent}}},
        {"spacing inside quotes kept",
         "echo 'a  b' > out \"c  d\"",
         "echo 'a  b' \"c  d\"",
         Kind::File,
         "out",
         false,
         "",
         {}},
        {"quoted operator is a word",
         "echo '>' x",
         "echo '>' x",
         Kind::Default,
         "",
         false,
         "",
         {{"x", k_absent}}},
        {"no redirection", "ls -l", "ls -l", Kind::Default, "", false, "", {}},
        {"empty line", "", "", Kind::Default, "", false, "", {}},
        {"directory",
         "ls > dir",
         "ls",
         Kind::Failed,
         "",
         false,
         "nautil: dir: Permission denied\n",
         {}},
        {"missing directory",
         "ls > no/x",
         "ls",
         Kind::Failed,
         "",
         false,
         "nautil: no/x: Permission denied\n",
         {}},
        {"failure last decides",
         "ls > a > dir",
         "ls",
         Kind::Failed,
         "",
         false,
         "nautil: dir: Permission denied\n",
         {{"a", ""}}},
        {"success after failure",
         "ls > dir > a",
         "ls",
         Kind::File,
         "a",
         false,
         "nautil: dir: Permission denied\n",
         {}},
        {"operator last",
         "ls >",
         "ls >",
         Kind::Dropped,
         "",
         false,
         "nautil: >: must be followed by an infile\n",
         {}},
        {"append last opens nothing",
         "ls > a >>",
         "ls > a >>",
         Kind::Dropped,
         "",
         false,
         "nautil: >>: must be followed by an infile\n",
         {{"a", "old a\n"}}},
    };
    check_cases(tov_outfile, cases, 1, O_WRONLY);
}

using InputStage = InDirectory;

// An unquoted operator word after < is taken as its operand: "cat < | wc" looks for a file named |
// and leaves "cat wc", with the pipe gone. On Linux a directory can be opened read-only, so
// refusing "cat < dir" takes a check beyond the open itself.
TEST_F(InputStage, OpensLeftToRightKeepsTheLastAndCutsOperators) {
    const std::vector<FileCase> cases = {
        {"worked example",
         "grep -v x < in | wc -l",
         "grep -v x | wc -l",
         Kind::File,
         "in",
         false,
         "",
         {}},
        {"two files", "cat < a < b", "cat", Kind::File, "b", false, "", {}},
        {"leading space kept", " cat < in", " cat", Kind::File, "in", false, "", {}},
        {"redirection first", "< in cat", "cat", Kind::File, "in", false, "", {}},
        {"only a redirection", "< in", "", Kind::File, "in", false, "", {}},
        {"operand with a space", "cat < 'my file'", "cat", Kind::File, "my file", false, "", {}},
        {"operand not expanded", "cat < $HOME", "cat", Kind::File, "$HOME", false, "", {}},
        {"quoted dollar", "cat < '$HOME'", "cat", Kind::File, "$HOME", false, "", {}},
        {"quoted operand is no operator", "cat < '<' in", "cat in", Kind::File, "<", false, "", {}},
        {"output operators stay",
         "ls > x",
         "ls > x",
         Kind::Default,
         "",
         false,
         "",
         {{"x", k_absent}}},
        {"quoted operator is a word",
         "echo '<' in",
         "echo '<' in",
         Kind::Default,
         "",
         false,
         "",
         {}},
        {"empty line", "", "", Kind::Default, "", false, "", {}},
        {"missing then present",
         "cat < missing < in",
         "cat",
         Kind::File,
         "in",
         false,
         "nautil: missing: No such file or directory\n",
         {}},
        {"present then missing",
         "cat < in < missing",
         "cat",
         Kind::Failed,
         "",
         false,
         "nautil: missing: No such file or directory\n",
         {}},
        {"directory fails the probe",
         "cat < dir",
         "cat",
         Kind::Failed,
         "",
         false,
         "nautil: dir: Permission denied\n",
         {}},
        {"pipe as operand",
         "cat < | wc",
         "cat wc",
         Kind::Failed,
         "",
         false,
         "nautil: |: No such file or directory\n",
         {}},
        {"operator last",
         "cat <",
         "cat <",
         Kind::Dropped,
         "",
         false,
         "nautil: <: must be followed by an infile\n",
         {}},
        {"here-document last",
         "cat < in <<",
         "cat < in <<",
         Kind::Dropped,
         "",
         false,
         "nautil: <<: must be followed by an infile\n",
         {}},
    };
    check_cases(tov_infile, cases, 0, O_RDONLY);
}

// readlink adds no terminating NUL, so the string is built from the returned length. A failure
// gives "", which cannot pass the prefix check of the caller.
std::string descriptor_target(int fd) {
    char link[64];
    char target[4096] = {};
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t len = readlink(link, target, sizeof target - 1);
    return len < 0 ? "" : std::string(target, static_cast<std::size_t>(len));
}

struct HeredocCase {
    const char *name;
    const char *line;
    const char *input; // what the reader finds on standard input
    const char *left;
    const char *body;
    const char *err;
};

TEST_F(InputStage, HereDocumentGivesAnInMemoryFileReadFromItsStart) {
    // In "cat < << x" the < first looks for a file named <<, which fails with a message; then <<
    // reads a body up to x, and that body is the result. Delimiters are compared with their quotes
    // kept: after << 'END' a line END is still body, and only 'END' ends it. Input that ends early
    // also ends the body, without a message.
    const HeredocCase cases[] = {
        {"lines as typed", "cat << END", "one\n\n$HOME 'x'\nEND\nafter\n", "cat",
         "one\n\n$HOME 'x'\n", ""},
        {"later one replaces", "cat << A << B", "first\nA\nsecond\nB\n", "cat", "second\n", ""},
        {"file replaced by body", "cat < in << A", "body\nA\n", "cat", "body\n", ""},
        {"operator word as file operand", "cat < << x", "body\nx\n", "cat", "body\n",
         "nautil: <<: No such file or directory\n"},
        {"quoted delimiter", "cat << 'END'", "END\n'END'\n", "cat", "END\n", ""},
        {"end of input", "cat << END", "", "cat", "", ""},
    };
    // No input is set up here, so the reader takes the body as a terminal's,
    // through Readline, which the shell has loaded before its first line.
    ASSERT_TRUE(tov_rl_load());
    for (const HeredocCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fill_directory(dir);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        StageResult r = run_stage(tov_infile, c.line, c.input);
        EXPECT_EQ(r.line, c.left);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exit_code, k_previous_exit);
        // This value outlives the call, so it must be back at 0 before the next line is read.
        EXPECT_EQ(*tov_get_heredoc(), 0);
        EXPECT_TRUE(r.leaked.empty()) << r.leaked.size() << " descriptors left open";
        ASSERT_GT(r.fd, 2);
        // Searching backwards from position 0 can match only there, so this tests for a prefix.
        // Linux shows files made by memfd_create under that name.
        EXPECT_EQ(descriptor_target(r.fd).rfind("/memfd:", 0), 0u) << descriptor_target(r.fd);
        EXPECT_NE(fcntl(r.fd, F_GETFD) & FD_CLOEXEC, 0);
        // read_to_end does not seek, so a descriptor left at the end of the written body would
        // give "" here.
        EXPECT_EQ(read_to_end(r.fd), c.body);
        close(r.fd);
    }
}

// The output stage runs first on the same line, so its files exist when the
// input stage then drops the line.
TEST_F(InputStage, RefusalAfterTheOutputStageLeavesItsFileCreated) {
    TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    t_data data = {};
    char *line = strdup("cat < > out");
    // No stage result is expected to be -3, so a stage that was not reached cannot pass for one
    // that failed or refused.
    int out = -3;
    int in = -3;
    std::string err = capture_fd(2, [&] {
        // The first call cuts "> out" and leaves "cat <", so the second finds < without an
        // operand. It returns -2 but does not undo the first: the descriptor in out is still open
        // and has to be closed here.
        out = tov_outfile(&data, line);
        in = tov_infile(&data, line);
    });
    EXPECT_GT(out, 2);
    EXPECT_EQ(in, -2);
    EXPECT_STREQ(line, "cat <");
    EXPECT_EQ(err, "nautil: <: must be followed by an infile\n");
    EXPECT_EQ(data.exit_code, 2);
    EXPECT_TRUE(dir.exists("out"));
    close(out);
    free(line);
}

TEST_F(OutputStage, FailedSplitDropsTheLineWithoutOpeningAnything) {
    if (!nautil_test::alloc::active())
        GTEST_SKIP() << nautil_test::alloc::inactive_reason();
    TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const char original[] = "echo hi > a >> b";
    namespace alloc = nautil_test::alloc;
    // Each round makes one allocation fail, the next one each time, until a round ends before
    // reaching number k. If the stage makes five, rounds 0 to 4 fail and round 5 has made > k as 5
    // > 5, which is false; that round must succeed, and it ends the loop.
    for (long k = 0;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
        t_data data = {};
        // A fresh copy for each round, because a successful stage edits it; as an array it needs
        // no allocation of its own.
        char line[sizeof original];
        memcpy(line, original, sizeof original);
        int fd = -3;
        bool failed = false;
        std::size_t live = 0;
        std::string err = capture_fd(2, [&] {
            // The window encloses the stage call alone, so allocations by capture_fd or the test
            // framework are neither made to fail nor counted.
            alloc::open(k);
            fd = tov_outfile(&data, line);
            alloc::close();
            failed = alloc::window.made > k;
            live = alloc::window.live_count;
        });
        // Holds for the successful round too: the stage must free whatever it allocated on every
        // way out.
        EXPECT_EQ(live, 0u);
        if (!failed) {
            EXPECT_GT(fd, 2);
            EXPECT_STREQ(line, "echo hi");
            close(fd);
            break;
        }
        EXPECT_EQ(fd, -2);
        EXPECT_EQ(err, "nautil: malloc failed\n");
        // A failure, not a refused line.
        EXPECT_EQ(data.exit_code, 1);
        EXPECT_STREQ(line, original);
        // Since a comes first in the line, it would exist if opening had begun before the split
        // was complete.
        EXPECT_FALSE(dir.exists("a"));
        EXPECT_FALSE(dir.exists("b"));
    }
}

} // namespace
