#!/usr/bin/env bash
# Renders audio through the built "Pellow Wah" VST 3 bundle, loaded as a host loads it.
# Checks the packages (once: a stamp in build/release remembers it), builds the release tree
# (build/release) when it is missing or out of date, then runs orlo-vst3-render with the options
# given (see its --help). Without --out (and without --list or --help) the result goes to out.wav
# in the current folder. Once built, the tool can be run directly:
#   build/release/tools/orlo-vst3-render --help
#   bash scripts/run.sh --set "Auto Mode=On" --set "Auto Type=LFO Wah" --set "Depth=100" --playing
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/release_tree.sh"
# The package check runs again only when the list of packages changes.
stamp="$release_build/.install-deps.stamp"
deps_sum=$(sha256sum "$root/scripts/install-deps.sh" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$deps_sum" ]; then
    echo "run: checking the Debian packages the bundle and the render tool need" >&2
    bash "$root/scripts/install-deps.sh" >&2
    mkdir -p "$release_build"
    echo "$deps_sum" > "$stamp"
fi
configure_release run
# Build output goes to stderr: what the tool prints (--list, --out -) stays alone on stdout.
build_release run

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
exec "$release_build/tools/orlo-vst3-render" "$@"
