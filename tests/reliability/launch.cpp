/*
 * Runs one program under test with extra limits, user or file input, and returns what it printed
 * split per input line. The parent prepares everything that may allocate or fail softly, then
 * hands run_program a hook that applies the rest in the child, where a failure can only show as
 * exit status 125. The sanitizer helpers adjust time limits and environment for callers, who apply
 * them themselves: launch does neither.
 */
#include "launch.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include "support/program.hpp"
#include "support/spawn.hpp"

namespace nautil_test {

namespace {

constexpr int k_sanitized_scale = 4;

// An unlinked regular file that holds text, read from its start; -1 when it
// cannot be made. Closed on exec: only the child that takes it as its input
// keeps it.
int input_file(const std::string &text) {
    char name[] = "/tmp/nautil-input-XXXXXX";
    const int fd = mkostemp(name, O_CLOEXEC);
    if (fd == -1)
        return -1;
    // The file lives on through its descriptor, so no return path has a name to clean up.
    unlink(name);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(put);
    }
    // The child shares this offset; left at the end of the text, its first read would find end of
    // file.
    if (lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// In the child: only async-signal-safe calls, as the test may run several
// threads.
void limit_child(const Launch &setup, int input) {
    if (input != -1 && dup2(input, STDIN_FILENO) != STDIN_FILENO)
        _exit(125);
    for (const Limit &limit : setup.limits) {
        rlimit value = {limit.value, limit.value};
        if (setrlimit(limit.resource, &value) != 0)
            _exit(125);
    }
    if (setup.uid != 0) {
        // The user goes last: once setuid has dropped root, the groups could no longer be changed.
        // With uid 0, gid is ignored.
        if (setgroups(0, nullptr) != 0 || setgid(setup.gid) != 0 || setuid(setup.uid) != 0)
            _exit(125);
    }
}

} // namespace

int scaled_ms(int plain_ms) {
    // In a sanitized build 20000 becomes 80000.
    return k_sanitized ? plain_ms * k_sanitized_scale : plain_ms;
}

std::vector<std::string> with_sanitizer_options(std::vector<std::string> env) {
    if (k_sanitized) {
        // The 86 in these strings must match k_sanitizer_status.
        env.push_back("ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=86");
        env.push_back("LSAN_OPTIONS=exitcode=86");
        env.push_back("UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86");
    }
    return env;
}

bool has_sanitizer_report(const std::string &text) {
    for (const char *mark :
         {"AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer"})
        if (text.find(mark) != std::string::npos)
            return true;
    return false;
}

Launched launch(const Launch &setup) {
    Program program;
    program.argv = setup.argv.empty() ? shell_command(false) : setup.argv;
    program.env = setup.env;
    program.cwd = setup.cwd;
    const int input = setup.input_from_file ? input_file(setup.input) : -1;
    Launched result;
    if (setup.input_from_file && input == -1) {
        result.err = "nautil test driver: cannot make the input file";
        return result;
    }
    if (!setup.input_from_file)
        program.input = setup.input;
    program.timeout_ms = setup.timeout_ms;
    // Holding setup by reference is enough, as run_program is called before launch returns.
    program.before_exec = [&setup, input] { limit_child(setup, input); };
    // Ignored for good: several launches may run at once.
    program.keep_sigpipe_ignored = true;
    static_cast<Finished &>(result) = run_program(program);
    if (input != -1)
        close(input);
    // Uses setup.input, since program.input stays empty when the input comes from a file.
    result.outputs = split_outputs(result.out, prompt_for(setup.cwd), input_lines(setup.input));
    return result;
}

} // namespace nautil_test
