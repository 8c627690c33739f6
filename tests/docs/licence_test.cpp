#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "command.hpp"
#include "docs_text.hpp"

// nautil is under GPL-3.0-or-later, and every place that states its terms
// says the same: the licence text, the package's copyright file and the
// README.
namespace nautil_test {
namespace {

const std::string k_source_dir = NAUTIL_SOURCE_DIR;

TEST(Licence, CopyingHoldsTheGplVersionThree) {
    const std::string copying = read_file(k_source_dir + "/COPYING");
    EXPECT_TRUE(copying.starts_with("                    GNU GENERAL PUBLIC LICENSE\n"
                                    "                       Version 3, 29 June 2007\n"))
        << copying.substr(0, 200);
    // Debian keeps the same text for every package that uses the licence.
    const std::string shipped = read_file("/usr/share/common-licenses/GPL-3");
    if (!shipped.empty()) {
        EXPECT_TRUE(copying == shipped) << "COPYING differs from /usr/share/common-licenses/GPL-3";
    }
}

// The copyright file in Debian's machine-readable format: a header paragraph
// that names the format, a Files paragraph for the whole tree, and the
// licence that paragraph names spelled out in a paragraph of its own.
TEST(Licence, PackageCopyrightIsMachineReadable) {
    std::istringstream text(read_file(k_source_dir + "/debian/copyright"));
    std::vector<std::vector<std::string>> paragraphs(1);
    for (std::string line; std::getline(text, line);) {
        if (line.empty()) {
            if (!paragraphs.back().empty())
                paragraphs.emplace_back();
            continue;
        }
        paragraphs.back().push_back(line);
    }
    ASSERT_EQ(paragraphs.size(), 3u);
    const std::vector<std::string> &header = paragraphs[0];
    const std::vector<std::string> &files = paragraphs[1];
    const std::vector<std::string> &licence = paragraphs[2];
    EXPECT_EQ(header[0],
              "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], "Files: *");
    EXPECT_EQ(files[1], "Copyright: 2026 the nautil developers");
    EXPECT_EQ(files[2], "License: GPL-3+");
    ASSERT_GT(licence.size(), 1u);
    EXPECT_EQ(licence[0], "License: GPL-3+");
    std::string body;
    for (std::size_t i = 1; i < licence.size(); ++i) {
        EXPECT_TRUE(licence[i].starts_with(" ")) << "not a continuation line: " << licence[i];
        body += licence[i] + "\n";
    }
    for (const char *said : {"either version 3 of the License, or\n (at your option) any later",
                             "/usr/share/common-licenses/GPL-3"})
        EXPECT_NE(body.find(said), std::string::npos) << said;
    EXPECT_EQ(read_file(k_source_dir + "/debian/copyright").find("rights reserved"),
              std::string::npos);
}

TEST(Licence, ReadmeStatesTheLicence) {
    const std::string readme = readme_text();
    const std::size_t section = readme.find("## Licence ");
    ASSERT_NE(section, std::string::npos);
    EXPECT_NE(readme.find("GPL-3.0-or-later", section), std::string::npos);
    EXPECT_NE(readme.find("`COPYING`", section), std::string::npos);
}

} // namespace
} // namespace nautil_test
