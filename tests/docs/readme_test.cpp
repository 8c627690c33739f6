#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "command.hpp"
#include "support/driver.hpp"

// The examples of README.md are fenced blocks marked "nautil": lines that
// begin with "$ " are typed at the prompt ("$" alone is an empty line), lines
// that begin with "> " are here-document body lines (">" alone is an empty
// one), and every other line is output of the input line before it, on
// standard output or standard error. HTML comments just above a block set it
// up: "<!-- env NAME=value -->" adds a variable (or replaces one of the basic
// environment) and "<!-- status N -->" states the shell's exit status at the
// end. Each block runs in a fresh directory.

namespace nautil_test {
namespace {

struct Step {
    std::string input;
    std::vector<std::string> expected;
};

struct Example {
    std::size_t line = 0; // of the opening fence, from 1
    std::vector<std::string> env;
    std::optional<int> status;
    std::vector<Step> steps;
};

struct Parsed {
    std::vector<Example> examples;
    std::string error; // empty when the document is well formed
};

constexpr char k_fence_open[] = "```nautil";
constexpr char k_fence_close[] = "```";

std::string trim(const std::string &text) {
    const char *blank = " \t\r";
    std::size_t first = text.find_first_not_of(blank);
    if (first == std::string::npos)
        return "";
    std::size_t last = text.find_last_not_of(blank);
    return text.substr(first, last - first + 1);
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

// What a line wrote, line by line; a last line without its newline is marked,
// since no example can show it.
std::vector<std::string> output_lines(const std::string &text) {
    std::vector<std::string> lines = lines_of(text);
    if (!text.empty() && text.back() != '\n')
        lines.back() += "<no newline>";
    return lines;
}

std::string set_env(std::vector<std::string> &env, const std::string &entry) {
    std::size_t equal = entry.find('=');
    if (equal == std::string::npos || equal == 0)
        return "env directive without NAME=: " + entry;
    std::string name = entry.substr(0, equal + 1);
    for (std::string &old : env) {
        if (old.compare(0, name.size(), name) == 0) {
            old = entry;
            return "";
        }
    }
    env.push_back(entry);
    return "";
}

// The text inside "<!-- ... -->", or nothing when the line is not a comment.
std::optional<std::string> comment_of(const std::string &line) {
    std::string text = trim(line);
    if (text.size() < 7 || text.rfind("<!--", 0) != 0 || !text.ends_with("-->"))
        return std::nullopt;
    return trim(text.substr(4, text.size() - 7));
}

std::string parse_block(const std::vector<std::string> &body, Example &example) {
    for (const std::string &line : body) {
        if (line == "$" || line == ">") {
            example.steps.push_back({"", {}});
        } else if (line.rfind("$ ", 0) == 0 || line.rfind("> ", 0) == 0) {
            example.steps.push_back({line.substr(2), {}});
        } else if (example.steps.empty()) {
            return "output before the first input line: " + line;
        } else {
            example.steps.back().expected.push_back(line);
        }
    }
    if (example.steps.empty())
        return "an example without input";
    return "";
}

Parsed parse_examples(const std::string &markdown) {
    Parsed parsed;
    std::vector<std::string> lines = lines_of(markdown);
    Example pending;
    auto fail = [&](std::size_t at, const std::string &what) {
        parsed.error = "line " + std::to_string(at + 1) + ": " + what;
        return parsed;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (trim(line).empty())
            continue;
        if (auto comment = comment_of(line)) {
            if (comment->rfind("env ", 0) == 0) {
                std::string problem = set_env(pending.env, comment->substr(4));
                if (!problem.empty())
                    return fail(i, problem);
            } else if (comment->rfind("status ", 0) == 0) {
                try {
                    pending.status = std::stoi(comment->substr(7));
                } catch (...) {
                    return fail(i, "status directive without a number");
                }
            } else {
                pending = Example{};
            }
            continue;
        }
        if (trim(line) != k_fence_open) {
            pending = Example{};
            continue;
        }
        Example example = pending;
        pending = Example{};
        example.line = i + 1;
        std::vector<std::string> body;
        std::size_t j = i + 1;
        while (j < lines.size() && trim(lines[j]) != k_fence_close)
            body.push_back(lines[j++]);
        if (j == lines.size())
            return fail(i, "example block never closed");
        std::string problem = parse_block(body, example);
        if (!problem.empty())
            return fail(i, problem);
        parsed.examples.push_back(example);
        i = j;
    }
    return parsed;
}

// Compares what each input line wrote with the example: the expected lines
// of a step are taken, in order, from that line's standard output or else
// from the next unmatched line of standard error. Empty when they match,
// otherwise what went wrong first.
std::string compare(const std::vector<Step> &steps, const std::vector<std::string> &outputs,
                    const std::string &err) {
    if (outputs.size() != steps.size())
        return "the driver saw " + std::to_string(outputs.size()) + " lines, the example has " +
               std::to_string(steps.size());
    std::vector<std::string> err_lines = output_lines(err);
    std::size_t next_err = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::vector<std::string> out_lines = output_lines(outputs[i]);
        std::size_t next_out = 0;
        const std::string where = "after \"" + steps[i].input + "\": ";
        for (const std::string &expected : steps[i].expected) {
            if (next_out < out_lines.size() && out_lines[next_out] == expected) {
                ++next_out;
            } else if (next_err < err_lines.size() && err_lines[next_err] == expected) {
                ++next_err;
            } else {
                std::string got = next_out < out_lines.size() ? out_lines[next_out] : "nothing";
                std::string got_err = next_err < err_lines.size() ? err_lines[next_err] : "nothing";
                return where + "expected \"" + expected + "\", standard output has \"" + got +
                       "\" and standard error \"" + got_err + "\"";
            }
        }
        if (next_out < out_lines.size())
            return where + "unexpected output \"" + out_lines[next_out] + "\"";
    }
    if (next_err < err_lines.size())
        return "unexpected on standard error: \"" + err_lines[next_err] + "\"";
    return "";
}

std::string readme() {
    return read_file(std::string(NAUTIL_SOURCE_DIR) + "/README.md");
}

TEST(ReadmeExamples, ParserReadsBlocksDirectivesAndSteps) {
    struct Case {
        const char *name;
        std::string markdown;
        std::size_t examples;
        std::vector<std::string> env;    // of the first example
        std::optional<int> status;       // of the first example
        std::vector<std::string> inputs; // of the first example
        std::vector<std::size_t> counts; // expected lines per step of the first example
    };
    const Case cases[] = {
        {"plain block",
         "text\n```nautil\n$ echo a\na\n$ true\n```\n",
         1,
         {},
         {},
         {"echo a", "true"},
         {1, 0}},
        {"empty lines and body lines",
         "```nautil\n$\n$ cat << E\n> x\n>\n> E\nx\n\n```\n",
         1,
         {},
         {},
         {"", "cat << E", "x", "", "E"},
         {0, 0, 0, 0, 2}},
        {"directives apply to the next block",
         "<!-- env A=1 -->\n\n<!-- env PATH= -->\n<!-- status 3 -->\n```nautil\n$ x\n```\n",
         1,
         {"A=1", "PATH="},
         3,
         {"x"},
         {0}},
        {"a paragraph between cancels directives",
         "<!-- env A=1 -->\ntext\n```nautil\n$ x\n```\n",
         1,
         {},
         {},
         {"x"},
         {0}},
        {"other fences are not examples", "```sh\n$ not run\n```\n", 0, {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Parsed parsed = parse_examples(c.markdown);
        ASSERT_EQ(parsed.error, "");
        ASSERT_EQ(parsed.examples.size(), c.examples);
        if (c.examples == 0)
            continue;
        const Example &first = parsed.examples[0];
        EXPECT_EQ(first.env, c.env);
        EXPECT_EQ(first.status, c.status);
        std::vector<std::string> inputs;
        std::vector<std::size_t> counts;
        for (const Step &step : first.steps) {
            inputs.push_back(step.input);
            counts.push_back(step.expected.size());
        }
        EXPECT_EQ(inputs, c.inputs);
        EXPECT_EQ(counts, c.counts);
    }
}

TEST(ReadmeExamples, ParserRefusesMalformedExamples) {
    struct Case {
        const char *name;
        std::string markdown;
        std::string error; // a part of the expected error
    };
    const Case cases[] = {
        {"output before input", "```nautil\nstray\n$ x\n```\n", "output before"},
        {"unclosed block", "```nautil\n$ x\n", "never closed"},
        {"empty block", "```nautil\n```\n", "without input"},
        {"env without a name", "<!-- env NOEQUALS -->\n```nautil\n$ x\n```\n", "NAME="},
        {"status without a number", "<!-- status x -->\n```nautil\n$ x\n```\n", "number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Parsed parsed = parse_examples(c.markdown);
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
}

TEST(ReadmeExamples, ComparisonCatchesWrongMissingAndMisplacedOutput) {
    const std::vector<Step> steps = {{"a", {"A", "oops"}}, {"b", {"B1", "B2"}}};
    struct Case {
        const char *name;
        std::vector<std::string> outputs;
        std::string err;
        bool matches;
    };
    const Case cases[] = {
        {"exact", {"A\n", "B1\nB2\n"}, "oops\n", true},
        {"stderr line on stdout also counts", {"A\noops\n", "B1\nB2\n"}, "", true},
        {"wrong text", {"A\n", "B1\nB3\n"}, "oops\n", false},
        {"missing line", {"A\n", "B1\n"}, "oops\n", false},
        {"extra output", {"A\nextra\n", "B1\nB2\n"}, "oops\n", false},
        {"extra error", {"A\n", "B1\nB2\n"}, "oops\nmore\n", false},
        {"missing error", {"A\n", "B1\nB2\n"}, "", false},
        {"output of the wrong line", {"A\nB1\n", "B2\n"}, "oops\n", false},
        {"lines out of order", {"A\n", "B2\nB1\n"}, "oops\n", false},
        {"no final newline", {"A\n", "B1\nB2"}, "oops\n", false},
        {"fewer lines than the example", {"A\n"}, "oops\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem = compare(steps, c.outputs, c.err);
        EXPECT_EQ(problem.empty(), c.matches) << problem;
    }
}

TEST(ReadmeExamples, EveryExampleRunsAsShown) {
    Parsed parsed = parse_examples(readme());
    ASSERT_EQ(parsed.error, "");
    // The tour shows quotes, variables, pipes, redirections, here-documents,
    // lookup, exit codes and diagnostics; far fewer blocks means the marking
    // of the examples has been lost.
    ASSERT_GE(parsed.examples.size(), 15u);
    for (const Example &example : parsed.examples) {
        SCOPED_TRACE("README.md example at line " + std::to_string(example.line));
        TempDir dir;
        nautil_test::Run run;
        run.cwd = dir.path();
        run.env = basic_env();
        for (const std::string &entry : example.env)
            ASSERT_EQ(set_env(run.env, entry), "");
        for (const Step &step : example.steps)
            run.input += step.input + "\n";
        Result result = run_shell(run);
        ASSERT_FALSE(result.timed_out);
        EXPECT_EQ(compare(example.steps, result.outputs, result.err), "")
            << "standard output:\n"
            << result.out << "\nstandard error:\n"
            << result.err;
        if (example.status) {
            EXPECT_EQ(result.status, *example.status);
        }
    }
}

} // namespace
} // namespace nautil_test
