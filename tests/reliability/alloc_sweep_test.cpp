#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "launch.hpp"
#include "support/driver.hpp"

// The allocation-failure sweep: nautil_failalloc fails the N-th allocation
// that nautil's own code makes (once, or from then on), for every N until a
// run sees no injected failure, and each run is held to what the shell owes
// at that allocation: no crash, no sanitizer report, the message of the
// stage, the line dropped or the command skipped as the stage says, and in
// "once" mode every other line exactly as without the failure.

namespace nautil_test {
namespace {

constexpr char k_malloc_failed[] = "nautil: malloc failed\n";
constexpr char k_exit_code_failed[] = "nautil: malloc failed"; // on standard output
const std::string k_sentinel = "/usr/bin/printf 'SENTINEL\\n'";
// The shell's own descriptors, listed by a child of its child: the sh that
// the shell starts has the shell as its parent.
const std::string k_list_shell_fds = "/bin/sh -c 'exec /bin/ls /proc/$PPID/fd'";
const std::vector<std::string> k_sweep_env = {"PATH=/usr/bin:/bin", "HOME=/home/u", "NAME=v a l"};

struct Session {
    const char *name;
    std::vector<std::string> lines; // the sentinel and the descriptor list follow
};

const Session k_sessions[] = {
    {"syntax refusals", {"|", "/bin/echo \"open", "/bin/ls <<< x", "   ", "/bin/ls |"}},
    // $? stands first: a dropped line leaves the exit code its stage set.
    {"references, operators and quotes",
     {"/usr/bin/printf '[%s]\\n' $HOME \"$NAME\" '$HOME' $?x a$$b $ $NOPE",
      "/usr/bin/printf 'a\\n'|/usr/bin/tr a b",
      "/usr/bin/printf '[%s]\\n' \"a  b\" 'c \"d\"' x\"'y'\"z"}},
    {"redirections",
     {"< in /bin/cat", "/bin/cat < missing", "/usr/bin/printf x > out", "/usr/bin/printf y >> app",
      "> only", "/bin/cat < in | /usr/bin/tr a-z A-Z > up", "/bin/cat <"}},
    // Should the line be dropped before its body is read, the body and the
    // delimiter run as commands that write nothing. A refused line's body is
    // read and dropped by the shell, each line compared with the delimiter.
    {"here-documents",
     {"/usr/bin/tr a-z A-Z << /bin/true", "/bin/true body", "/bin/true",
      "/usr/bin/tr a-z A-Z << /bin/true < in << /bin/false | /bin/cat", "/bin/true first",
      "/bin/true", "/bin/true second", "/bin/false", "/usr/bin/tr a-z A-Z << /bin/true |",
      "/bin/true dropped", "/bin/true"}},
    {"pipelines and lookups",
     {"/bin/cat in | /usr/bin/tr a-z A-Z | /usr/bin/sort -r", "nosuchcommand arg | /usr/bin/tr a b",
      "./nope", "printf 'path %s\\n' ok | tr a-z A-Z"}},
    // The commands that run inside the shell, alone and in a pipeline.
    // Their lines depend on none before them, so that a line dropped leaves
    // the others as they were.
    {"builtins",
     {"export A=1 B", "echo [ $HOME ] \"$NAME\"", "cd .", "pwd | /usr/bin/wc -c", "pwd > /dev/null",
      "unset A B", "echo x | /bin/cat", "export | /usr/bin/wc -l > /dev/null",
      "echo -n ok | /bin/cat"}},
};

enum class Fate {
    startup, // the store cannot be built: status 1, nothing written
    ends,    // a prompt cannot be made: the shell ends there
    dropped, // the line is dropped
    skipped, // one command of the line is not run
};

struct Expectation {
    std::string stage; // the function that decides, for the report
    Fate fate;
    std::string err; // the message on standard error, or ""
    std::string out; // the message on standard output, or ""
    // In "from" mode, when the line goes on after the failure to a stage
    // that then fails too: that stage's message on standard output.
    std::optional<std::string> from_out = std::nullopt;
    // In "from" mode, when the line goes on to such a stage: its fate.
    std::optional<Fate> from_fate = std::nullopt;
    // An input line could not be held: it is read to its newline and
    // dropped, and not shown.
    bool unshown = false;
};

std::vector<std::string> words_of(const std::string &record) {
    std::vector<std::string> words;
    std::istringstream in(record);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// What the shell owes for an allocation that failed with these frames on the
// stack, innermost first: the innermost function that decides how the failure
// is reported. Support routines (tov_strdup, tov_split_quoted, ...) report
// nothing themselves and are passed over.
std::optional<Expectation> expectation_for(const std::vector<std::string> &frames) {
    // A line of the input that cannot be held is read to its newline all the
    // same: the shell says so and goes on after it. A command line is
    // dropped with the bodies of its here-documents; a body line that cannot
    // be held fails its here-document; one that the shell reads to drop a
    // body is compared with the delimiter as it comes.
    const auto holds = [&](const char *name) {
        return std::find(frames.begin(), frames.end(), name) != frames.end();
    };
    const bool line_room = std::any_of(frames.begin(), frames.end(), [](const std::string &f) {
        return f.find("tov_line_room") != std::string::npos;
    });
    if (line_room) {
        if (holds("tov_heredoc_creator"))
            return Expectation{
                "here-document body", Fate::dropped, k_malloc_failed, "", k_exit_code_failed,
                std::nullopt,         true};
        // The body of a line that was refused or abandoned: no later stage
        // of that line runs to write anything.
        if (holds("tov_heredoc") || holds("tov_heredoc_drop_word"))
            return Expectation{"body line",   Fate::dropped, k_malloc_failed, "", std::nullopt,
                               Fate::dropped, true};
        if (holds("tov_get_user_input"))
            return Expectation{"input line", Fate::dropped, k_malloc_failed, "", std::nullopt,
                               std::nullopt, true};
        return std::nullopt;
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string &f = frames[i];
        if (f == "init_env")
            return Expectation{f, Fate::startup, "", ""};
        if (f == "get_pwd")
            return Expectation{f, Fate::ends, "", ""};
        // A body line that cannot be held: the here-document fails for want
        // of memory, and its line is dropped.
        if (f == "tov_heredoc_creator")
            return Expectation{"here-document body", Fate::dropped, k_malloc_failed, "",
                               k_exit_code_failed};
        if (f == "tov_get_user_input")
            return Expectation{f, Fate::ends, k_malloc_failed, ""};
        // The driver writes the message for the normaliser, which writes
        // nothing itself.
        if (f == "tov_normalizer")
            return Expectation{f, Fate::dropped, k_malloc_failed, ""};
        if (f == "tov_redirect_words")
            return Expectation{f, Fate::dropped, k_malloc_failed, ""};
        if (f == "tov_gen_exit_code_var")
            return Expectation{f, Fate::dropped, "", k_exit_code_failed};
        if (f == "tov_env_filler")
            return Expectation{f, Fate::dropped, k_malloc_failed, ""};
        if (f == "tov_parse_cmds")
            return Expectation{f, Fate::dropped, k_malloc_failed, ""};
        // A builtin routine that cannot hold what it writes, or the copy of
        // a variable: it says so and writes nothing else.
        if (f == "echo" || f == "tov_export" || f == "add_export" || f == "change_directory")
            return Expectation{"builtin", Fate::dropped, k_malloc_failed, ""};
        // In the shell, before the child is started: the command does not
        // run and gives 1 (EnvironmentTextsGiveOneAsAChildEndingWithOne).
        if (f == "env_to_strs")
            return Expectation{f, Fate::skipped, k_malloc_failed, ""};
        if (f == "tov_cmds_executor") {
            if (i == 0) // the table of the line's children
                return Expectation{f, Fate::dropped, k_malloc_failed, ""};
            for (std::size_t j = 0; j < i; ++j) {
                if (frames[j] == "tov_split")
                    return Expectation{"PATH split", Fate::skipped, k_malloc_failed, ""};
                if (frames[j] == "tov_strdup" || frames[j] == "tov_strmerger")
                    return Expectation{"lookup text", Fate::skipped, k_malloc_failed, ""};
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Whether err can be read as copies of message (between min_copies and
// max_copies of them) and some of the baseline's lines in their order. Output
// goes out one byte per write, so a message that a child writes while another
// process writes too comes out interleaved with it byte by byte; a baseline
// line is whole apart from such bytes.
class ErrReader {
  public:
    ErrReader(const std::string &err, const std::vector<std::string> &base,
              const std::string &message, std::size_t min_copies, std::size_t max_copies)
        : err_(err), base_(base), message_(message), min_(min_copies), max_(max_copies) {}

    bool explains() {
        return step(0, {}, 0, 0, 0);
    }

  private:
    // open: progress of each message copy begun and not finished, sorted;
    // line, offset: the baseline line being read and how far (offset 0: none,
    // and line is the first one that may still come).
    bool step(std::size_t pos, std::vector<std::size_t> open, std::size_t copies, std::size_t line,
              std::size_t offset) {
        std::sort(open.begin(), open.end());
        std::string key = std::to_string(pos) + "|" + std::to_string(copies) + "|" +
                          std::to_string(line) + "|" + std::to_string(offset);
        for (std::size_t p : open)
            key += "," + std::to_string(p);
        if (!seen_.insert(key).second)
            return false;
        if (pos == err_.size())
            return open.empty() && offset == 0 && copies >= min_;
        const char c = err_[pos];
        for (std::size_t i = 0; i < open.size(); ++i) {
            if (i > 0 && open[i] == open[i - 1])
                continue;
            if (message_[open[i]] != c)
                continue;
            std::vector<std::size_t> next = open;
            if (++next[i] == message_.size())
                next.erase(next.begin() + static_cast<long>(i));
            if (step(pos + 1, next, copies, line, offset))
                return true;
        }
        if (!message_.empty() && copies < max_ && message_[0] == c) {
            std::vector<std::size_t> next = open;
            if (message_.size() > 1)
                next.push_back(1);
            if (step(pos + 1, next, copies + 1, line, offset))
                return true;
        }
        if (offset > 0) {
            if (base_[line][offset] == c) {
                bool done = offset + 1 == base_[line].size();
                if (step(pos + 1, open, copies, done ? line + 1 : line, done ? 0 : offset + 1))
                    return true;
            }
            return false;
        }
        for (std::size_t j = line; j < base_.size(); ++j) {
            if (base_[j][0] != c)
                continue;
            bool done = base_[j].size() == 1;
            if (step(pos + 1, open, copies, done ? j + 1 : j, done ? 0 : 1))
                return true;
        }
        return false;
    }

    const std::string &err_;
    const std::vector<std::string> &base_;
    const std::string &message_;
    std::size_t min_;
    std::size_t max_;
    std::set<std::string> seen_;
};

struct Baseline {
    std::vector<std::string> outputs;
    std::vector<std::string> err_lines;
    int status = 0;
    bool sanitizer_report = false;
};

struct Sweep {
    const Session *session;
    bool from; // every allocation from N on fails, not only the N-th
    bool valgrind = false;
};

struct RunReport {
    long n = 0;
    std::size_t injected = 0;
    std::string stage; // first injection's deciding function
    std::string fault; // empty when the run met every expectation
};

std::vector<std::string> session_lines(const Session &session) {
    std::vector<std::string> lines = session.lines;
    lines.push_back(k_sentinel);
    lines.push_back(k_list_shell_fds);
    return lines;
}

std::string read_file(const std::string &path) {
    std::string bytes;
    if (FILE *f = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, got);
        std::fclose(f);
    }
    return bytes;
}

struct Shot {
    std::string cwd;
    Launched result;
    std::vector<std::string> injections; // one record per injected failure
};

std::vector<std::string> valgrind_prefix() {
    return {"valgrind",
            "--quiet",
            "--leak-check=full",
            "--errors-for-leak-kinds=definite,indirect",
            "--error-exitcode=99",
            "--child-silent-after-fork=yes"};
}

constexpr int k_valgrind_status = 99;

// One run of the session with the N-th allocation failing (n 0: none).
Shot shoot(const Sweep &sweep, long n) {
    TempDir dir;
    dir.write("in", "alpha\nbeta\n");
    Launch setup;
    if (sweep.valgrind)
        setup.argv = valgrind_prefix();
    setup.argv.push_back(NAUTIL_FAILALLOC_BINARY);
    for (const std::string &line : session_lines(*sweep.session))
        setup.input += line + "\n";
    setup.env = with_sanitizer_options(k_sweep_env);
    std::string log = dir.file("injected.log");
    if (n > 0) {
        setup.env.push_back("NAUTIL_FAIL_AT=" + std::to_string(n));
        setup.env.push_back(std::string("NAUTIL_FAIL_MODE=") + (sweep.from ? "from" : "once"));
        setup.env.push_back("NAUTIL_FAIL_LOG=" + log);
    }
    setup.cwd = dir.path();
    setup.timeout_ms = scaled_ms(sweep.valgrind ? 60000 : 20000);
    Shot shot;
    shot.cwd = dir.path();
    shot.result = launch(setup);
    for (const std::string &line : lines_of(read_file(log)))
        shot.injections.push_back(line);
    return shot;
}

std::string describe(const Shot &shot) {
    std::ostringstream text;
    text << "status " << shot.result.status << ", signal " << shot.result.signal << "\n";
    for (std::size_t i = 0; i < shot.result.outputs.size(); ++i)
        text << "  output " << i << ": [" << shot.result.outputs[i] << "]\n";
    text << "  stderr: [" << shot.result.err << "]\n";
    for (const std::string &record : shot.injections)
        text << "  injected at: " << record;
    return text.str();
}

// Standard output, line by line: before the failing line as without the
// failure; the failing line as its stage says; after it, in "once" mode as
// without the failure, else nothing, since the next prompt fails.
std::string judge_outputs(const Sweep &sweep, const Baseline &base, const Expectation &e, Fate fate,
                          const std::vector<std::string> &outputs) {
    const std::size_t lines = base.outputs.size();
    std::size_t d = 0;
    while (d < lines && outputs[d] == base.outputs[d])
        ++d;
    if (d == lines)
        return e.out.empty() ? "" : "the message \"nautil: malloc failed\" is missing";
    if (fate == Fate::ends) {
        for (std::size_t i = d; i < lines; ++i)
            if (!outputs[i].empty())
                return "output after the prompt that could not be made (line " + std::to_string(i) +
                       ")";
        return "";
    }
    if (outputs[d] != (sweep.from && e.from_out ? *e.from_out : e.out))
        return "line " + std::to_string(d) + " wrote what its stage does not allow";
    for (std::size_t i = d + 1; i < lines; ++i) {
        if (sweep.from ? !outputs[i].empty() : outputs[i] != base.outputs[i])
            return "line " + std::to_string(i) + " after the failing line " + std::to_string(d) +
                   (sweep.from ? " still wrote output" : " did not run as without the failure");
    }
    return "";
}

// Everything that a run owes, given the first injected failure's stage. Empty
// when the run is sound.
std::string judge(const Sweep &sweep, const Baseline &base, const Shot &shot,
                  const Expectation &e) {
    const Launched &r = shot.result;
    const std::size_t lines = base.outputs.size();
    const Fate fate = sweep.from && e.from_fate ? *e.from_fate : e.fate;
    if (r.timed_out)
        return "the shell hung";
    if (r.signal != 0)
        return "the shell was ended by signal " + std::to_string(r.signal);
    if (has_sanitizer_report(r.err) || r.status == k_sanitizer_status)
        return "sanitizer report";
    if (sweep.valgrind && r.status == k_valgrind_status)
        return "valgrind found an error or a leak";
    if (!sweep.from && shot.injections.size() != 1)
        return "\"once\" mode injected " + std::to_string(shot.injections.size()) + " failures";
    if (r.outputs.size() != lines)
        return "output not split into lines";
    if (fate == Fate::startup) {
        if (r.status != 1 || !r.out.empty() || !r.err.empty())
            return "a store that cannot be built must end the shell with status 1 and no output";
        return "";
    }
    // Standard error: the baseline's lines in order, some possibly missing,
    // and the stage's message once (any number of times in "from" mode, where
    // every later allocation fails too).
    const std::string &message = sweep.from ? std::string(k_malloc_failed) : e.err;
    std::size_t min_copies = sweep.from || e.err.empty() ? 0 : 1;
    std::size_t max_copies = sweep.from ? SIZE_MAX : 1;
    if (!ErrReader(r.err, base.err_lines, message, min_copies, max_copies).explains())
        return min_copies > 0 && r.err.find(message) == std::string::npos
                   ? "the stage's message \"nautil: malloc failed\\n\" is missing"
                   : "standard error holds something the stage does not write";
    const std::string fault = judge_outputs(sweep, base, e, fate, r.outputs);
    if (fault.empty() || !e.unshown)
        return fault;
    // The line that could not be held has no echo: with its echo put back
    // at the start of some line of the output, the run reads as its stage
    // says.
    const std::vector<std::string> input = session_lines(*sweep.session);
    const std::string &out = r.out;
    // The places an echo may start: the start of a line of the output, or
    // a prompt after output that ended without a newline.
    const std::string prompt = prompt_for(shot.cwd);
    std::vector<std::size_t> places = {0};
    for (std::size_t at = 0; at < out.size(); ++at)
        if (out[at] == '\n' || out.compare(at, prompt.size(), prompt) == 0)
            places.push_back(out[at] == '\n' ? at + 1 : at);
    // When the line was not all there yet, its prompt was shown before the
    // wait: only the line itself is missing after it.
    for (std::size_t at : places) {
        for (const std::string &prefix : {prompt, std::string("> "), std::string()}) {
            for (const std::string &line : input) {
                const std::string with = out.substr(0, at) + prefix + line + "\n" + out.substr(at);
                if (judge_outputs(sweep, base, e, fate, split_outputs(with, prompt, input)).empty())
                    return "";
            }
        }
    }
    return fault;
}

struct SweepTotals {
    std::size_t runs = 0;
    std::size_t injected = 0;
    std::size_t once_runs = 0; // the runs and injections of "once" mode alone
    std::size_t once_injected = 0;
    std::set<std::string> stages;
    std::vector<std::string> faults;
    std::mutex lock;
};

constexpr std::size_t k_max_reported = 12;

void note_fault(SweepTotals &totals, const std::string &text) {
    std::lock_guard<std::mutex> hold(totals.lock);
    totals.faults.push_back(text);
}

// Runs N = 1, 2, ... on several workers until a run sees no injection.
void sweep_session(const Sweep &sweep, const Baseline &base, SweepTotals &totals,
                   std::vector<RunReport> *reports) {
    std::atomic<long> next{1};
    std::atomic<long> end{LONG_MAX}; // the first N that injected nothing
    std::mutex lock;
    std::vector<RunReport> done;
    const unsigned workers = std::max(2u, std::min(6u, std::thread::hardware_concurrency() * 2));
    auto work = [&] {
        for (;;) {
            long n = next.fetch_add(1);
            if (n >= end.load())
                return;
            Shot shot = shoot(sweep, n);
            RunReport report;
            report.n = n;
            report.injected = shot.injections.size();
            if (shot.injections.empty()) {
                long seen = end.load();
                while (n < seen && !end.compare_exchange_weak(seen, n))
                    ;
            } else {
                std::optional<Expectation> e = expectation_for(words_of(shot.injections[0]));
                if (!e) {
                    report.fault = "allocation at a place the sweep does not know";
                } else {
                    report.stage = e->stage;
                    report.fault = judge(sweep, base, shot, *e);
                }
                if (!report.fault.empty())
                    note_fault(totals, std::string(sweep.session->name) +
                                           (sweep.from ? ", from N=" : ", once N=") +
                                           std::to_string(n) + ": " + report.fault + "\n" +
                                           describe(shot));
            }
            std::lock_guard<std::mutex> hold(lock);
            done.push_back(report);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < workers; ++i)
        pool.emplace_back(work);
    for (std::thread &t : pool)
        t.join();
    std::sort(done.begin(), done.end(),
              [](const RunReport &a, const RunReport &b) { return a.n < b.n; });
    std::lock_guard<std::mutex> hold(totals.lock);
    for (const RunReport &report : done) {
        if (report.n > end.load())
            continue;
        ++totals.runs;
        totals.injected += report.injected;
        if (!sweep.from) {
            ++totals.once_runs;
            totals.once_injected += report.injected;
        }
        if (!report.stage.empty())
            totals.stages.insert(report.stage);
        if (report.n < end.load() && report.injected == 0)
            totals.faults.push_back(std::string(sweep.session->name) + ": run " +
                                    std::to_string(report.n) +
                                    " injected nothing although a later one did");
    }
    if (reports != nullptr)
        *reports = done;
}

Baseline baseline_of(const Sweep &sweep) {
    Shot shot = shoot(sweep, 0);
    Baseline base;
    base.outputs = shot.result.outputs;
    base.err_lines = lines_of(shot.result.err);
    base.status = shot.result.status;
    base.sanitizer_report = has_sanitizer_report(shot.result.err);
    return base;
}

TEST(AllocationFailure, WrapReachesOnlyTheShellsOwnCalls) {
    // The functions that nautil's objects define, and every call in the
    // binary with the function that makes it.
    std::string archives = NAUTIL_OWN_ARCHIVES;
    std::replace(archives.begin(), archives.end(), ':', ' ');
    std::string own_cmd = "nm -C --defined-only " + archives +
                          " " NAUTIL_OWN_MAIN_OBJECT
                          " 2>/dev/null | sed -n 's/^[0-9a-f]* [TtWw] //p'";
    std::set<std::string> own;
    if (FILE *p = popen(own_cmd.c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, p) != nullptr) {
            std::string name = line;
            name.erase(name.find_last_not_of('\n') + 1);
            own.insert(name);
        }
        pclose(p);
    }
    ASSERT_GT(own.size(), 100u) << "nm found too few functions";
    std::string calls_cmd = std::string("objdump -d --no-show-raw-insn -C ") +
                            NAUTIL_FAILALLOC_BINARY +
                            " | awk '/^[0-9a-f]+ <.*>:$/ {fn=substr($0, index($0, \"<\") + 1);"
                            " sub(/>:$/, \"\", fn)} /\\tcall/ {c=$0; sub(/.*</, \"\", c);"
                            " sub(/>.*/, \"\", c); sub(/@plt$/, \"\", c); print fn \"\\t\" c}'";
    std::map<std::string, std::set<std::string>> callers; // callee -> callers
    if (FILE *p = popen(calls_cmd.c_str(), "r")) {
        char line[8192];
        while (std::fgets(line, sizeof line, p) != nullptr) {
            std::string text = line;
            text.erase(text.find_last_not_of('\n') + 1);
            std::size_t tab = text.find('\t');
            if (tab != std::string::npos)
                callers[text.substr(tab + 1)].insert(text.substr(0, tab));
        }
        pclose(p);
    }
    std::size_t wrapped_calls = 0;
    for (const char *wrapped : {"__wrap_malloc", "__wrap_calloc", "__wrap_realloc"}) {
        for (const std::string &caller : callers[wrapped]) {
            ++wrapped_calls;
            EXPECT_TRUE(own.count(caller))
                << caller << " calls " << wrapped << " but is not nautil's";
        }
    }
    EXPECT_GT(wrapped_calls, 5u) << "no call of nautil's reaches the shim";
    // Nothing of nautil's may allocate past the shim.
    for (const char *allocator :
         {"malloc", "calloc", "realloc", "reallocarray", "strdup", "strndup", "asprintf",
          "vasprintf", "getline", "getdelim", "realpath", "posix_memalign", "aligned_alloc",
          "__interceptor_malloc", "__interceptor_calloc", "__interceptor_realloc",
          "__interceptor_strdup", "__interceptor_strndup", "operator new(unsigned long)"}) {
        for (const std::string &caller : callers[allocator])
            EXPECT_FALSE(own.count(caller))
                << caller << " calls " << allocator << " around the shim";
    }
}

// A command whose environment texts cannot be made is not started, and gives
// the line 1 as a child ending with 1 would: the last command that gives a
// value decides, whether a command not found or a started child came before
// it, and a child started after it decides in its place. The texts are made
// once, for the first command started, and kept, as nothing in the shell
// changes the store: only that command's texts can fail, and a command after
// it makes them again. The sweep above sees the message and the skipped
// command; this checks the value.
TEST(AllocationFailure, EnvironmentTextsGiveOneAsAChildEndingWithOne) {
    struct Case {
        Session session;
        std::vector<std::string> outputs;
        bool started_after; // a child started after the failed one decides
    };
    const Case cases[] = {
        {{"environment texts of a last command",
          {"nosuch | /bin/echo x", "/usr/bin/printf '[%s]\\n' $?", "/bin/echo z"}},
         {"x\n", "[0]\n", "z\n", "SENTINEL\n", "0\n1\n2\n"},
         false},
        {{"environment texts of a first command",
          {"/bin/true | /bin/echo y", "/usr/bin/printf '[%s]\\n' $?", "/bin/echo z"}},
         {"y\n", "[0]\n", "z\n", "SENTINEL\n", "0\n1\n2\n"},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.session.name);
        const Sweep sweep{&c.session, false};
        const Baseline base = baseline_of(sweep);
        ASSERT_EQ(base.outputs, c.outputs);
        std::size_t failures = 0;
        for (long n = 1;; ++n) {
            Shot shot = shoot(sweep, n);
            if (shot.injections.empty())
                break;
            std::optional<Expectation> e = expectation_for(words_of(shot.injections[0]));
            if (!e || e->stage != "env_to_strs")
                continue;
            ++failures;
            const Launched &r = shot.result;
            ASSERT_EQ(r.outputs.size(), base.outputs.size()) << describe(shot);
            EXPECT_TRUE(ErrReader(r.err, base.err_lines, k_malloc_failed, 1, 1).explains())
                << "N " << n << "\n"
                << describe(shot);
            if (c.started_after) {
                EXPECT_EQ(r.outputs, base.outputs) << "N " << n << "\n" << describe(shot);
                continue;
            }
            EXPECT_EQ(r.outputs[0], "") << "N " << n << "\n" << describe(shot);
            EXPECT_EQ(r.outputs[1], "[1]\n") << "N " << n << "\n" << describe(shot);
            for (std::size_t i = 2; i < base.outputs.size(); ++i)
                EXPECT_EQ(r.outputs[i], base.outputs[i]) << "N " << n << ", line " << i;
        }
        // One failure for each allocation of the texts of the first command.
        EXPECT_GT(failures, 0u) << "no run failed in the environment texts";
    }
}

// A line dropped because a stage of the driver ran out of memory gives 1,
// whichever stage it was: the message alone would leave $? saying success.
TEST(AllocationFailure, LineDroppedForMemoryGivesOne) {
    const Session session{"dropped lines",
                          {"/bin/true", "/usr/bin/printf '%s\\n' x $HOME | /bin/cat",
                           "/usr/bin/printf '[%s]\\n' $?"}};
    const Sweep sweep{&session, false};
    const Baseline base = baseline_of(sweep);
    ASSERT_EQ(base.outputs,
              (std::vector<std::string>{"", "x\n/home/u\n", "[0]\n", "SENTINEL\n", "0\n1\n2\n"}));
    std::set<std::string> stages;
    for (long n = 1;; ++n) {
        Shot shot = shoot(sweep, n);
        if (shot.injections.empty())
            break;
        std::optional<Expectation> e = expectation_for(words_of(shot.injections[0]));
        // An input line that cannot be held is no line the driver drops.
        if (!e || e->fate != Fate::dropped || e->unshown)
            continue;
        const Launched &r = shot.result;
        ASSERT_EQ(r.outputs.size(), base.outputs.size()) << describe(shot);
        // Only the second line can be dropped: the first holds no word that
        // a stage copies, and a failure in the third would take its output.
        if (r.outputs[1] != e->out)
            continue;
        stages.insert(e->stage);
        EXPECT_EQ(r.outputs[2], "[1]\n") << "N " << n << ", " << e->stage << "\n" << describe(shot);
    }
    for (const char *stage : {"tov_normalizer", "tov_redirect_words", "tov_gen_exit_code_var",
                              "tov_env_filler", "tov_parse_cmds"})
        EXPECT_TRUE(stages.count(stage)) << "no run dropped the line in " << stage;
}

TEST(AllocationFailure, EveryAllocationFailsSoundly) {
    SweepTotals totals;
    std::map<std::string, std::vector<RunReport>> once_reports;
    for (const Session &session : k_sessions) {
        Baseline base = baseline_of({&session, false});
        ASSERT_EQ(base.outputs.size(), session_lines(session).size());
        ASSERT_FALSE(base.sanitizer_report) << session.name << ": a report without any failure";
        ASSERT_NE(base.status, k_sanitizer_status) << session.name;
        // The sweep compares against these, so they must be sound themselves.
        ASSERT_EQ(base.outputs[base.outputs.size() - 2], "SENTINEL\n") << session.name;
        ASSERT_EQ(base.outputs.back(), "0\n1\n2\n")
            << session.name << ": the shell holds descriptors beyond 0, 1 and 2";
        for (bool from : {false, true})
            sweep_session({&session, from}, base, totals,
                          from ? nullptr : &once_reports[session.name]);
    }
    std::printf("allocation sweep: %zu runs, %zu injected failures (\"once\": %zu runs, %zu "
                "failures; \"from\": %zu runs, %zu failures)\n",
                totals.runs, totals.injected, totals.once_runs, totals.once_injected,
                totals.runs - totals.once_runs, totals.injected - totals.once_injected);
    for (std::size_t i = 0; i < totals.faults.size() && i < k_max_reported; ++i)
        ADD_FAILURE() << totals.faults[i];
    EXPECT_EQ(totals.faults.size(), 0u);
    // The corpus must keep reaching every stage that can fail.
    for (const char *stage : {"init_env", "get_pwd", "tov_get_user_input", "tov_normalizer",
                              "tov_redirect_words", "tov_gen_exit_code_var", "tov_env_filler",
                              "tov_parse_cmds", "env_to_strs", "tov_cmds_executor", "PATH split",
                              "lookup text", "input line", "here-document body", "body line"})
        EXPECT_TRUE(totals.stages.count(stage)) << "no run failed in " << stage;

    if (k_sanitized || system("valgrind --version > /dev/null 2>&1") != 0)
        return;
    // Under valgrind, in the plain build, once per stage: the last N of the
    // stage in the session where it fails most often, the point at which the
    // stage has made the most that it must give back.
    struct Pick {
        const Session *session = nullptr;
        long runs = 0;
        long last = 0;
    };
    std::map<std::string, Pick> picks;
    for (const Session &session : k_sessions) {
        std::map<std::string, Pick> here;
        for (const RunReport &report : once_reports[session.name]) {
            if (report.stage.empty())
                continue;
            Pick &pick = here[report.stage];
            pick.session = &session;
            ++pick.runs;
            pick.last = std::max(pick.last, report.n);
        }
        for (const auto &[stage, pick] : here)
            if (pick.runs > picks[stage].runs)
                picks[stage] = pick;
    }
    std::vector<std::pair<const Session *, long>> sample;
    for (const auto &[stage, pick] : picks)
        sample.emplace_back(pick.session, pick.last);
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    auto work = [&] {
        for (std::size_t i = next.fetch_add(1); i < sample.size(); i = next.fetch_add(1)) {
            Sweep sweep{sample[i].first, false, true};
            Baseline base = baseline_of(sweep);
            Shot shot = shoot(sweep, sample[i].second);
            std::string fault = "nothing injected";
            if (base.status == k_valgrind_status)
                fault = "valgrind found an error or a leak without any injected failure";
            else if (!shot.injections.empty()) {
                std::optional<Expectation> e = expectation_for(words_of(shot.injections[0]));
                fault = e ? judge(sweep, base, shot, *e) : "unknown place";
            }
            std::lock_guard<std::mutex> hold(lock);
            EXPECT_EQ(fault, "") << "valgrind, " << sweep.session->name << ", N "
                                 << sample[i].second << "\n"
                                 << describe(shot);
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < 4; ++i)
        pool.emplace_back(work);
    for (std::thread &t : pool)
        t.join();
    std::printf("allocation sweep under valgrind: %zu runs\n", sample.size());
}

} // namespace
} // namespace nautil_test
