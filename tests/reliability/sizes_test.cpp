#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <thread>

#include "launch.hpp"
#include "support/driver.hpp"

// Sizes at the edges of the buffers and pipes on the way: here-document
// bodies and pipeline data of each size arrive byte for byte.

namespace nautil_test {
namespace {

const std::size_t k_sizes[] = {0, 511, 512, 513, 4095, 4096, 4097, 65535, 65536, 65537, 1u << 20};

// Bytes a body line may hold as typed: no control character reaches
// Readline as an editing key. Quotes and "$" stay as typed in a body.
const std::string k_body_chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                 " !#$%&()*+,-./:;<=>?@[]^_{}~'\"|";

// A body of exactly size bytes: lines of at most 63 characters, each ended by
// a newline, none of them the delimiter.
std::string body_of(std::size_t size, std::mt19937 &random) {
    std::string body;
    std::uniform_int_distribution<std::size_t> pick(0, k_body_chars.size() - 1);
    while (body.size() < size) {
        std::size_t line = std::min<std::size_t>(63, size - body.size() - 1);
        for (std::size_t i = 0; i < line; ++i)
            body += k_body_chars[pick(random)];
        body += '\n';
    }
    return body;
}

std::string data_of(std::size_t size, std::mt19937 &random) {
    std::string data(size, '\0');
    std::uniform_int_distribution<int> byte(0, 255);
    for (char &c : data)
        c = static_cast<char>(byte(random));
    return data;
}

TEST(Sizes, BodiesAndPipelineDataArriveByteForByte) {
    std::mutex lock;
    auto row = [&](std::size_t size) {
        std::mt19937 random(static_cast<unsigned>(size));
        std::string body = body_of(size, random);
        std::string data = data_of(size, random);
        TempDir dir;
        dir.write("data", data);
        // A body costs a write per byte in the reader: the largest one goes
        // through the pipeline alone.
        bool direct = size < k_sizes[std::size(k_sizes) - 1];
        std::string input = "/bin/cat << END | /bin/cat | /bin/cat > piped\n" + body + "END\n" +
                            "/bin/cat data | /bin/cat | /bin/cat > through\n" +
                            "/bin/cat < data > redirected\n";
        std::vector<const char *> bodies = {"piped"};
        if (direct) {
            input += "/bin/cat << END > direct\n" + body + "END\n";
            bodies.push_back("direct");
        }
        Launch setup;
        setup.input = input;
        setup.env = with_sanitizer_options(basic_env());
        setup.cwd = dir.path();
        setup.timeout_ms = scaled_ms(60000);
        Launched r = launch(setup);
        std::lock_guard<std::mutex> hold(lock);
        SCOPED_TRACE(std::to_string(size) + " bytes");
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(body.size(), size);
        for (const char *name : bodies) {
            std::string got = dir.read(name);
            EXPECT_EQ(got.size(), size) << name;
            EXPECT_TRUE(got == body) << name << ": the body changed on the way";
        }
        for (const char *name : {"through", "redirected"}) {
            std::string got = dir.read(name);
            EXPECT_EQ(got.size(), size) << name;
            EXPECT_TRUE(got == data) << name << ": the data changed on the way";
        }
    };
    // The rows are independent shells; the largest ones take seconds each.
    std::vector<std::thread> rows;
    for (std::size_t size : k_sizes)
        rows.emplace_back(row, size);
    for (std::thread &t : rows)
        t.join();
}

} // namespace
} // namespace nautil_test
