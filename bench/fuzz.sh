#!/usr/bin/env bash
# Runs every fuzzer of tests/fuzz/ for MINUTES each, PARALLEL at a time (default 4), and prints
# the executions and crashes of each.
#
#   bench/fuzz.sh MINUTES [FUZZER...]
#
# Builds them first with clang into build-fuzz/ (JOBS parallel jobs, default 6). Each fuzzer
# grows its corpus in build-fuzz/corpus/<name>/ from the seeds in tests/fuzz/corpus/<name>/ and
# leaves what crashed it in build-fuzz/crashes/<name>/; its log is build-fuzz/logs/<name>.log.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
minutes="${1:?usage: bench/fuzz.sh MINUTES [FUZZER...]}"
shift
parallel="${PARALLEL:-4}"
jobs="${JOBS:-6}"
build="$root/build-fuzz"
all=(fuzz_ini_reader fuzz_info_file fuzz_settings_values fuzz_compare_versions fuzz_response_head
     fuzz_extract_archive fuzz_kit_torrent fuzz_report_query)
fuzzers=("${@:-${all[@]}}")
[ $# -gt 0 ] || fuzzers=("${all[@]}")

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DBUILD_FUZZERS=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${fuzzers[@]}"

seconds=$((minutes * 60))
# The fuzzers that write files (the settings store syncs every write) work in memory.
scratch_base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_base=/dev/shm
TMPDIR="$(mktemp -d "$scratch_base/tw-fuzz-XXXXXX")"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
# Leaks at exit of libraries not built with the sanitizer are the suite's suppressions too.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
export ASAN_OPTIONS="halt_on_error=1 handle_sigbus=0"

run_one() {
    local name="$1"
    local corpus="$build/corpus/$name" crashes="$build/crashes/$name"
    mkdir -p "$corpus" "$crashes" "$build/logs"
    cp -n "$root/tests/fuzz/corpus/$name"/* "$corpus/" 2>/dev/null || true
    # One process, restarted after a crash so the time is spent in full; every crash is kept.
    local deadline=$((SECONDS + seconds)) left
    : >"$build/logs/$name.log"
    while left=$((deadline - SECONDS)); [ "$left" -gt 0 ]; do
        "$build/tests/fuzz/$name" -max_total_time="$left" -timeout=30 -rss_limit_mb=4096 \
            -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" \
            >>"$build/logs/$name.log" 2>&1 || true
    done
}

started=$(date +%s)
running=0
for name in "${fuzzers[@]}"; do
    run_one "$name" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

printf '%-24s %14s %8s %8s\n' fuzzer executions crashes corpus
total_crashes=0
for name in "${fuzzers[@]}"; do
    log="$build/logs/$name.log"
    executions=$(awk '/stat::number_of_executed_units:/ {sum += $2} END {print sum + 0}' "$log")
    crashes=$(find "$build/crashes/$name" -type f | wc -l)
    corpus=$(find "$build/corpus/$name" -type f | wc -l)
    total_crashes=$((total_crashes + crashes))
    printf '%-24s %14s %8s %8s\n' "$name" "$executions" "$crashes" "$corpus"
done
echo "$minutes minute(s) each, $parallel at a time, $(( $(date +%s) - started )) s in all;" \
    "crashes: $total_crashes (inputs in $build/crashes/)"
[ "$total_crashes" -eq 0 ]
