#!/usr/bin/env bash
# Renders audio through the built "Pellow Wah" VST 3 bundle, loaded as a host loads it.
# Installs what is missing (once: a stamp in build/release remembers it), builds the release tree
# (build/release) when it is missing or out of date, then runs orlo-vst3-render with the options
# given (see its --help). Without --out (and without --list or --help) the result goes to out.wav
# in the current folder. Once built, the tool can be run directly:
#   build/release/tools/orlo-vst3-render --help
#   bash scripts/run.sh --set "Auto Mode=On" --set "Auto Type=LFO Wah" --set "Depth=100" --playing
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
# The package check takes seconds; it runs again only when the list of packages changes.
stamp="$build/.install-deps.stamp"
deps_sum=$(sha256sum "$root/scripts/install-deps.sh" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$deps_sum" ]; then
    bash "$root/scripts/install-deps.sh" >&2
    mkdir -p "$build"
    echo "$deps_sum" > "$stamp"
fi
if [ ! -f "$build/build.ninja" ]; then
    launcher=()
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DORLO_BUILD_TESTS=OFF -DORLO_BUILD_BENCH=OFF "${launcher[@]}" >&2
fi
# Build output goes to stderr: what the tool prints (--list) stays alone on stdout.
cmake --build "$build" --target orlo-vst3-render orlo_wah_vst3 >&2

wants_out=1
for arg in "$@"; do
    case "$arg" in
        --out|--list|--help|-h) wants_out=0 ;;
    esac
done
# In front, so that an option missing its value at the end still gets the tool's own message.
if [ "$wants_out" -eq 1 ]; then
    set -- --out out.wav "$@"
fi
exec "$build/tools/orlo-vst3-render" "$@"
