#include "launch.hpp"

#include <grp.h>
#include <unistd.h>

#include "support/program.hpp"
#include "support/spawn.hpp"

namespace nautil_test {

namespace {

constexpr int k_sanitized_scale = 4;

// In the child: only async-signal-safe calls, as the test may run several
// threads.
void limit_child(const Launch &setup) {
    for (const Limit &limit : setup.limits) {
        rlimit value = {limit.value, limit.value};
        if (setrlimit(limit.resource, &value) != 0)
            _exit(125);
    }
    if (setup.uid != 0) {
        if (setgroups(0, nullptr) != 0 || setgid(setup.gid) != 0 || setuid(setup.uid) != 0)
            _exit(125);
    }
}

} // namespace

int scaled_ms(int plain_ms) {
    return k_sanitized ? plain_ms * k_sanitized_scale : plain_ms;
}

std::vector<std::string> with_sanitizer_options(std::vector<std::string> env) {
    if (k_sanitized) {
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
    program.input = setup.input;
    program.timeout_ms = setup.timeout_ms;
    program.before_exec = [&setup] { limit_child(setup); };
    // Ignored for good: several launches may run at once.
    program.keep_sigpipe_ignored = true;
    Launched result;
    static_cast<Finished &>(result) = run_program(program);
    result.outputs = split_outputs(result.out, prompt_for(setup.cwd), input_lines(setup.input));
    return result;
}

} // namespace nautil_test
