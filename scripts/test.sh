#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks) with
# AddressSanitizer and UndefinedBehaviorSanitizer in build/asan, and runs every test.
# Then builds the test programs of threaded code with ThreadSanitizer in build/tsan (the
# folders are listed in tests/CMakeLists.txt) and runs them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Runs a tree's tests. On failure the last lines name the failed cases and where they failed,
# since CI logs are often read from their end.
run_tests() {
    if ctest --test-dir "$1" --output-on-failure -j "$(nproc)" --timeout 300; then
        return 0
    fi
    local log="$1/Testing/Temporary/LastTest.log"
    echo "---- failed cases ----"
    grep -h -E ': Failure$|^ *(Expected|Value of|Actual|Which is)|ERROR: [A-Za-z]+Sanitizer|runtime error:' \
        "$log" | head -n 12 || true
    grep -h -E '^\[  FAILED  \] [A-Za-z0-9_]+\.' "$log" | sort -u | head -n 8 || true
    return 1
}
bash "$root/scripts/check-layers.sh"
bash "$root/scripts/install-deps.sh"
build="$root/build/asan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DORLO_SANITIZE=ON -DORLO_WERROR=ON -DORLO_BUILD_TESTS=ON -DORLO_BUILD_BENCH=ON
cmake --build "$build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_tests "$build"

tsan="$root/build/tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DORLO_SANITIZE_THREAD=ON -DORLO_WERROR=ON -DORLO_BUILD_TESTS=ON -DORLO_BUILD_BENCH=OFF
cmake --build "$tsan" --target orlo_test_programs
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
run_tests "$tsan"

# Fuzz targets: built with clang in build/fuzz and every seed corpus replayed (seconds).
bash "$root/scripts/fuzz.sh"
