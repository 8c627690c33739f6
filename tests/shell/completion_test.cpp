#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/driver.hpp"
#include "support/pty.hpp"
#include "support/temp_dir.hpp"

// What Tab completes at a terminal, by where the word stands: a command's
// name from the builtins and PATH, a $ reference from the store, cd's
// directory, a redirection's file, and nothing for a here-document's
// delimiter.

namespace nautil_test {
namespace {

// Two PATH directories and a working directory. bin1 holds programs, a
// file that is not executable and a directory; bin2 holds zqdup again and
// names that sort before bin1's; the working directory holds a directory
// named as a program.
class Completion : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *dir : {"bin1", "bin2", "bin3", "work", "work/inner", "work/tools",
                                "work/zqalpha", "bin1/zqdir"})
            ASSERT_EQ(mkdir(dir_.file(dir).c_str(), 0755), 0) << dir;
        for (const char *name :
             {"bin1/zqalpha", "bin1/zq sp", "bin1/zq'q", "bin1/zqdup", "bin2/zqdup", "bin2/zqbeta",
              "bin2/zqdown", "bin3/zqgamma", "work/tools/run.sh"})
            program(name);
        dir_.write("bin1/zqplain", "#!/bin/sh\n", 0644);
        dir_.write("work/infile.txt", "in\n");
        start(dir_.file("bin1") + ":" + dir_.file("bin2") + ":/usr/bin:/bin");
    }

    // A program that says its name and arguments.
    void program(const std::string &path) {
        const std::string name = path.substr(path.rfind('/') + 1);
        dir_.write(path, "#!/bin/sh\necho \"ran " + name + "\" \"$@\"\n", 0755);
    }

    void start(const std::string &path) {
        PtyOptions options;
        options.cwd = dir_.file("work");
        options.env = {"PATH=" + path,
                       "HOME=/nowhere",
                       "TERM=xterm",
                       "ZQ_VAR=1",
                       "ZQ_VAX=2",
                       "ZQ_ONE=3",
                       "INPUTRC=" + dir_.file("inputrc")};
        pty_ = std::make_unique<Pty>(options);
        ASSERT_TRUE(pty_->wait_for(prompt())) << pty_->raw();
    }

    std::string prompt() const {
        return dir_.file("work") + "$ ";
    }

    std::string settled() {
        return pty_->settled();
    }

    // The line typed is dropped and a fresh prompt waited for.
    void drop_line() {
        pty_->mark();
        pty_->ctrl_c();
        ASSERT_TRUE(pty_->wait_for(prompt())) << pty_->since_mark();
    }

    TempDir dir_;
    std::unique_ptr<Pty> pty_;
};

// Each line is typed with its Tabs, then shown completed (the text after the
// prompt ends with completed) or left alone (left out must not appear).
TEST_F(Completion, TheWordsPlaceDecidesItsNames) {
    const struct {
        const char *name;
        std::string typed;
        std::string completed; // "" when nothing is to be added
        std::string left_out;  // "" when nothing is to be checked
    } cases[] = {
        {"a builtin", "ech", "echo ", ""},
        {"a builtin that is also in PATH", "pw", "pwd", ""},
        {"a program of PATH", "zqal", "zqalpha ", "zqalpha/"},
        {"a program of the second PATH directory", "zqbe", "zqbeta ", ""},
        {"a name in two directories is one match", "zqdu", "zqdup ", ""},
        {"a file that is not executable", "zqpl", "", "zqplain"},
        {"a directory of PATH", "zqdi", "", "zqdir"},
        {"after a pipe", "echo x | zqbe", "zqbeta ", ""},
        {"after an input redirection", "< infile.txt zqal", "zqalpha ", ""},
        {"after an output redirection", "> out.txt ec", "echo ", ""},
        {"after both, with no spaces", "<infile.txt>>out.txt zqbe", "zqbeta ", ""},
        {"a command's argument is a file", "echo zqal", "zqalpha/", ""},
        {"a path as a command", "./too", "./tools/", ""},
        {"a file in a path", "./tools/ru", "./tools/run.sh ", ""},
        {"a variable", "echo $ZQ_O", "$ZQ_ONE ", ""},
        {"a variable as a command", "$ZQ_O", "$ZQ_ONE ", ""},
        {"a variable inside a word", "echo a$ZQ_O", "a$ZQ_ONE ", ""},
        {"a variable in double quotes", "echo \"$ZQ_O", "\"$ZQ_ONE\" ", ""},
        {"a variable after quoted text", "echo \"a b $ZQ_O", "\"a b $ZQ_ONE\" ", ""},
        {"variables with a shared start", "echo $ZQ_V", "$ZQ_VA", ""},
        {"no variable in single quotes", "echo '$ZQ_O", "", "ZQ_ONE"},
        {"cd offers directories only", "cd in", "cd inner/", "infile"},
        {"cd's directory in quotes", "cd \"inn", "cd \"inner\"/", ""},
        {"the file of <", "cat < infi", "infile.txt ", ""},
        {"the file of <, first on the line", "< infi", "infile.txt ", ""},
        {"the file of >", "echo x > infi", "infile.txt ", ""},
        {"the file of >>", "echo x >>infi", "infile.txt ", ""},
        {"nothing after <<", "cat << infi", "", "infile.txt"},
        {"nothing after << before a command", "<< E zqal", "zqalpha ", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pty_->mark();
        pty_->type(c.typed + "\t");
        if (!c.completed.empty()) {
            EXPECT_TRUE(pty_->wait_for(c.completed)) << pty_->since_mark();
        }
        const std::string shown = settled();
        if (!c.left_out.empty()) {
            EXPECT_EQ(shown.find(c.left_out), std::string::npos) << shown;
        }
        drop_line();
    }
}

// Completed names run as the one word they name.
TEST_F(Completion, CompletedNamesReadBackAsOneWord) {
    const struct {
        const char *name;
        std::string typed;
        std::string output;
    } cases[] = {
        {"a program with a space", "'zq s\t", "ran zq sp\n"},
        {"a program with a quote", "zq\"'\t", "ran zq'q\n"},
        {"a variable inside a word", "echo a$ZQ_O\tb", "a3 b\n"},
        {"a variable in double quotes", "echo \"$ZQ_O\tx", "3 x\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pty_->mark();
        pty_->type(c.typed);
        pty_->enter();
        EXPECT_TRUE(pty_->wait_for(c.output + prompt())) << pty_->since_mark();
    }
}

// The list on a second Tab: the builtins, then each PATH directory in
// order, every name once.
TEST_F(Completion, ListIsInPathOrderWithoutDuplicates) {
    pty_->mark();
    pty_->type("zqd\t\t");
    ASSERT_TRUE(pty_->wait_for("zqdown")) << pty_->since_mark();
    const std::string shown = settled();
    const std::size_t dup = shown.find("zqdup");
    ASSERT_NE(dup, std::string::npos) << shown;
    EXPECT_LT(dup, shown.find("zqdown")) << shown;
    EXPECT_EQ(shown.find("zqdup", dup + 1), std::string::npos) << shown;
    EXPECT_EQ(shown.find("zqdir"), std::string::npos) << shown;
    drop_line();
    pty_->mark();
    pty_->type("ex\t\t");
    ASSERT_TRUE(pty_->wait_for("export")) << pty_->since_mark();
    const std::string listed = settled();
    EXPECT_LT(listed.find("export"), listed.find("expand")) << listed;
}

// PATH is the store's: an export changes what the next Tab offers, and a
// program added to a directory is seen too.
TEST_F(Completion, PathChangesCountAtTheNextTab) {
    pty_->mark();
    pty_->type("export PATH=" + dir_.file("bin3"));
    pty_->enter();
    ASSERT_TRUE(pty_->wait_for(prompt())) << pty_->since_mark();
    pty_->mark();
    pty_->type("zqga\t");
    EXPECT_TRUE(pty_->wait_for("zqgamma ")) << pty_->since_mark();
    drop_line();
    pty_->mark();
    pty_->type("zqal\t");
    EXPECT_EQ(settled().find("zqalpha"), std::string::npos) << pty_->since_mark();
    drop_line();
    program("bin3/zqlate");
    pty_->mark();
    pty_->type("zqla\t");
    EXPECT_TRUE(pty_->wait_for("zqlate ")) << pty_->since_mark();
}

} // namespace
} // namespace nautil_test
