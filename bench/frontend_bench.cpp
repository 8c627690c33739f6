#include <benchmark/benchmark.h>

#include <cstdlib>
#include <malloc.h>
#include <string>

#include "nautil.hpp"
#include "support/long_line.hpp"
#include "utils/utils.hpp"

namespace {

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
