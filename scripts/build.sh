#!/usr/bin/env bash
# Checks the packages (scripts/install-deps.sh: as a user it installs nothing, it says what is
# missing; it fetches the script engine's source when no copy of it is there), then builds what a
# user needs in build/release: the "Pellow Wah.vst3" bundle (with its manual) and the render tool
# orlo-vst3-render, no tests or benchmarks, on every core of the machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
bash "$root/scripts/install-deps.sh"
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLO_BUILD_TESTS=OFF -DORLO_BUILD_BENCH=OFF \
      "${launcher[@]}"
jobs=$(nproc)
echo "build: building the bundle and the render tool with $jobs jobs (README: how long it takes)" >&2
cmake --build "$build" --parallel "$jobs" --target orlo_wah_vst3 orlo-vst3-render
echo "build: done: $build/vst3/Pellow Wah.vst3 and $build/tools/orlo-vst3-render" >&2
