#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "builtin_helpers.hpp"
#include "builtins/message.hpp"
#include "support/capture.hpp"

// A builtin's output reaches its descriptor whole, or the builtin says why
// not and gives 1; a descriptor that cannot take bytes yet is waited for; an
// interrupt ends the output with 130.

namespace {

using builtins_test::Store;
using builtins_test::Words;
using nautil_test::capture_fd;
using nautil_test::read_to_end;

// Each builtin that writes output, given the descriptor to write it to.
struct Writer {
    const char *name;
    bool big; // its output holds the big value
    std::function<int(int fd)> run;
};

class BuiltinOutput : public builtins_test::TempFolders {
  protected:
    void SetUp() override {
        builtins_test::TempFolders::SetUp();
        ASSERT_EQ(chdir(root_.c_str()), 0);
    }

    // The writers over a store holding big, a value long enough that a line
    // of export goes out in pieces (writev) rather than joined.
    std::vector<Writer> writers(const std::string &big) {
        store_ = std::make_unique<Store>(std::vector<std::string>{"BIG=" + big, "OLDPWD=" + root_});
        words_ = std::make_unique<Words>(std::initializer_list<std::string>{big});
        escaped_ = std::make_unique<Words>(std::initializer_list<std::string>{"-e", "a\\tb"});
        back_ = std::make_unique<Words>(std::initializer_list<std::string>{"-"});
        return {
            {"echo", true, [this](int fd) { return echo(fd, words_->table()); }},
            {"echo", false, [this](int fd) { return echo(fd, escaped_->table()); }},
            {"pwd", false, [](int fd) { return pwd(fd); }},
            {"export", true, [this](int fd) { return print_export(store_->head, fd); }},
            {"env", true, [this](int fd) { return print_env(store_->head, fd); }},
            {"cd", false,
             [this](int fd) { return change_directory(store_->head, back_->table(), fd, &cwd_); }},
        };
    }

    void TearDown() override {
        free(cwd_);
        builtins_test::TempFolders::TearDown();
    }

    std::unique_ptr<Store> store_;
    std::unique_ptr<Words> words_;
    std::unique_ptr<Words> escaped_;
    std::unique_ptr<Words> back_;
    char *cwd_ = nullptr;
};

// SIGPIPE ignored while it lives, as the shell ignores it.
class IgnoredSigpipe {
  public:
    IgnoredSigpipe() {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &saved_);
    }
    ~IgnoredSigpipe() {
        sigaction(SIGPIPE, &saved_, nullptr);
    }
    IgnoredSigpipe(const IgnoredSigpipe &) = delete;
    IgnoredSigpipe &operator=(const IgnoredSigpipe &) = delete;

  private:
    struct sigaction saved_ = {};
};

// A full device and a pipe whose reader is gone: the reason is the errno's
// text, the status 1, and cd's move stands.
TEST_F(BuiltinOutput, OutputThatCannotBeWrittenGivesOneAfterTheWriteError) {
    IgnoredSigpipe ignored;
    struct Target {
        const char *reason;
        std::function<int()> open_it;
    };
    const Target targets[] = {
        {"No space left on device", [] { return open("/dev/full", O_WRONLY | O_CLOEXEC); }},
        {"Broken pipe",
         [] {
             int ends[2];
             if (pipe2(ends, O_CLOEXEC) != 0)
                 return -1;
             close(ends[0]);
             return ends[1];
         }},
    };
    for (const Target &target : targets) {
        SCOPED_TRACE(target.reason);
        for (const Writer &writer : writers("value")) {
            SCOPED_TRACE(writer.name);
            ASSERT_EQ(chdir((root_ + "/sub").c_str()), 0);
            const int fd = target.open_it();
            ASSERT_GE(fd, 0);
            int result = -1;
            const std::string err = capture_fd(2, [&] { result = writer.run(fd); });
            close(fd);
            EXPECT_EQ(err, std::string("nautil: ") + writer.name +
                               ": write error: " + target.reason + "\n");
            EXPECT_EQ(result, 1);
        }
        EXPECT_EQ(builtins_test::current_directory(), root_);
    }
}

// A non-blocking descriptor that is full when the output starts, and is
// drained a while after: every byte arrives, in order, after what filled it.
TEST_F(BuiltinOutput, FullNonBlockingOutputIsWaitedForAndArrivesWhole) {
    const std::string big(100000, 'x');
    const std::vector<std::string> expected = {big + "\n",
                                               "a\tb\n",
                                               root_ + "/sub\n",
                                               "declare -x BIG=\"" + big +
                                                   "\"\ndeclare -x OLDPWD=\"" + root_ + "\"\n",
                                               "BIG=" + big + "\nOLDPWD=" + root_ + "\n",
                                               root_ + "\n"};
    const std::vector<Writer> all = writers(big);
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].name);
        ASSERT_EQ(chdir((root_ + "/sub").c_str()), 0);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        std::string filler;
        for (char block[4096] = {}; write(ends[1], block, sizeof block) > 0;)
            filler.append(sizeof block, '\0');
        ASSERT_EQ(errno, EAGAIN);
        std::string got;
        std::thread reader([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            fcntl(ends[0], F_SETFL, 0);
            got = read_to_end(ends[0]);
        });
        int result = -1;
        const std::string err = capture_fd(2, [&] { result = all[i].run(ends[1]); });
        close(ends[1]);
        reader.join();
        close(ends[0]);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(err, "");
        ASSERT_EQ(got.size(), filler.size() + expected[i].size());
        EXPECT_EQ(got.substr(filler.size()), expected[i]);
    }
}

volatile sig_atomic_t g_interrupts = 0;
int g_interrupted_calls = 0;

void count_interrupt(int) {
    g_interrupts = g_interrupts + 1;
}

void note_interrupted() {
    ++g_interrupted_calls;
}

// An output that waits on a reader who never reads ends at an interrupt,
// with 130 and nothing said; the shell's hook runs once.
TEST_F(BuiltinOutput, InterruptEndsABlockedOutputWith130) {
    struct sigaction interrupt = {};
    interrupt.sa_handler = count_interrupt; // no SA_RESTART, as the shell's
    struct sigaction saved = {};
    ASSERT_EQ(sigaction(SIGALRM, &interrupt, &saved), 0);
    tov_output_watch(&g_interrupts, note_interrupted);
    const std::string big(200000, 'x');
    // Blocked in the write, or in the wait for room of a non-blocking one.
    for (int flags : {O_CLOEXEC, O_CLOEXEC | O_NONBLOCK})
        for (const Writer &writer : writers(big)) {
            if (!writer.big)
                continue;
            SCOPED_TRACE(writer.name);
            SCOPED_TRACE((flags & O_NONBLOCK) != 0 ? "non-blocking" : "blocking");
            int ends[2];
            ASSERT_EQ(pipe2(ends, flags), 0);
            g_interrupted_calls = 0;
            struct itimerval once = {};
            once.it_value.tv_usec = 100000;
            ASSERT_EQ(setitimer(ITIMER_REAL, &once, nullptr), 0);
            int result = -1;
            const std::string err = capture_fd(2, [&] { result = writer.run(ends[1]); });
            close(ends[1]);
            close(ends[0]);
            EXPECT_EQ(result, 130);
            EXPECT_EQ(err, "");
            EXPECT_EQ(g_interrupted_calls, 1);
        }
    tov_output_watch(nullptr, nullptr);
    sigaction(SIGALRM, &saved, nullptr);
}

} // namespace
