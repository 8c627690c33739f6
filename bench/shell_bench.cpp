// Whole-process benchmark: runs nautil, dash and bash on the same generated
// scripts, stdin a regular file (or a pipe) and stdout /dev/null, and prints
// the median wall time of each and the ratios as a Markdown table.
//
//   bench_shell [--nautil PATH] [--baseline PATH] [--dash PATH] [--bash PATH]
//               [--rounds N] [--max-time S] [--warmup N] [--only NAME[,NAME]]
//               [--env c|utf8|both] [--quick] [--cpu] [--keep] [--verbose]
//               [--list]
//
// Rounds are interleaved (nautil, dash, bash, nautil, dash, bash, ...) so that
// a change in the machine's load falls on every shell alike. Every run must
// exit with status 0 and write nothing to stderr; the here-document run must
// leave the exact body in its output file. A run that fails is reported, its
// cell shows "fail" and the program exits with status 1.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/long_line.hpp"

namespace {

// The defaults stand for what the command line leaves out. parse() overwrites them, and main fills
// an empty dash or bash from PATH; an empty baseline means that no second nautil is measured.
struct Options {
    std::string nautil = "build/nautil";
    std::string baseline;
    std::string dash;
    std::string bash;
    int rounds = 7;
    // In seconds, for the timed rounds of one table row, all shells together. 0 lifts the limit.
    double max_time = 60.0;
    int warmup = 1;
    // Empty selects the whole list of workloads; a name that matches none of them ends the program
    // before the first run.
    std::vector<std::string> only;
    bool cpu = false;
    bool keep = false;
    bool verbose = false;
    bool list = false;
    // parse() leaves at least one of these two true. A workload with a locale of its own is run in
    // that one whatever they say.
    bool env_c = true;
    bool env_utf8 = true;
};

// The label is for messages and the table. The path has to be absolute, because start() changes
// directory before it calls execve. main puts nautil first in its list, and the ratios rely on
// that.
struct Shell {
    std::string label;
    std::string path;
};

// How the input reaches the shell: a regular file; a pipe fed by cat; one
// end of a socket pair into which bench_shell's own child writes the whole
// input; a pipe into which that child writes 512 bytes at a time; or, with
// standard input /dev/null, the file named as the shell's argument, or its
// text given as `-c TEXT`.
// A workload of starts runs the shell `starts` times in one sample, each
// with standard input /dev/null; `make` runs GNU make on a Makefile whose
// SHELL is the shell under test.
enum class Feed { file, pipe, socket, chunks, argument, text, make };

// The environment of the shells besides PATH and HOME: the C locale on a
// dumb terminal, or the one most users have, a UTF-8 locale on an xterm with
// the system's /etc/inputrc (HOME holds no .inputrc). A workload may fix its
// own.
enum class Locale { c, utf8, wide_dumb };

struct Workload {
    std::string name;
    std::string description;
    Feed feed;
    std::string input;                           // file name of the script, in the work directory
    std::string path_var;                        // PATH given to every shell
    std::string expected;                        // exact contents expected in "out", when not empty
    std::optional<Locale> locale = std::nullopt; // fixed for this workload
    int starts = 1;                              // runs of the shell in one sample
    std::size_t variables = 0;                   // V00000=value0 ... added to the environment
};

// Both in seconds. wall runs from before the first fork to after the last wait, so it takes in
// whatever feeds the input. cpu comes from the shell's own rusage, which covers the children it
// waited for but not the feeder or cat.
struct Sample {
    double wall = 0;
    double cpu = 0;
};

// Status 2 tells a benchmark that could not be carried out from one in which a shell's run failed,
// for which main returns 1.
[[noreturn]] void die(const std::string &what) {
    std::fprintf(stderr, "bench_shell: %s\n", what.c_str());
    std::exit(2);
}

// To be called straight after the call that failed, since another library call in between may
// change errno.
[[noreturn]] void die_errno(const std::string &what) {
    die(what + ": " + std::strerror(errno));
}

// The monotonic clock does not jump when the system's date is set. Its zero point means nothing
// here, so use only differences between two results.
double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// For example, tv_sec 1 and tv_usec 250000 give 1.25.
double seconds(const timeval &tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

// Replaces a file that exists. An empty text skips the loop and leaves an empty file, which
// make_tenth_path() relies on.
void write_file(const std::string &path, const std::string &text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        die_errno("cannot create " + path);
    std::size_t done = 0;
    // A write may take fewer bytes than it was offered, so the loop goes on from done until the
    // text is out. A write interrupted by a signal is tried again.
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            die_errno("cannot write " + path);
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

// No value means that the file could not be opened, which run_once() tells apart from an empty
// file when it looks for the output. A read error after that ends the text as the end of the file
// does.
std::optional<std::string> read_file(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// Searches as a shell does: the first directory in order that has the name with execute permission
// wins, and an empty entry stands for the current directory. Returns an empty string when there is
// none, which main takes as a missing shell.
std::string find_in_path(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The test is <= so that an empty last entry counts too: in "/bin:" the colon at 4 sets start
    // to 5, which equals the size, and the last pass gives ".". Without a colon left, end is the
    // size and start passes it, which ends the loop.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

// Resolves symbolic links and relative parts against the directory bench_shell was started in,
// which a child has left by the time it uses the path. For a directory X_OK means that it can be
// entered, so main can pass the work directory here too.
std::string absolute(const std::string &path, const std::string &what) {
    char *resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        die_errno("cannot find " + what + " at " + path);
    std::string result = resolved;
    // realpath allocated the result because it was given no buffer, so it has to be freed here,
    // after the copy.
    std::free(resolved);
    if (access(result.c_str(), X_OK) != 0)
        die(what + " at " + result + " is not executable");
    return result;
}

// ---------------------------------------------------------------------------
// The inputs. Everything is generated from fixed texts, so two runs of the
// benchmark feed the shells the same bytes.

constexpr const char *default_path = "/usr/local/bin:/usr/bin:/bin";

// One line of exactly `size` bytes before its newline:
// "/bin/echo w0 w1 w2 ... > /dev/null", or with quoted words and $HOME
// references among them (the front-end benchmark's line).
std::string long_echo_line(std::size_t size, bool quoted) {
    return nautil_test::echo_line(size, quoted) + "\n";
}

// A here-document body of exactly `size` bytes, lines of `width` bytes with
// their newline (the last one shorter), with no '$' and no line equal to the
// delimiter. Lines of 152 bytes are wider than an 80-column screen after the
// prompt "> ".
std::string heredoc_body(std::size_t size, std::size_t width) {
    // Nothing in the filler is special to a shell, so a body under the unquoted delimiter END
    // comes out unchanged and can be compared byte for byte.
    const std::string filler = "the quick brown fox jumps over the lazy dog 0123456789 abcdefghij";
    std::string body;
    for (unsigned i = 0; body.size() < size; ++i) {
        std::string line = "line " + std::to_string(i);
        // The line is padded past its width and then cut to width - 1, which leaves one byte for
        // the newline.
        while (line.size() < width - 1)
            line += " " + filler;
        line.resize(width - 1);
        line += '\n';
        // The last line is cut so that the total comes out exact. With 1,048,576 bytes and a width
        // of 60, 17,476 full lines make 1,048,560 bytes; 16 are left, so the line is cut to 15 and
        // gets its newline.
        if (body.size() + line.size() > size) {
            line.resize(size - body.size() - 1);
            line += '\n';
        }
        body += line;
    }
    return body;
}

// Widths from low to high bytes before the newline, one for each of count
// lines, from a fixed generator (std::minstd_rand is the same everywhere).
std::vector<std::size_t> mixed_widths(std::size_t count, std::size_t low, std::size_t high) {
    // The generator starts from the same seed at each call, so two calls with the same arguments
    // give the same widths: the mixed here-document and the mixed echo lines have equal line
    // lengths.
    std::minstd_rand random(27);
    std::vector<std::size_t> widths;
    // high must not be below low. For 80 to 300 the remainder is taken by 221, which gives 0 to
    // 220, and so widths of 80 to 300.
    for (std::size_t i = 0; i < count; ++i)
        widths.push_back(low + random() % (high - low + 1));
    return widths;
}

// A here-document body of count lines of mixed widths, low to high bytes
// before the newline, with no '$' and no line equal to the delimiter.
std::string mixed_body(std::size_t count, std::size_t low, std::size_t high) {
    const std::string filler = "the quick brown fox jumps over the lazy dog 0123456789 abcdefghij";
    std::string body;
    std::size_t i = 0;
    for (std::size_t width : mixed_widths(count, low, high)) {
        std::string line = "line " + std::to_string(i++);
        while (line.size() < width)
            line += " " + filler;
        // The width leaves out the newline, which is added after the cut. Numbering the lines
        // keeps them distinct.
        line.resize(width);
        body += line + "\n";
    }
    return body;
}

// count command lines `echo w0 w1 ...` of mixed widths, low to high bytes
// before the newline: the builtin echo, run by the shell itself.
std::string mixed_echo_lines(std::size_t count, std::size_t low, std::size_t high) {
    std::string text;
    for (std::size_t width : mixed_widths(count, low, high)) {
        std::string line = "echo";
        for (unsigned w = 0; line.size() < width; ++w)
            line += " w" + std::to_string(w);
        line.resize(width);
        // The cut may fall just after a space, and a shell would drop that blank when it splits
        // the line into words. Cut to 8 bytes, "echo w0 w1" is "echo w0 " and becomes "echo w0x",
        // still 8 bytes wide.
        if (line.back() == ' ')
            line.back() = 'x';
        text += line + "\n";
    }
    return text;
}

// The text must bring its own newlines and may hold several lines: "cd d\ncd ..\n" repeated 1,000
// times gives 2,000 command lines.
std::string repeated(const std::string &line, int count) {
    std::string text;
    text.reserve(line.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

// The directories d1 .. d10 of the work directory; only d10 holds `tenth`
// (a symbolic link to /bin/true), the nine before it hold one unrelated file.
std::string make_tenth_path(const std::string &dir) {
    std::string path_var;
    for (int i = 1; i <= 10; ++i) {
        const std::string sub = dir + "/d" + std::to_string(i);
        // A directory or link that is there already is accepted, so the function can be called
        // again on the same work directory.
        if (mkdir(sub.c_str(), 0755) != 0 && errno != EEXIST)
            die_errno("cannot create " + sub);
        if (i < 10)
            write_file(sub + "/unrelated", "");
        else if (symlink("/bin/true", (sub + "/tenth").c_str()) != 0 && errno != EEXIST)
            die_errno("cannot create " + sub + "/tenth");
        // The result, "DIR/d1:DIR/d2:...:DIR/d10", holds none of the system's directories. A
        // script run with it can name only `tenth`, builtins or full paths, and a search for
        // `tenth` misses nine times before it finds the link.
        path_var += (i > 1 ? ":" : "") + sub;
    }
    return path_var;
}

std::vector<Workload> workloads() {
    const std::string body = heredoc_body(1024 * 1024, 60);
    const std::string wide_body = heredoc_body(1024 * 1024, 152);
    const std::string mixed = mixed_body(7000, 80, 300);
    return {
        {"line-512k", "one 512 KiB line `/bin/echo w0 w1 ... > /dev/null`", Feed::file,
         "line512k.in", default_path, ""},
        {"quoted-512k", "one 512 KiB line with quoted words and `$HOME` references", Feed::file,
         "quoted512k.in", default_path, ""},
        {"heredoc-1m", "`/bin/cat << END > out` with a 1 MiB body", Feed::file, "heredoc1m.in",
         default_path, body},
        {"heredoc-wide-1m", "`/bin/cat << END > out`, 1 MiB body in lines of 152 bytes", Feed::file,
         "heredocwide.in", default_path, wide_body},
        {"heredoc-mixed-7k", "`/bin/cat << END > out`, 7,000 body lines of 80 to 300 bytes",
         Feed::file, "heredocmixed.in", default_path, mixed},
        {"heredocs-60", "60 times `/bin/cat << END > /dev/null` with one 450-byte body line",
         Feed::file, "heredocs60.in", default_path, ""},
        {"echo-mixed-7k", "7,000 lines `echo w0 w1 ...` of 80 to 300 bytes", Feed::file,
         "echomixed.in", default_path, ""},
        {"lines-20k", "20,000 lines `> /dev/null`", Feed::file, "lines20k.in", default_path, ""},
        {"lines-80k", "80,000 lines `> /dev/null`", Feed::file, "lines80k.in", default_path, ""},
        {"true-2k", "2,000 lines `/bin/true`", Feed::file, "true2k.in", default_path, ""},
        {"path10-2k", "2,000 commands found in the 10th `PATH` entry", Feed::file, "path10.in",
         default_path, ""}, // PATH set by generate()
        {"echo-2k", "2,000 lines `echo hello world`", Feed::file, "echo2k.in", default_path, ""},
        {"cd-2k", "2,000 lines, `cd d` and `cd ..` in turn", Feed::file, "cd2k.in", default_path,
         ""},
        {"mixed-200", "200 times echo, export, cd, pwd, `cd ..`, `/bin/true | cat`, `<<`",
         Feed::file, "mixed200.in", default_path, ""},
        {"pipe-lines-20k", "20,000 lines `> /dev/null`, through a pipe", Feed::pipe, "lines20k.in",
         default_path, ""},
        {"pipe-line-512k", "one 512 KiB line, through a pipe", Feed::pipe, "line512k.in",
         default_path, ""},
        {"pipe-heredoc-1m", "`/bin/cat << END > out` with a 1 MiB body, through a pipe", Feed::pipe,
         "heredoc1m.in", default_path, body},
        {"pipe-heredoc-mixed-7k", "7,000 body lines of 80 to 300 bytes, through a pipe", Feed::pipe,
         "heredocmixed.in", default_path, mixed},
        {"pipe-echo-mixed-7k", "7,000 `echo` lines of 80 to 300 bytes, through a pipe", Feed::pipe,
         "echomixed.in", default_path, ""},
        {"socket-lines-20k", "20,000 lines `> /dev/null`, from a socket", Feed::socket,
         "lines20k.in", default_path, ""},
        {"socket-line-512k", "one 512 KiB line, from a socket", Feed::socket, "line512k.in",
         default_path, ""},
        {"script-mixed-200", "mixed-200 as `sh FILE`", Feed::argument, "mixed200.in", default_path,
         ""},
        {"script-lines-20k", "lines-20k as `sh FILE`", Feed::argument, "lines20k.in", default_path,
         ""},
        {"text-mixed-200", "mixed-200 as `sh -c TEXT`", Feed::text, "mixed200.in", default_path,
         ""},
        {"text-true", "`sh -c /bin/true`", Feed::text, "true1.in", default_path, ""},
        // What a start costs: a shell started over and over, as make, ssh and
        // cron start one for each command.
        {"starts-text-true-200", "200 starts of `sh -c /bin/true`", Feed::text, "true1.in",
         default_path, "", std::nullopt, 200},
        {"starts-file-200", "200 starts of `sh FILE`, FILE one line `/bin/true`",
         Feed::argument, "true1.in", default_path, "", std::nullopt, 200},
        {"make-200", "GNU make, 200 recipes `@echo \"recipe N\"`, SHELL the shell",
         Feed::make, "Makefile.in", default_path, ""},
        {"slow-lines-20k", "20,000 lines, 512 bytes a write, COLUMNS=1000000 TERM=dumb",
         Feed::chunks, "lines20k.in", default_path, "", Locale::wide_dumb},
        {"slow-line-512k", "one 512 KiB line, 512 bytes a write, COLUMNS=1000000 TERM=dumb",
         Feed::chunks, "line512k.in", default_path, "", Locale::wide_dumb},
    };
}

void generate(const std::string &dir, std::vector<Workload> &selected) {
    for (Workload &w : selected) {
        const std::string file = dir + "/" + w.input;
        if (access(file.c_str(), F_OK) == 0)
            continue;
        if (w.input == "line512k.in") {
            write_file(file, long_echo_line(512 * 1024, false));
        } else if (w.input == "quoted512k.in") {
            write_file(file, long_echo_line(512 * 1024, true));
        } else if (w.input == "heredoc1m.in" || w.input == "heredocwide.in" ||
                   w.input == "heredocmixed.in") {
            write_file(file, "/bin/cat << END > out\n" + w.expected + "END\n");
        } else if (w.input == "echomixed.in") {
            write_file(file, mixed_echo_lines(7000, 80, 300));
        } else if (w.input == "lines20k.in") {
            write_file(file, repeated("> /dev/null\n", 20000));
        } else if (w.input == "lines80k.in") {
            write_file(file, repeated("> /dev/null\n", 80000));
        } else if (w.input == "true1.in") {
            write_file(file, "/bin/true");
        } else if (w.input == "true2k.in") {
            write_file(file, repeated("/bin/true\n", 2000));
        } else if (w.input == "path10.in") {
            write_file(file, repeated("tenth\n", 2000));
        } else if (w.input == "echo2k.in") {
            write_file(file, repeated("echo hello world\n", 2000));
        } else if (w.input == "cd2k.in") {
            write_file(file, repeated("cd d\ncd ..\n", 1000));
        } else if (w.input == "Makefile.in") {
            // The recipes, without the SHELL line that run_once puts first. A
            // quote keeps make from running echo itself, as it would for a
            // plain command line under a shell it knows as a Bourne shell.
            std::string targets;
            std::string rules;
            for (int i = 0; i < 200; ++i) {
                const std::string target = "r" + std::to_string(i);
                targets += " " + target;
                rules += target + ":\n\t@echo \"recipe " + std::to_string(i) + "\"\n";
            }
            write_file(file, "all:" + targets + "\n.PHONY: all" + targets + "\n" + rules);
        } else if (w.input == "heredocs60.in") {
            const std::string line = heredoc_body(450, 451);
            write_file(file, repeated("/bin/cat << END > /dev/null\n" + line + "END\n", 60));
        } else if (w.input == "mixed200.in") {
            write_file(file, repeated("echo hello world\nexport A=1\ncd d\npwd\ncd ..\n"
                                      "/bin/true | cat\ncat << END > /dev/null\nbody\nEND\n",
                                      200));
        }
    }
    // The directory that the cd workloads enter.
    if (mkdir((dir + "/d").c_str(), 0755) != 0 && errno != EEXIST)
        die_errno("cannot create " + dir + "/d");
    for (Workload &w : selected)
        if (w.name == "path10-2k")
            w.path_var = make_tenth_path(dir);
}

// ---------------------------------------------------------------------------
// The environment store: new names exported one a line, and lookups with a
// large environment.

// The rows of the growth line below.
constexpr std::size_t k_export_counts[] = {10000, 20000, 40000, 100000};

std::string export_name(std::size_t count) {
    return "exports-" + std::to_string(count / 1000) + "k";
}

std::string export_input(std::size_t count) {
    return "export" + std::to_string(count / 1000) + "k.in";
}

std::vector<Workload> store_workloads() {
    std::vector<Workload> list;
    for (std::size_t count : k_export_counts) {
        char description[96];
        std::snprintf(description, sizeof description,
                      "%zu,%03zu new names, `export V...=...` one a line, as `sh FILE`",
                      count / 1000, count % 1000);
        list.push_back({export_name(count), description, Feed::argument, export_input(count),
                        default_path, ""});
    }
    Workload lookup = {"lookup-2k",
                       "2,000 lines `echo $V09999 $V00000 > /dev/null`, 10,000 "
                       "variables in the environment",
                       Feed::file,
                       "lookup2k.in",
                       default_path,
                       ""};
    lookup.variables = 10000;
    list.push_back(lookup);
    return list;
}

std::vector<Workload> every_workload() {
    std::vector<Workload> list = workloads();
    for (const Workload &w : store_workloads())
        list.push_back(w);
    return list;
}

// count names V000000 ... in an order of a fixed generator (the shuffle is
// written out, as std::shuffle may differ between libraries).
std::string export_lines(std::size_t count) {
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = i;
    std::minstd_rand random(35);
    for (std::size_t i = count - 1; i > 0; --i)
        std::swap(order[i], order[random() % (i + 1)]);
    std::string text;
    for (std::size_t n : order) {
        char line[64];
        std::snprintf(line, sizeof line, "export V%06zu=value%zu\n", n, n);
        text += line;
    }
    return text;
}

void generate_store_inputs(const std::string &dir, const std::vector<Workload> &selected) {
    for (const Workload &w : selected) {
        const std::string file = dir + "/" + w.input;
        if (access(file.c_str(), F_OK) == 0)
            continue;
        for (std::size_t count : k_export_counts)
            if (w.input == export_input(count))
                write_file(file, export_lines(count));
        if (w.input == "lookup2k.in")
            write_file(file, repeated("echo $V09999 $V00000 > /dev/null\n", 2000));
    }
}

// The entries V00000=value0 ... of a workload's environment, made once.
const std::vector<std::string> &store_variables(std::size_t count) {
    static std::vector<std::string> made;
    if (made.size() != count) {
        made.clear();
        for (std::size_t i = 0; i < count; ++i) {
            char entry[48];
            std::snprintf(entry, sizeof entry, "V%05zu=value%zu", i, i);
            made.push_back(entry);
        }
    }
    return made;
}

// ---------------------------------------------------------------------------
// Running one shell once.

struct RunResult {
    // True exactly when problem is empty. The sample is filled in either case, but main drops it
    // when this is false.
    bool ok = false;
    std::string problem;
    Sample sample;
};

// Takes a status as wait4 and waitpid give it. From a child of start(), exit status 127 can mean
// that execve failed, and 126 that its descriptors or directory could not be set up.
std::string describe_status(int status) {
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// Starts a child with the given descriptors as 0, 1 and 2 and the work
// directory as its current directory. Every descriptor the parent opened has
// O_CLOEXEC, so the child holds only these three.
pid_t start(const std::string &dir, const std::vector<const char *> &argv,
            const std::vector<const char *> &envp, int in, int out, int err) {
    const pid_t pid = fork();
    if (pid < 0)
        die_errno("fork");
    if (pid == 0) {
        // The copies that dup2 makes do not inherit close-on-exec, while the originals keep it, so
        // 0, 1 and 2 stay open across execve and the rest close. A child that held on to a pipe's
        // write end would keep the shell from seeing the end of its input.
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        // execve searches no PATH and needs both arrays to end in a null pointer, which the
        // callers put there. The casts only suit its C signature.
        execve(argv[0], const_cast<char *const *>(argv.data()),
               const_cast<char *const *>(envp.data()));
        // Reached only when execve fails. _exit skips the exit handlers and the stdio buffers
        // copied from the parent, whose text would otherwise be written twice.
        _exit(127);
    }
    return pid;
}

// The mode 0644 has an effect only when flags holds O_CREAT.
int open_or_die(const std::string &path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0)
        die_errno("cannot open " + path);
    return fd;
}

// Writes the file input into fd, `chunk` bytes a write (0: as much as a write
// takes), from a child of its own, which it returns; fd stays the caller's.
// The child closes other_end, the shell's end, so that it cannot wait for
// good on a pipe that nobody reads any more.
pid_t start_feeder(const std::string &input, int fd, int other_end, std::size_t chunk) {
    // Read before the fork, so that a missing input ends bench_shell itself with a message rather
    // than a child.
    const std::optional<std::string> text = read_file(input);
    if (!text)
        die_errno("cannot read " + input);
    const pid_t pid = fork();
    if (pid < 0)
        die_errno("fork");
    if (pid != 0)
        return pid;
    close(other_end);
    // Sets the default action whatever bench_shell inherited, so that writing after the shell has
    // gone ends the feeder by a signal. run_once() then reports the run as failed.
    signal(SIGPIPE, SIG_DFL);
    std::size_t done = 0;
    while (done < text->size()) {
        // The last piece may be shorter. lines20k.in is 20,000 times 12 bytes, 240,000 in all: at
        // 512 a write that is 468 full writes and one of 384.
        const std::size_t want =
            chunk == 0 ? text->size() - done : std::min(chunk, text->size() - done);
        const ssize_t n = write(fd, text->data() + done, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            _exit(1);
        done += static_cast<std::size_t>(n);
    }
    _exit(0);
}

// run_once() adds these to PATH and HOME, and together they are the shell's whole environment:
// nothing set where bench_shell was started reaches it.
std::vector<std::string> environment_of(Locale locale) {
    switch (locale) {
    case Locale::c:
        return {"TERM=dumb", "LC_ALL=C"};
    case Locale::utf8:
        return {"TERM=xterm", "LANG=C.UTF-8"};
    case Locale::wide_dumb:
        return {"TERM=dumb", "COLUMNS=1000000", "LANG=C.UTF-8"};
    }
    return {};
}

const char *locale_label(Locale locale) {
    switch (locale) {
    case Locale::c:
        return "C";
    case Locale::utf8:
        return "C.UTF-8, xterm";
    case Locale::wide_dumb:
        return "C.UTF-8, dumb";
    }
    return "";
}

RunResult run_once(const std::string &dir, const Shell &shell, const Workload &w, Locale locale) {
    const std::string out_file = dir + "/out";
    const std::string err_file = dir + "/stderr";
    unlink(out_file.c_str());

    const std::string path_env = "PATH=" + w.path_var;
    const std::string home_env = "HOME=" + dir;
    const std::vector<std::string> settings = environment_of(locale);
    std::vector<const char *> envp = {path_env.c_str(), home_env.c_str()};
    for (const std::string &setting : settings)
        envp.push_back(setting.c_str());
    for (const std::string &variable : store_variables(w.variables))
        envp.push_back(variable.c_str());
    envp.push_back(nullptr);
    std::string input = dir + "/" + w.input;
    std::vector<const char *> argv = {shell.path.c_str(), nullptr};
    std::string text;
    if (w.feed == Feed::argument) {
        argv = {shell.path.c_str(), input.c_str(), nullptr};
    } else if (w.feed == Feed::text) {
        text = read_file(input).value_or("");
        argv = {shell.path.c_str(), "-c", text.c_str(), nullptr};
    }
    if (w.feed == Feed::make) {
        static const std::string make = find_in_path("make");
        if (make.empty())
            die("GNU make must be in PATH for " + w.name);
        const std::optional<std::string> rules = read_file(input);
        input = dir + "/Makefile.run";
        write_file(input, "SHELL := " + shell.path + "\n" + rules.value_or(""));
        argv = {make.c_str(), "-s", "-f", input.c_str(), nullptr};
    }
    const bool by_argument =
        w.feed == Feed::argument || w.feed == Feed::text || w.feed == Feed::make;

    const int null_fd = open_or_die("/dev/null", O_WRONLY);
    const int err_fd = open_or_die(err_file, O_WRONLY | O_CREAT | O_TRUNC);

    RunResult result;
    int status = 0;
    int feeder_status = 0;
    rusage usage{};
    if (w.feed == Feed::file || by_argument) {
        const int in_fd = open_or_die(by_argument ? "/dev/null" : input, O_RDONLY);
        const double begin = now();
        // A workload of starts stops at the first run that fails.
        for (int run = 0; run < w.starts && status == 0; ++run) {
            const pid_t pid = start(dir, argv, envp, in_fd, null_fd, err_fd);
            if (wait4(pid, &status, 0, &usage) != pid)
                die_errno("wait4");
            result.sample.cpu += seconds(usage.ru_utime) + seconds(usage.ru_stime);
        }
        close(in_fd);
        result.sample.wall = now() - begin;
    } else if (w.feed == Feed::socket || w.feed == Feed::chunks) {
        // The feeder and the shell are timed together, as cat and the shell
        // are below.
        int fds[2];
        if (w.feed == Feed::socket ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0
                                   : pipe2(fds, O_CLOEXEC) != 0)
            die_errno("cannot make the input channel");
        const double begin = now();
        const pid_t feeder = start_feeder(input, fds[1], fds[0], w.feed == Feed::chunks ? 512 : 0);
        close(fds[1]);
        const pid_t pid = start(dir, argv, envp, fds[0], null_fd, err_fd);
        close(fds[0]);
        if (wait4(pid, &status, 0, &usage) != pid)
            die_errno("wait4");
        if (waitpid(feeder, &feeder_status, 0) != feeder)
            die_errno("waitpid");
        result.sample.wall = now() - begin;
        result.sample.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    } else {
        // cat input | shell: both are timed, from the start of cat to the end
        // of the later of the two.
        const int in_fd = open_or_die(input, O_RDONLY);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            die_errno("pipe");
        const std::vector<const char *> cat_argv = {"/bin/cat", nullptr};
        const double begin = now();
        const pid_t cat_pid = start(dir, cat_argv, envp, in_fd, fds[1], err_fd);
        const pid_t pid = start(dir, argv, envp, fds[0], null_fd, err_fd);
        close(in_fd);
        close(fds[0]);
        close(fds[1]);
        int cat_status = 0;
        rusage cat_usage{};
        if (wait4(pid, &status, 0, &usage) != pid)
            die_errno("wait4");
        if (wait4(cat_pid, &cat_status, 0, &cat_usage) != cat_pid)
            die_errno("wait4");
        result.sample.wall = now() - begin;
        result.sample.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
        feeder_status = cat_status;
    }
    close(null_fd);
    close(err_fd);

    const std::optional<std::string> err_text = read_file(err_file);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result.problem = "ended with " + describe_status(status);
    else if (!WIFEXITED(feeder_status) || WEXITSTATUS(feeder_status) != 0)
        result.problem = "what fed the input ended with " + describe_status(feeder_status);
    if (result.problem.empty() && err_text && !err_text->empty())
        result.problem = "wrote to stderr";
    if (result.problem.empty() && !w.expected.empty()) {
        const std::optional<std::string> out_text = read_file(out_file);
        if (!out_text)
            result.problem = "left no output file";
        else if (*out_text != w.expected)
            result.problem = "left " + std::to_string(out_text->size()) +
                             " bytes in the output file, not the " +
                             std::to_string(w.expected.size()) + " of the body";
    }
    if (!result.problem.empty() && err_text && !err_text->empty())
        result.problem += "; stderr begins: " + err_text->substr(0, 200);
    result.ok = result.problem.empty();
    return result;
}

// ---------------------------------------------------------------------------
// Measuring and reporting.

struct Cell {
    // One entry for each timed round that succeeded, in seconds of wall or CPU time as --cpu asks.
    // Warm-up runs are not entered.
    std::vector<double> times;
    // Once set, it stays set: the shell is left out of the rest of the row and its cell shows
    // "fail", even if earlier rounds gave times.
    bool failed = false;
};

// Takes its own copy, so that sorting leaves the caller's samples in the order of the rounds.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n == 0)
        return 0;
    // An even count has two middle values and takes their mean: 1, 2, 3 and 10 give (2 + 3) / 2 =
    // 2.5.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Keeps about three significant digits as times shrink: 1.234 gives "1.23", 0.1234 gives "0.123"
// and 0.01234 gives "0.0123".
std::string format_seconds(double s) {
    char buffer[32];
    if (s >= 1)
        std::snprintf(buffer, sizeof buffer, "%.2f", s);
    else if (s >= 0.1)
        std::snprintf(buffer, sizeof buffer, "%.3f", s);
    else
        std::snprintf(buffer, sizeof buffer, "%.4f", s);
    return buffer;
}

// Fewer decimals as the ratio grows: 1.234 gives "1.23", 12.34 gives "12.3" and 123.4 gives "123".
std::string format_ratio(double r) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, r >= 100 ? "%.0f" : r >= 10 ? "%.1f" : "%.2f", r);
    return buffer;
}

// Does not return, which the value lambda in parse() counts on. Help that was asked for goes to
// stdout with status 0, and after a mistake the same text goes to stderr.
void usage_and_exit(int status) {
    std::fprintf(status ? stderr : stdout,
                 "usage: bench_shell [options]\n"
                 "  --nautil PATH    nautil to measure (default build/nautil)\n"
                 "  --baseline PATH  a second nautil build, measured in the same rounds\n"
                 "  --dash PATH      dash to compare with (default: dash found in PATH)\n"
                 "  --bash PATH      bash to compare with (default: bash found in PATH)\n"
                 "  --rounds N       interleaved rounds per workload (default 7)\n"
                 "  --max-time S     after 3 rounds, stop a workload once its rounds took S\n"
                 "                   seconds in all (default 60; 0 means no limit)\n"
                 "  --warmup N       untimed runs of each shell before the rounds (default 1)\n"
                 "  --only NAMES     run only these workloads (comma-separated; repeatable)\n"
                 "  --env WHICH      c (LC_ALL=C, TERM=dumb), utf8 (LANG=C.UTF-8, TERM=xterm,\n"
                 "                   the system inputrc) or both (default)\n"
                 "  --quick          3 rounds, each workload stopping after 5 seconds\n"
                 "  --cpu            report user+system time of the shell and its children\n"
                 "                   instead of wall time\n"
                 "  --keep           keep the work directory with the generated inputs\n"
                 "  --verbose        print every sample on stderr\n"
                 "  --list           list the workloads and exit\n");
    std::exit(status);
}

Options parse(int argc, char **argv) {
    Options o;
    // Steps the loop's own counter, taken by reference, so that the loop goes on after the value.
    // The next word is taken whatever it looks like, even when it starts with '-'.
    auto value = [&](int &i) -> std::string {
        if (i + 1 >= argc)
            usage_and_exit(2);
        return argv[++i];
    };
    auto number = [&](const std::string &text) {
        char *end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // The whole text has to be a number, so "7x" is refused. A fraction passes, and the
        // options that count runs cut it down: 2.5 rounds are 2.
        if (text.empty() || *end != '\0' || v < 0)
            die("not a number: " + text);
        return v;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--nautil")
            o.nautil = value(i);
        else if (arg == "--baseline")
            o.baseline = value(i);
        else if (arg == "--dash")
            o.dash = value(i);
        else if (arg == "--bash")
            o.bash = value(i);
        else if (arg == "--rounds")
            o.rounds = static_cast<int>(number(value(i)));
        else if (arg == "--max-time")
            o.max_time = number(value(i));
        else if (arg == "--warmup")
            o.warmup = static_cast<int>(number(value(i)));
        else if (arg == "--only") {
            const std::string names = value(i);
            std::size_t start = 0;
            // Cuts at the commas and skips empty pieces, so "a,,b" gives a and b. The names are
            // added to those of an earlier --only.
            while (start <= names.size()) {
                std::size_t end = names.find(',', start);
                if (end == std::string::npos)
                    end = names.size();
                if (end > start)
                    o.only.push_back(names.substr(start, end - start));
                start = end + 1;
            }
        } else if (arg == "--env") {
            const std::string which = value(i);
            if (which != "c" && which != "utf8" && which != "both")
                die("--env takes c, utf8 or both");
            // Each flag is cleared only by the other's name, so "both" sets the two of them.
            o.env_c = which != "utf8";
            o.env_utf8 = which != "c";
        } else if (arg == "--quick") {
            // Options take effect in their order on the command line: a --rounds after --quick
            // changes its 3, and one before it is overwritten.
            o.rounds = 3;
            o.warmup = 1;
            o.max_time = 5;
        } else if (arg == "--cpu")
            o.cpu = true;
        else if (arg == "--keep")
            o.keep = true;
        else if (arg == "--verbose")
            o.verbose = true;
        else if (arg == "--list")
            o.list = true;
        else if (arg == "--help" || arg == "-h")
            usage_and_exit(0);
        else {
            std::fprintf(stderr, "bench_shell: unknown option %s\n", arg.c_str());
            usage_and_exit(2);
        }
    }
    // Checked after the cut to a whole number, so 0.5 is refused too. At least one round is needed
    // for a median.
    if (o.rounds < 1)
        die("--rounds must be at least 1");
    return o;
}

} // namespace

int main(int argc, char **argv) {
    Options o = parse(argc, argv);

    if (o.list) {
        for (const Workload &w : every_workload())
            std::printf("%-22s %s\n", w.name.c_str(), w.description.c_str());
        return 0;
    }

    std::vector<Shell> shells;
    shells.push_back({"nautil", absolute(o.nautil, "nautil")});
    if (!o.baseline.empty())
        shells.push_back({"baseline", absolute(o.baseline, "the baseline nautil")});
    if (o.dash.empty())
        o.dash = find_in_path("dash");
    if (o.bash.empty())
        o.bash = find_in_path("bash");
    if (o.dash.empty() || o.bash.empty())
        die("dash and bash must be in PATH, or given with --dash and --bash");
    shells.push_back({"dash", absolute(o.dash, "dash")});
    shells.push_back({"bash", absolute(o.bash, "bash")});

    const char *tmp = std::getenv("TMPDIR");
    std::string dir_template = std::string(tmp && *tmp ? tmp : "/tmp") + "/nautil-bench-XXXXXX";
    if (!mkdtemp(dir_template.data()))
        die_errno("cannot create a work directory");
    const std::string dir = absolute(dir_template, "the work directory");

    std::vector<Workload> selected;
    for (Workload &w : every_workload())
        if (o.only.empty() || std::find(o.only.begin(), o.only.end(), w.name) != o.only.end())
            selected.push_back(w);
    for (const std::string &name : o.only)
        if (std::none_of(selected.begin(), selected.end(),
                         [&](const Workload &w) { return w.name == name; }))
            die("no workload named " + name + " (see --list)");
    generate(dir, selected);
    generate_store_inputs(dir, selected);

    // One row of the table for each workload in each environment asked for,
    // or in the one the workload fixes.
    struct Row {
        Workload w;
        Locale locale;
    };
    std::vector<Row> rows;
    for (const Locale locale : {Locale::c, Locale::utf8}) {
        if ((locale == Locale::c && !o.env_c) || (locale == Locale::utf8 && !o.env_utf8))
            continue;
        for (const Workload &w : selected)
            if (!w.locale)
                rows.push_back({w, locale});
    }
    for (const Workload &w : selected)
        if (w.locale)
            rows.push_back({w, *w.locale});

    bool any_failure = false;
    std::vector<std::vector<Cell>> cells(rows.size(), std::vector<Cell>(shells.size()));
    for (std::size_t wi = 0; wi < rows.size(); ++wi) {
        const Workload &w = rows[wi].w;
        const Locale locale = rows[wi].locale;
        std::vector<Cell> &row = cells[wi];
        auto run = [&](std::size_t si, bool timed) {
            if (row[si].failed)
                return;
            const RunResult r = run_once(dir, shells[si], w, locale);
            if (!r.ok) {
                std::fprintf(stderr, "bench_shell: %s on %s (%s): %s\n", shells[si].label.c_str(),
                             w.name.c_str(), locale_label(locale), r.problem.c_str());
                row[si].failed = true;
                any_failure = true;
                return;
            }
            const double t = o.cpu ? r.sample.cpu : r.sample.wall;
            if (o.verbose)
                std::fprintf(stderr, "  %s %s%s: %.4f s (wall %.4f, cpu %.4f)\n", w.name.c_str(),
                             shells[si].label.c_str(), timed ? "" : " (warm-up)", t, r.sample.wall,
                             r.sample.cpu);
            if (timed)
                row[si].times.push_back(t);
        };
        std::fprintf(stderr, o.verbose ? "%s (%s):\n" : "%s (%s): round", w.name.c_str(),
                     locale_label(locale));
        for (int i = 0; i < o.warmup; ++i)
            for (std::size_t si = 0; si < shells.size(); ++si)
                run(si, false);
        const double begin = now();
        for (int round = 0; round < o.rounds; ++round) {
            if (round >= 3 && o.max_time > 0 && now() - begin > o.max_time)
                break;
            for (std::size_t si = 0; si < shells.size(); ++si)
                run(si, true);
            if (!o.verbose)
                std::fprintf(stderr, " %d", round + 1);
        }
        if (!o.verbose)
            std::fprintf(stderr, "\n");
    }

    // The table.
    std::printf("%s, median of interleaved rounds; stdin a regular file unless the "
                "workload says otherwise, stdout /dev/null.\n\n",
                o.cpu ? "User+system time of the shell and its children" : "Wall time");
    for (const Shell &s : shells)
        std::printf("- %s: %s\n", s.label.c_str(), s.path.c_str());
    std::printf("\n| workload | environment |");
    for (const Shell &s : shells)
        std::printf(" %s s |", s.label.c_str());
    for (std::size_t si = 1; si < shells.size(); ++si)
        std::printf(" nautil/%s |", shells[si].label.c_str());
    std::printf(" rounds |\n|---|---|");
    for (std::size_t i = 0; i < 2 * shells.size() - 1; ++i)
        std::printf("---:|");
    std::printf("---:|\n");

    std::vector<std::vector<std::optional<double>>> medians(rows.size());
    for (std::size_t wi = 0; wi < rows.size(); ++wi) {
        for (const Cell &c : cells[wi])
            medians[wi].push_back(c.failed || c.times.empty()
                                      ? std::nullopt
                                      : std::optional<double>(median(c.times)));
        std::printf("| %s | %s |", rows[wi].w.description.c_str(), locale_label(rows[wi].locale));
        for (const std::optional<double> &m : medians[wi])
            std::printf(" %s |", m ? format_seconds(*m).c_str() : "fail");
        for (std::size_t si = 1; si < shells.size(); ++si) {
            const std::optional<double> &a = medians[wi][0];
            const std::optional<double> &b = medians[wi][si];
            std::printf(" %s |", a && b && *b > 0 ? format_ratio(*a / *b).c_str() : "-");
        }
        std::size_t rounds = 0;
        for (const Cell &c : cells[wi])
            rounds = std::max(rounds, c.times.size());
        std::printf(" %zu |\n", rounds);
    }

    // How the cost of a line grows with the length of the session, in each
    // environment.
    for (const Locale locale : {Locale::c, Locale::utf8}) {
        std::optional<std::size_t> w20;
        std::optional<std::size_t> w80;
        for (std::size_t wi = 0; wi < rows.size(); ++wi) {
            if (rows[wi].locale != locale)
                continue;
            if (rows[wi].w.name == "lines-20k")
                w20 = wi;
            if (rows[wi].w.name == "lines-80k")
                w80 = wi;
        }
        if (w20 && w80) {
            std::printf("\nCost of 80,000 lines / cost of 20,000 lines (4.0 is linear), %s:",
                        locale_label(locale));
            for (std::size_t si = 0; si < shells.size(); ++si) {
                const std::optional<double> &a = medians[*w80][si];
                const std::optional<double> &b = medians[*w20][si];
                std::printf("%s %s %s", si ? "," : "", shells[si].label.c_str(),
                            a && b && *b > 0 ? format_ratio(*a / *b).c_str() : "-");
            }
            std::printf("\n");
        }
    }

    // How the cost of exporting new names grows with their number.
    for (const Locale locale : {Locale::c, Locale::utf8}) {
        std::optional<std::size_t> small;
        std::optional<std::size_t> large;
        for (std::size_t wi = 0; wi < rows.size(); ++wi) {
            if (rows[wi].locale != locale)
                continue;
            if (rows[wi].w.name == export_name(10000))
                small = wi;
            if (rows[wi].w.name == export_name(100000))
                large = wi;
        }
        if (small && large) {
            std::printf("\nCost of 100,000 exports / cost of 10,000 (10.0 is linear), %s:",
                        locale_label(locale));
            for (std::size_t si = 0; si < shells.size(); ++si) {
                const std::optional<double> &a = medians[*large][si];
                const std::optional<double> &b = medians[*small][si];
                std::printf("%s %s %s", si ? "," : "", shells[si].label.c_str(),
                            a && b && *b > 0 ? format_ratio(*a / *b).c_str() : "-");
            }
            std::printf("\n");
        }
    }

    if (o.keep)
        std::fprintf(stderr, "bench_shell: inputs kept in %s\n", dir.c_str());
    std::error_code ignored;
    if (!o.keep)
        std::filesystem::remove_all(dir, ignored);
    return any_failure ? 1 : 0;
}
