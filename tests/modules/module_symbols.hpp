#pragma once

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Reading an object module's global symbols, for the tests that check what
// each module defines and what it needs.
namespace module_test {

// Sanitizer builds instrument every object; what their runtime adds is not a
// dependency of the module as delivered.
inline bool is_instrumentation(const std::string &name) {
    static const char *const prefixes[] = {"__asan", "__ubsan", "__sanitizer",      "__lsan",
                                           "_ZTI",   "_ZTS",    "_ZTVN10__cxxabiv1"};
    for (const char *prefix : prefixes)
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

inline bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Global symbols of an object file as "T name" / "U name" entries.
inline std::set<std::string> global_symbols(const std::string &object) {
    std::set<std::string> symbols;
    const std::string command = "nm -g '" + object + "'";
    FILE *nm = popen(command.c_str(), "r");
    if (nm == nullptr)
        return {"<popen failed>"};
    char line[512];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        // "address type name" for a defined symbol, "type name" otherwise.
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        if (words.size() < 2)
            continue;
        const std::string &name = words.back();
        if (sanitized_build() && is_instrumentation(name))
            continue;
        symbols.insert(words[words.size() - 2] + " " + name);
    }
    if (pclose(nm) != 0)
        symbols.insert("<nm failed>");
    return symbols;
}

} // namespace module_test
