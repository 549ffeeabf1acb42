#!/usr/bin/env bash
# What CI runs (.ci/run). Checks that no framework folder depends on a product, installs what
# is missing, builds everything (tests, benchmarks and the fuzz targets' corpus replays) with
# AddressSanitizer and UndefinedBehaviorSanitizer in build/asan, and runs every test. Then builds
# the test programs of threaded code with ThreadSanitizer in build/tsan (the folders are listed
# in tests/CMakeLists.txt) and runs them. Prints each phase's wall and CPU time at the end.
#
# Both trees are unity builds with line-table debug information only (-g1, enough for the
# sanitizers' reports): a clean clone has to finish on two cores within CI's budget
# (docs/ci-time.md).
#
# With ORLO_FREE_DISK=1 (CI sets it) the ASan tree is removed once its tests passed, before the
# TSan tree builds: a CI machine may have only a few GB free, and the two trees together take
# about twice what one does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# ctest runs each test program whole; this sums the cases the programs ran.
count_cases() {
    grep -h -o -E '^\[==========\] [0-9]+ tests? from' "$1" |
        awk '{ n += $2 } END { printf "test cases run by the test programs: %d\n", n }'
}

# Runs a tree's tests. On failure the last lines name the failed cases and where they failed,
# since CI logs are often read from their end.
run_tests() {
    local log="$1/Testing/Temporary/LastTest.log"
    if ctest --test-dir "$1" --output-on-failure -j "$(nproc)" --timeout 300; then
        count_cases "$log"
        return 0
    fi
    count_cases "$log"
    echo "---- failed cases ----"
    grep -h -E ': Failure$|^ *(Expected|Value of|Actual|Which is)|ERROR: [A-Za-z]+Sanitizer|runtime error:|^fuzz replay:' \
        "$log" | head -n 12 || true
    grep -h -E '^\[  FAILED  \] [A-Za-z0-9_]+\.' "$log" | sort -u | head -n 8 || true
    return 1
}

# phase <name> <command...>: runs the command and keeps its times for the summary.
phases=()
phase() {
    local name=$1 TIMEFORMAT
    shift
    TIMEFORMAT="%R %U %S"
    local times
    { times=$( { time "$@" 1>&3 2>&4; } 2>&1 ); } 3>&1 4>&2
    phases+=("$name $times")
}
# The free disk under the trees, for a failure to write read from the log's end.
disk_free() {
    df -Ph "$root" | awk 'NR == 2 { print "free disk under the build trees: " $4 " of " $2 }'
}
summary() {
    disk_free
    echo "---- phases: wall, user + sys CPU (seconds) ----"
    local line
    for line in "${phases[@]}"; do
        echo "$line" | awk '{ printf "%-16s %8.1f %8.1f\n", $1, $2, $3 + $4 }'
    done
}
trap summary EXIT

disk_free
phase layers bash "$root/scripts/check-layers.sh"
phase install bash "$root/scripts/install-deps.sh" --tests

ci_flags=(-DORLO_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DORLO_WERROR=ON
          -DCMAKE_BUILD_TYPE=Debug -DORLO_BUILD_TESTS=ON)
build="$root/build/asan"
phase asan-configure cmake -S "$root" -B "$build" -G Ninja "${ci_flags[@]}" -DORLO_SANITIZE=ON -DORLO_BUILD_BENCH=ON
phase asan-build cmake --build "$build"
# GCC 12's LeakSanitizer reads a bogus dynamic TLS range off glibc 2.36 for a library loaded at
# run time and its tracer crashes at exit, with no report of ours; it then skips those blocks.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
phase asan-tests run_tests "$build"
if [[ ${ORLO_FREE_DISK:-0} == 1 ]]; then
    rm -rf "$build"
fi

tsan="$root/build/tsan"
phase tsan-configure cmake -S "$root" -B "$tsan" -G Ninja "${ci_flags[@]}" -DORLO_SANITIZE_THREAD=ON -DORLO_BUILD_BENCH=OFF
phase tsan-build cmake --build "$tsan" --target orlo_test_programs
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
phase tsan-tests run_tests "$tsan"
