#!/usr/bin/env bash
# The libFuzzer targets of fuzz/, built with clang in build/fuzz (apart from the g++ trees).
# CI does not need this tree: the g++ sanitizer tree replays every corpus as tests
# (fuzz_replay.<target>, through fuzz/replay_main.cpp).
#   scripts/fuzz.sh                       build every target and replay its corpus with libFuzzer
#                                         (fails on any crash, leak or timeout)
#   scripts/fuzz.sh run <target> <secs>   fuzz one target for that many seconds, one process;
#                                         new inputs go to build/fuzz/corpus/<target>, findings
#                                         to build/fuzz/findings/<target>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
corpora="$root/tests/data/fuzz"
# An input that takes more than 1 s or 256 MB is a fault; skin_run has the limits of its replay
# (a skin's run as a user takes up to 2.5 s and its process holds 110 MB before the first input);
# skin_ui's process starts at about 120 MB and one skin may take 100 MB more: its process has
# 512 MB, each allocation still 256 MB.
limits_of() {
    if [[ "$1" == skin_run ]]; then
        limits=(-timeout=10 -rss_limit_mb=512 -malloc_limit_mb=512)
    elif [[ "$1" == skin_ui ]]; then
        limits=(-timeout=1 -rss_limit_mb=512 -malloc_limit_mb=256)
    else
        limits=(-timeout=1 -rss_limit_mb=256 -malloc_limit_mb=256)
    fi
}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORLO_FUZZ=ON \
      -DORLO_BUILD_TESTS=OFF -DORLO_BUILD_BENCH=OFF > /dev/null
# ASan's quarantine of freed memory (256 MB by default) would count against the 256 MB limit and
# end long runs on targets that draw bitmaps; 64 MB keeps use-after-free checks meaningful.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:quarantine_size_mb=64
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

targets=$(cd "$corpora" && ls)
if [[ "${1:-}" == "run" ]]; then
    target=${2:?"target name: one of" $targets}
    seconds=${3:?"fuzzing time in seconds"}
    cmake --build "$build" --target "fuzz_$target"
    limits_of "$target"
    mkdir -p "$build/corpus/$target" "$build/findings/$target"
    # The formula parser and libpng report every error on stderr (skins hold formulas too): keep
    # only libFuzzer's own output (a finding's report is then seen by replaying its file).
    quiet=()
    [[ "$target" == formula || "$target" == png_image || "$target" == skin_model || "$target" == skin_ui ||
       "$target" == skin_run ]] && quiet=(-close_fd_mask=2)
    exec "$build/fuzz/fuzz_$target" "${limits[@]}" "${quiet[@]}" -max_total_time="$seconds" \
        -artifact_prefix="$build/findings/$target/" -print_final_stats=1 \
        "$build/corpus/$target" "$corpora/$target"
fi

cmake --build "$build" --target $(for t in $targets; do echo "fuzz_$t"; done)
for target in $targets; do
    echo "replaying $target"
    limits_of "$target"
    "$build/fuzz/fuzz_$target" "${limits[@]}" -close_fd_mask=1 -runs=0 "$corpora/$target" 2>&1 | tail -n 1
done
