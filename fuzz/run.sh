#!/usr/bin/env bash
# Builds the libFuzzer targets with the "fuzz" preset and runs each one for a
# bounded time (FUZZ_SECONDS, 20 by default), from the committed seeds. New
# inputs go to build-fuzz/fuzz/corpus_<target>/, crashing ones to
# build-fuzz/fuzz/artifacts/. Ends with a failure status as soon as a target
# finds a crash, a leak or a broken invariant. build-fuzz/fuzz/junit.xml holds
# one case per target run, for .ci/test-summary.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source .ci/junit.sh
seconds=${FUZZ_SECONDS:-20}

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz

out=$root/build-fuzz/fuzz
mkdir -p "$out/artifacts"
total=0
for target in syntax_normalizer redirections command_list; do
    mkdir -p "$out/corpus_$target"
    log=$out/fuzz_$target.log
    status=0
    ASAN_OPTIONS=detect_leaks=1 "$out/fuzz_$target" -max_total_time="$seconds" -max_len=2048 \
        -print_final_stats=1 -artifact_prefix="$out/artifacts/" \
        "$out/corpus_$target" "$root/fuzz/corpus/$target" > "$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ "$status" -ne 0 ] || [ -z "$runs" ]; then
        echo "fuzz $target: FAILED (status $status); the end of $log:"
        tail -n 40 "$log"
        junit_case "fuzz $target" "$((status == 0 ? 1 : status))"
        junit_write "$out/junit.xml"
        exit 1
    fi
    junit_case "fuzz $target" 0
    echo "fuzz $target: $runs executions in ${seconds} s"
    total=$((total + runs))
done
junit_write "$out/junit.xml"
echo "fuzz: $total executions in all"
