#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/temp_dir.hpp"

// The files of the repository that the comments and the documents name: each
// must exist, so that a reader who follows a name finds the file.
namespace nautil_test {
namespace {

namespace fs = std::filesystem;

const fs::path k_source_dir = NAUTIL_SOURCE_DIR;

// Names that look like files of the repository but are none, each for its
// reason. A name is listed as the text names it.
const char *const k_not_files[] = {
    // bench/README.md's example of where the table may be written.
    "table.md",
};

// The extensions of a bare name that is taken for a file of the repository;
// a name with a folder in front is taken for one whatever it ends with, when
// that folder is one of the repository's.
const char *const k_file_extensions[] = {".cpp", ".hpp", ".h", ".cmake", ".md", ".json"};

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text with everything outside the comments of C++ source made spaces;
// the newlines are kept, so a line of it is the line of the file.
std::string cpp_comments(const std::string &code) {
    std::string out(code.size(), ' ');
    enum { code_, line_, block_, string_, char_, raw_ } state = code_;
    std::string raw_end;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        char next = i + 1 < code.size() ? code[i + 1] : '\0';
        if (c == '\n') {
            out[i] = '\n';
            if (state != block_ && state != raw_)
                state = code_;
            continue;
        }
        switch (state) {
        case code_:
            if (c == '/' && next == '/') {
                state = line_;
                ++i;
            } else if (c == '/' && next == '*') {
                state = block_;
                ++i;
            } else if (c == 'R' && next == '"') {
                std::size_t open = code.find('(', i + 2);
                raw_end = ")" + code.substr(i + 2, open - i - 2) + "\"";
                state = raw_;
                i = open;
            } else if (c == '"') {
                state = string_;
            } else if (c == '\'' &&
                       !std::isalnum(static_cast<unsigned char>(i > 0 ? code[i - 1] : ' '))) {
                state = char_;
            }
            break;
        case line_:
            out[i] = c;
            break;
        case block_:
            if (c == '*' && next == '/') {
                state = code_;
                ++i;
            } else {
                out[i] = c;
            }
            break;
        case string_:
        case char_:
            if (c == '\\')
                ++i;
            else if (c == (state == string_ ? '"' : '\''))
                state = code_;
            break;
        case raw_:
            if (code.compare(i, raw_end.size(), raw_end) == 0) {
                i += raw_end.size() - 1;
                state = code_;
            }
            break;
        }
    }
    return out;
}

// The comments of a CMake file, kept in place as cpp_comments keeps them.
std::string cmake_comments(const std::string &code) {
    std::string out(code.size(), ' ');
    bool comment = false;
    bool quoted = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (c == '\n') {
            out[i] = '\n';
            comment = false;
        } else if (comment) {
            out[i] = c;
        } else if (c == '"' && (i == 0 || code[i - 1] != '\\')) {
            quoted = !quoted;
        } else if (c == '#' && !quoted) {
            comment = true;
        }
    }
    return out;
}

// The manual page with groff's font changes taken out and its escaped
// hyphens made plain.
std::string manual_text(const std::string &page) {
    return std::regex_replace(std::regex_replace(page, std::regex(R"(\\f[BIRP])"), ""),
                              std::regex(R"(\\-)"), "-");
}

struct Named {
    fs::path file; // relative to the source tree
    std::string text;
};

bool skipped_folder(const fs::path &dir) {
    std::string name = dir.filename().string();
    std::error_code error;
    // Build trees, wherever a build put them, and the fuzzers' inputs.
    return name.starts_with(".") || name.starts_with("build") || name == "corpus" ||
           name == "debian" || fs::exists(dir / "CMakeCache.txt", error);
}

// What each file of the tree says that a reader may take for a file name:
// the comments of the code and of the CMake files, and the documents whole.
std::vector<Named> named_texts(const fs::path &root) {
    std::vector<Named> texts;
    std::error_code error;
    fs::recursive_directory_iterator it(root, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::path &path = it->path();
        if (it->is_directory(error)) {
            if (skipped_folder(path))
                it.disable_recursion_pending();
            continue;
        }
        std::string name = path.filename().string();
        std::string ext = path.extension().string();
        fs::path file = path.lexically_relative(root);
        if (ext == ".cpp" || ext == ".hpp")
            texts.push_back({file, cpp_comments(read_file(path))});
        else if (name == "CMakeLists.txt" || ext == ".cmake")
            texts.push_back({file, cmake_comments(read_file(path))});
        else if (ext == ".md")
            texts.push_back({file, read_file(path)});
        else if (name == "nautil.1")
            texts.push_back({file, manual_text(read_file(path))});
    }
    EXPECT_FALSE(error) << error.message();
    std::sort(texts.begin(), texts.end(),
              [](const Named &a, const Named &b) { return a.file < b.file; });
    return texts;
}

std::vector<std::string> top_folders(const fs::path &root) {
    std::vector<std::string> folders = {".ci"};
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(root, error))
        if (entry.is_directory(error) && !skipped_folder(entry.path()))
            folders.push_back(entry.path().filename().string());
    return folders;
}

// True when word is taken for the name of a file or folder of the tree.
bool names_a_file(const std::string &word, const std::vector<std::string> &folders) {
    std::size_t slash = word.find('/');
    if (slash != std::string::npos && slash + 1 < word.size())
        return std::find(folders.begin(), folders.end(), word.substr(0, slash)) != folders.end();
    std::string stem = word.substr(0, word.rfind('.'));
    if (word.find('/') != std::string::npos ||
        std::none_of(stem.begin(), stem.end(), [](char c) { return std::isalpha(c) != 0; }))
        return false;
    return std::any_of(std::begin(k_file_extensions), std::end(k_file_extensions),
                       [&](const char *ext) { return word.ends_with(ext); });
}

// True when the name is found from the folder of the file that names it or
// from one of that folder's parents: the comments of tests/shell/ name
// support/driver.hpp as the tests include it, and main.cpp as the root has it.
bool exists_from(const fs::path &root, const fs::path &file, const std::string &word) {
    std::error_code error;
    for (fs::path dir = file.parent_path();; dir = dir.parent_path()) {
        if (fs::exists(root / dir / word, error))
            return true;
        if (dir.empty())
            return false;
    }
}

template <std::size_t N> bool listed(const char *const (&list)[N], const std::string &entry) {
    return std::find(std::begin(list), std::end(list), entry) != std::end(list);
}

// Each name of a file of the tree under root that is not there, as
// "file:line: name", in the order of the files and their lines.
std::vector<std::string> missing_names(const fs::path &root) {
    static const std::regex word_re(R"([A-Za-z0-9_.][A-Za-z0-9_./-]*)");
    const std::vector<std::string> folders = top_folders(root);
    std::vector<std::string> missing;
    for (const Named &named : named_texts(root)) {
        std::istringstream lines(named.text);
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number) {
            for (std::sregex_iterator it(line.begin(), line.end(), word_re), end; it != end; ++it) {
                std::size_t at = static_cast<std::size_t>(it->position());
                std::size_t after = at + static_cast<std::size_t>(it->length());
                // An absolute path, a variable's value, a glob, a system
                // header or an address is no file of the tree.
                if ((at > 0 &&
                     std::string("/$}~*<@:%\\").find(line[at - 1]) != std::string::npos) ||
                    (after < line.size() && (line[after] == '*' || line[after] == '{')))
                    continue;
                std::string word = it->str();
                while (!word.empty() && (word.back() == '.' || word.back() == '-'))
                    word.pop_back();
                if (word.starts_with("./"))
                    word.erase(0, 2);
                if (!names_a_file(word, folders) || exists_from(root, named.file, word) ||
                    listed(k_not_files, word))
                    continue;
                missing.push_back(named.file.string() + ":" + std::to_string(number) + ": " + word);
            }
        }
    }
    return missing;
}

// A small tree in which each kind of name is named once, found or not: the
// check reports exactly the stale ones, and nothing that only looks like a
// name.
TEST(FileNames, ReportsEachStaleNameWithItsLine) {
    TempDir tree;
    ASSERT_EQ(mkdir(tree.file("part").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(tree.file("build").c_str(), 0755), 0);
    tree.write("main.cpp", "int main() {}\n");
    tree.write("part/CMakeLists.txt", "# part/one.cpp and gone.cmake\nadd_library(x gone.cpp)\n");
    tree.write("part/one.cpp", "#include <readline/readline.h>\n"
                               "// main.cpp, part/one.cpp, /proc/self/fd, part/*.cpp and\n"
                               "/* a block that names\n"
                               "   part/two.cpp */ const char *k = \"part/three.cpp // x.hpp\";\n"
                               "const char *r = R\"(// part/four.cpp)\"; // old.hpp.\n");
    tree.write("README.md", "See `part/one.cpp`, part/ and part/gone/, and `nope.md`.\n");
    tree.write("build/made.cpp", "// part/five.cpp\n");
    std::vector<std::string> expected = {
        "README.md:1: part/gone/",           "README.md:1: nope.md",
        "part/CMakeLists.txt:1: gone.cmake", "part/one.cpp:4: part/two.cpp",
        "part/one.cpp:5: old.hpp",
    };
    EXPECT_EQ(missing_names(tree.path()), expected);
}

TEST(FileNames, EveryFileNamedExists) {
    std::vector<std::string> missing = missing_names(k_source_dir);
    std::string list;
    for (const std::string &entry : missing)
        list += entry + "\n";
    EXPECT_TRUE(missing.empty()) << "names of files that are not in the tree:\n" << list;
}

} // namespace
} // namespace nautil_test
