#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "store_model.hpp"
#include "support/driver.hpp"

// Through the running shell: thousands of names exported in random order,
// some set again and some unset in between, reach a child and export's
// listing in the store's order, byte for byte.
namespace {

// The sanitizer build gives the shell its options in the environment.
std::string without_sanitizer_options(const std::string &text) {
    std::string kept;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        if (line.find("SAN_OPTIONS=") == std::string::npos)
            kept += line;
        at = end;
    }
    return kept;
}

TEST(EnvStoreShell, ChildrenAndExportSeeThousandsOfRandomNamesInStoreOrder) {
    std::minstd_rand random(1135);
    env_test::Model model;
    model.insert("PATH", "/usr/bin:/bin");
    // Names of mixed case, with "_" and digits, so that upper case, "_" and
    // lower case all meet; the pool is smaller than the number of exports,
    // so many are set again.
    const char letters[] = "AZaz_Qq";
    std::vector<std::string> pool;
    for (int i = 0; i < 3000; ++i) {
        std::string name(1, letters[random() % (sizeof letters - 1)]);
        name += std::to_string(random() % 100000);
        pool.push_back(name);
    }
    std::string script;
    for (int line = 0; line < 300; ++line) {
        if (line % 10 == 9) {
            // Unset a few names, some of them absent.
            script += "unset";
            for (int k = 0; k < 8; ++k) {
                const std::string &name = pool[random() % pool.size()];
                script += " " + name;
                model.erase(name);
            }
            script += "\n";
            continue;
        }
        script += "export";
        for (int k = 0; k < 15; ++k) {
            const std::string &name = pool[random() % pool.size()];
            const std::string value = "v" + std::to_string(line) + "=" + std::to_string(k);
            script += " " + name + "=" + value;
            model.put(name, value);
        }
        script += "\n";
    }
    script += "/usr/bin/env\nexport\n";

    nautil_test::Run request;
    request.input = script;
    request.env = nautil_test::basic_env();
    request.use_wrapper = false; // valgrind would add variables of its own
    request.feed = nautil_test::Feed::file;
    const nautil_test::Result result = nautil_test::run_shell(request);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(result.outputs.size(), 302u);

    std::string env_text;
    std::string export_text;
    for (const auto &row : model.rows) {
        env_text += row.first + "=" + row.second + "\n";
        export_text += "declare -x " + row.first + "=\"" + row.second + "\"\n";
    }
    EXPECT_GT(model.rows.size(), 2000u);
    EXPECT_TRUE(without_sanitizer_options(result.outputs[300]) == env_text)
        << result.outputs[300].substr(0, 300);
    EXPECT_TRUE(without_sanitizer_options(result.outputs[301]) == export_text)
        << result.outputs[301].substr(0, 300);
}

} // namespace
