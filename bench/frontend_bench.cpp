#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <string>

#include "nautil.hpp"
#include "support/long_line.hpp"
#include "utils/utils.hpp"

namespace {

using nautil_test::echo_line;
using nautil_test::long_line;

void syntax_check(benchmark::State &state) {
    const std::string line = long_line(static_cast<std::size_t>(state.range(0)));
    t_data data = {};
    for (auto _ : state)
        benchmark::DoNotOptimize(tov_syntatic_verif(&data, line.c_str()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void normalizer(benchmark::State &state) {
    const std::string line = long_line(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        char *out = tov_normalizer(line.c_str());
        benchmark::DoNotOptimize(out);
        free(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void split_quoted(benchmark::State &state) {
    const std::string line = long_line(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        char **words = tov_split_quoted(line.c_str(), ' ');
        benchmark::DoNotOptimize(words);
        tov_freer_tab(words);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The stages of the driver one after the other on the 512 KiB echo line,
// plain (range 1 is 0) or with quoted words and $HOME references (1): every
// stage should cost about the same on both. Each one gets what the one
// before it left, made once before the timing.
struct t_echo_bench {
    std::string raw;
    char *clean;
    t_data data;
};

t_echo_bench echo_bench(const benchmark::State &state) {
    static char home[] = "HOME=/home/somebody";
    static char path[] = "PATH=/usr/bin:/bin";
    static char *env[] = {home, path, nullptr};
    t_echo_bench b = {echo_line(512 << 10, state.range(0) != 0), nullptr, {}};
    b.clean = tov_normalizer(b.raw.c_str());
    b.data.env = init_env(env);
    if (tov_gen_exit_code_var(&b.data) != 0 || b.clean == nullptr || b.data.env == nullptr)
        std::abort();
    return b;
}

void echo_bench_done(benchmark::State &state, t_echo_bench *b) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(b->raw.size()));
    free(b->clean);
    free(b->data.exit_code_str);
    tov_lstclear(b->data.env, env_del);
    free(b->data.env);
}

void echo_syntax_check(benchmark::State &state) {
    t_echo_bench b = echo_bench(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(tov_syntatic_verif(&b.data, b.raw.c_str()));
    echo_bench_done(state, &b);
}

void echo_normalizer(benchmark::State &state) {
    t_echo_bench b = echo_bench(state);
    for (auto _ : state) {
        char *out = tov_normalizer(b.raw.c_str());
        benchmark::DoNotOptimize(out);
        free(out);
    }
    echo_bench_done(state, &b);
}

// Both redirection stages on a copy of the normalised line, opening
// /dev/null; the copy is made outside the timing.
void echo_redirections(benchmark::State &state) {
    t_echo_bench b = echo_bench(state);
    const std::string clean = b.clean;
    std::string line;
    for (auto _ : state) {
        state.PauseTiming();
        line = clean;
        state.ResumeTiming();
        int out = tov_outfile(&b.data, line.data());
        int in = tov_infile(&b.data, line.data());
        tov_close_above_std(out);
        tov_close_above_std(in);
    }
    echo_bench_done(state, &b);
}

// The command list on the line the redirection stages left: the cuts at "|"
// and spaces, the expansion of every word and the quote removal.
void echo_command_list(benchmark::State &state) {
    t_echo_bench b = echo_bench(state);
    tov_close_above_std(tov_outfile(&b.data, b.clean));
    for (auto _ : state) {
        t_list **cmds = tov_parse_cmds(&b.data, b.clean, 0, 1);
        benchmark::DoNotOptimize(cmds);
        tov_lstclear(cmds, tov_cmddel);
        free(cmds);
    }
    echo_bench_done(state, &b);
}

// The cut into words alone, without the expansion and the quote removal.
void echo_split_words(benchmark::State &state) {
    t_echo_bench b = echo_bench(state);
    for (auto _ : state) {
        char **words = tov_split_quoted(b.clean, ' ');
        benchmark::DoNotOptimize(words);
        tov_freer_tab(words);
    }
    echo_bench_done(state, &b);
}

void echo_kinds(benchmark::internal::Benchmark *bench) {
    bench->ArgName("quoted")->Arg(0)->Arg(1);
    bench->MinWarmUpTime(0.2)->MinTime(1.0)->Unit(benchmark::kMicrosecond);
}

// The largest lines run only a few dozen times in the default half second, so
// the first runs, which grow the heap, would weigh on their figures.
void line_sizes(benchmark::internal::Benchmark *bench) {
    bench->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20);
    bench->MinWarmUpTime(0.2)->MinTime(1.0)->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(syntax_check)->Apply(line_sizes);
BENCHMARK(normalizer)->Apply(line_sizes);
BENCHMARK(split_quoted)->Apply(line_sizes);
BENCHMARK(echo_syntax_check)->Apply(echo_kinds);
BENCHMARK(echo_normalizer)->Apply(echo_kinds);
BENCHMARK(echo_redirections)->Apply(echo_kinds);
BENCHMARK(echo_split_words)->Apply(echo_kinds);
BENCHMARK(echo_command_list)->Apply(echo_kinds);

// glibc moves its trim and mmap thresholds as large blocks come and go, so
// the sizes run earlier decide whether every later run hands its heap back to
// the system and faults it in again. Pinned, each size pays only for itself.
int main(int argc, char **argv) {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
