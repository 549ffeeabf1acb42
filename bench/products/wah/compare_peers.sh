#!/usr/bin/env bash
# The wah against Debian's other wah plug-ins in one run: builds wah_plugin_bench in a release
# tree (build/release), runs the biquad, the bare wah and the plug-in through VST 3, then the
# plug-in and every installed peer in its manual, envelope and LFO modes each against the biquad
# block by block ("BM_Paired"), 5 repetitions pinned to one core, and prints the ratios to the
# biquad at the end. The full report goes to build/release/wah_peers.txt.
#
#   bash bench/products/wah/compare_peers.sh [core]
#
# Without a core it takes the one of this process's cores that was least busy over 5 seconds.
# Peers: apt-get install guitarix-lv2 calf-plugins mda-lv2 zynaddsubfx-lv2 caps fomp wah-plugins
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build="$root/build/release"

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLO_UNITY_BUILD=ON -DORLO_BUILD_BENCH=ON \
    -DORLO_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
nice cmake --build "$build" -j 2 --target wah_plugin_bench >/dev/null

quietest_core() {
    python3 -c '
import sys, time
allowed = set()
for part in sys.argv[1].split(","):
    first, _, last = part.partition("-")
    allowed.update(range(int(first), int(last or first) + 1))
def busy():  # user, nice, system, irq and softirq jiffies by core
    cores = {}
    for line in open("/proc/stat"):
        f = line.split()
        if f[0].startswith("cpu") and f[0] != "cpu":
            cores[int(f[0][3:])] = sum(int(f[i]) for i in (1, 2, 3, 6, 7))
    return cores
before = busy()
time.sleep(5)
after = busy()
print(min((after[c] - before[c], c) for c in after if c in allowed)[1])
' "$(taskset -pc $$ | sed 's/.*: //')"
}
core=${1:-$(quietest_core)}
echo "compare_peers: on core $core" >&2

report="$build/wah_peers.txt"
# The repetitions interleaved in a random order: the neighbours' load, which comes and goes, then
# falls on every case alike instead of on the few that ran while it lasted.
taskset -c "$core" "$build/bench/products/wah/wah_plugin_bench" --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_filter='BM_StaticBiquad|BM_Wah(ManualPedalStill|Envelope|LFO)/|BM_VST3(ManualPedalStill|Envelope|LFO)/|BM_Paired' \
    > "$report" 2>&1
echo "core $core" >> "$report"
grep "^Load Average" "$report" || true
sed -n "/^CPU time per block as multiples/,\$p" "$report"
