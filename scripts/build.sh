#!/usr/bin/env bash
# Checks the packages the bundle and the render tool need (scripts/install-deps.sh: as a user it
# installs nothing, it says what is missing; it fetches the script engine's source when no copy of
# it is there), then builds what a user needs in build/release: the "Pellow Wah.vst3" bundle (with
# its manual) and the render tool orlo-vst3-render, no tests or benchmarks, on every core of the
# machine (ORLO_JOBS=N sets fewer).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/release_tree.sh"
echo "build: checking the Debian packages the bundle and the render tool need" >&2
bash "$root/scripts/install-deps.sh"
configure_release build
build_release build
echo "build: done: $release_build/vst3/Pellow Wah.vst3 and $release_build/tools/orlo-vst3-render" >&2
