#!/usr/bin/env bash
# The whole growth check (fuzz/skin_growth.cpp): every attribute the handler of every element kind
# and action type reads, grown, each variant run in the ASan+UBSan tree as skin_run runs a skin.
# CI runs a drawn part of it (the test growth.skin_run_sample); run the whole before resolving a
# change to the skin engine. It builds skin_growth in build/asan (configured as CI configures it,
# when it is not yet), runs it in ORLO_JOBS parallel parts (default: half the cores) and prints
# the failures; the parts' whole output is in build/growth/. The held variants
# (fuzz/skin_growth_held.txt) run too: those that pass now are to leave the list.
#   scripts/growth.sh [skin_growth options, e.g. --only RULER or --step-limit 8]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/asan"
out="$root/build/growth"
jobs=${ORLO_JOBS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}

if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DORLO_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
          -DCMAKE_C_FLAGS_DEBUG=-g1 -DORLO_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DORLO_BUILD_TESTS=ON \
          -DORLO_SANITIZE=ON -DORLO_BUILD_BENCH=ON
fi
cmake --build "$build" --target skin_growth -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
rm -rf "$out"
mkdir -p "$out"
start=$(date +%s)
# One draw for every part (a --seed given after it wins).
seed=$start
pids=()
for ((part = 0; part < jobs; part++)); do
    "$build/fuzz/skin_growth" --shard "$part/$jobs" --seed "$seed" --held "$root/fuzz/skin_growth_held.txt" --check-held "$@" \
        "$root/tests/data/fuzz/skin_run" > "$out/part-$part.log" 2>&1 &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
grep -h -A1 '^FAIL' "$out"/part-*.log || true
grep -h '^HELD BUT PASSES\|^held, fails' "$out"/part-*.log || true
awk '/ passed, [0-9]+ failed$/ { p += $1; f += $3 } END { printf "growth: %d passed, %d failed", p, f }' \
    "$out"/part-*.log
echo " in $(( $(date +%s) - start )) s on $jobs parts (logs: $out)"
exit $status
