/*
 * Runs programs for the documentation tests and answers small questions about files. A Command
 * becomes a Program in the main run_command overload, where environment() merges the test's
 * variables with the overrides; the argv-only overload and run_installed go through it too. What
 * run_program returns is passed back untouched.
 */
#include "command.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace nautil_test {

namespace {

std::vector<std::string> environment(const std::vector<std::string> &overrides) {
    std::vector<std::string> entries;
    for (char **entry = environ; *entry != nullptr; ++entry)
        entries.emplace_back(*entry);
    for (const std::string &entry : overrides) {
        // The name keeps its '=', so PATH= replaces PATH=/bin but leaves PATHS=x alone. An
        // override must hold an '=': without one, npos + 1 wraps to 0 and the empty name matches
        // every entry.
        std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(entries, [&](const std::string &old) {
            return old.compare(0, name.size(), name) == 0;
        });
        entries.push_back(entry);
    }
    return entries;
}

} // namespace

CommandResult run_command(const Command &command) {
    Program program;
    program.argv = command.argv;
    program.env = environment(command.env);
    program.cwd = command.cwd;
    program.input = command.input;
    program.timeout_ms = command.timeout_ms;
    return run_program(program);
}

CommandResult run_command(const std::vector<std::string> &argv) {
    Command command;
    command.argv = argv;
    return run_command(command);
}

std::string find_program(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty())
            continue;
        std::string candidate = dir + "/" + name;
        // access() alone would also accept a directory that can be searched, so the regular-file
        // test comes first.
        if (is_file(candidate) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

std::string read_file(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool is_file(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

CommandResult run_installed(const std::string &program) {
    Command line;
    line.argv = {program};
    line.input = "echo installed\n";
    line.env = {"PATH=/usr/bin:/bin"};
    line.timeout_ms = 20000;
    return run_command(line);
}

} // namespace nautil_test
