# Sourced by build.sh and run.sh: the release tree (build/release) with the bundle and the render
# tool, no tests or benchmarks. ORLO_JOBS sets the build's jobs (default: one per core).
release_build="$root/build/release"

# Configures the tree once; later builds re-run CMake themselves when a CMakeLists.txt changes.
configure_release() {
    if [ -f "$release_build/build.ninja" ]; then
        return 0
    fi
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    echo "$1: configuring $release_build" >&2
    cmake -S "$root" -B "$release_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLO_BUILD_TESTS=OFF \
          -DORLO_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
}

# Builds the bundle and the tool; the build tool's lines go to stderr, and none of them when
# nothing changed. The jobs are named only when something builds, and how long a first build
# takes only before the first one.
build_release() {
    local jobs=${ORLO_JOBS:-$(nproc)}
    local note="$jobs job"
    [ "$jobs" -eq 1 ] || note+="s"
    [ -x "$release_build/tools/orlo-vst3-render" ] || note+="; the README says how long a first build takes"
    echo "$1: checking what to build in $release_build" >&2
    local status=0
    cmake --build "$release_build" --parallel "$jobs" --target orlo_wah_vst3 orlo-vst3-render 2>&1 |
        awk -v who="$1" -v note="$note" '
             /Re-checking globbed directories/ || /^ninja: no work to do\.$/ || /^ninja: Entering directory/ { next }
             !told && match($0, /^\[[0-9]+\/[0-9]+\]/) {
                 steps = substr($0, RSTART + 1, RLENGTH - 2); sub(/^[0-9]+\//, "", steps)
                 print who ": building " steps (steps == 1 ? " step" : " steps") " with " note; told = 1
             }
             { print; fflush() }' >&2 || status=$?
    return "$status"
}
