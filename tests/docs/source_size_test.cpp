#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

// The size of the product's files: a file is one part, small enough to read
// whole.
namespace nautil_test {
namespace {

namespace fs = std::filesystem;

const fs::path k_source_dir = NAUTIL_SOURCE_DIR;

constexpr std::size_t k_most_lines = 250;

std::size_t line_count(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return static_cast<std::size_t>(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// The product's sources and headers: those at the root and in the folders of
// the program and its libraries, as the style checks take them.
std::vector<fs::path> product_files() {
    std::vector<fs::path> files;
    std::error_code error;
    auto take = [&](const fs::path &path) {
        const std::string ext = path.extension().string();
        if (ext == ".cpp" || ext == ".hpp")
            files.push_back(path.lexically_relative(k_source_dir));
    };
    for (const fs::directory_entry &entry : fs::directory_iterator(k_source_dir, error))
        if (entry.is_regular_file(error))
            take(entry.path());
    for (const char *folder : {"utils", "builtins", "libtovx", "input", "signals"}) {
        fs::recursive_directory_iterator it(k_source_dir / folder, error), end;
        for (; !error && it != end; it.increment(error))
            if (it->is_regular_file(error))
                take(it->path());
    }
    EXPECT_FALSE(error) << error.message();
    std::sort(files.begin(), files.end());
    return files;
}

TEST(SourceSize, NoProductFileIsOverTheSize) {
    const std::vector<fs::path> files = product_files();
    ASSERT_FALSE(files.empty());
    std::string over;
    for (const fs::path &file : files) {
        const std::size_t lines = line_count(k_source_dir / file);
        if (lines > k_most_lines)
            over += file.string() + ": " + std::to_string(lines) + " lines\n";
    }
    EXPECT_EQ(over, "") << "over " << k_most_lines << " lines";
}

} // namespace
} // namespace nautil_test
