#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "builtin_helpers.hpp"

namespace {

using builtins_test::Words;
using builtins_test::written_to_pipe;

struct EchoCase {
    std::vector<std::string> args;
    const char *output;
};

std::string trace_of(const std::vector<std::string> &args) {
    std::string trace = "echo";
    for (const std::string &arg : args)
        trace += " [" + arg + "]";
    return trace;
}

TEST(Echo, PrintsWordsAndTreatsOnlyTheFirstNOptionAsAnOption) {
    const EchoCase cases[] = {
        {{}, "\n"},
        {{"hello", "world"}, "hello world\n"},
        {{"a  b"}, "a  b\n"},
        {{"-n", "hello"}, "hello"},
        {{"-n"}, ""},
        {{"-n", "-n", "hello"}, "-n hello"},
        {{"n", "hello"}, "hello"},
        {{"-nnn", "x"}, "x"},
        {{"-n-n", "x"}, "x"},
        {{"--n", "x"}, "x"},
        {{"hello", "-n"}, "hello "},
        {{"a", "-n", "b"}, "a b"},
        {{"-", "hello"}, "hello\n"},
        {{"--", "hello"}, "hello\n"},
        {{"-", "-n", "x"}, "x"},
        {{"hello", ""}, "hello \n"},
        {{"", "a"}, "a\n"},
        {{"  hi"}, "hi\n"},
        {{"  -n", "x"}, "x"},
        {{"\t\n\v\f\r -n", "x"}, "x"},
        {{"-nx", "y"}, "-nx y\n"},
        {{"-N", "x"}, "-N x\n"},
        {{"-e", "x"}, "-e x\n"},
        {{"-n", "  padded"}, "padded"},
    };
    for (const EchoCase &c : cases) {
        SCOPED_TRACE(trace_of(c.args));
        Words words(c.args);
        int result = -1;
        std::string out = written_to_pipe([&](int fd) { result = echo(fd, words.table()); });
        EXPECT_EQ(out, c.output);
        EXPECT_EQ(result, 0);
    }
}

} // namespace
