#!/usr/bin/env bash
# Installs the Debian 12 packages that building the bundle and the render tool needs, only those
# missing, and fetches the source of the script engine (below). With --tests it also installs
# what the tests, benchmarks and fuzzing need (scripts/test.sh, and so CI, passes it): GoogleTest,
# Google Benchmark, Xvfb, clang, lld, a German locale and the LV2 and LADSPA headers. Run as root
# to install packages; as a user it checks them and says which are missing. Safe to run again.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache binutils
    libboost-dev libtinyxml2-dev libutfcpp-dev libeigen3-dev
    angelscript-dev
    antlr3 libantlr3c-dev
    libsndfile1-dev libmpg123-dev libsamplerate0-dev
    libcairo2-dev libpixman-1-dev libpng-dev zlib1g-dev libfontconfig-dev libfreetype-dev fonts-dejavu-core adwaita-icon-theme
    libx11-dev libxfixes-dev libxrender-dev libxkbcommon-dev libxerces-c-dev
    libdbus-1-dev
    libegl-dev libopengl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
    libcpp-httplib-dev libcpp-httplib0.11 libssl-dev libssl3 ca-certificates openssl
)
# Only the tests, benchmarks and fuzz targets use these: a stand-in session bus, an X server
# without a screen and a window manager for it, input injection, clang's libFuzzer and lld (which links the sanitizer trees
# faster), a comma-decimal locale, and the LV2 and LADSPA hosts' headers (the wah's benchmark
# times the other wah plug-ins that are installed; the plug-ins themselves are not needed).
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev liblilv-dev ladspa-sdk
    dbus-daemon
    xvfb xauth libxtst-dev openbox
    clang libclang-rt-14-dev lld
    locales
)
tests=0
if [ "${1:-}" = "--tests" ]; then
    tests=1
    packages+=("${test_packages[@]}")
fi

# One query for all: the states of the installed ones.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
            awk '$NF == "installed" { print $1 }' || true)
declare -A present=()
for p in $installed; do
    present[$p]=1
done
missing=()
for p in "${packages[@]}"; do
    if [ -z "${present[$p]:-}" ]; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        # Debian without sudo (a root password set at install) has su.
        rerun="bash scripts/install-deps.sh$([ $tests -eq 1 ] && echo ' --tests')"
        echo "install-deps: these packages are missing; install them as root (sudo $rerun, or su -c '$rerun'): ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A comma-decimal locale, so tests can prove that number text stays in the "C" locale.
locale_note=""
if [ $tests -eq 1 ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    if [ "$(id -u)" -eq 0 ]; then
        sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
        grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
        locale-gen >/dev/null
        locale_note=", and made the locale de_DE.UTF-8"
    else
        echo "install-deps: the tests' locale de_DE.UTF-8 is missing; make it as root (sudo bash scripts/install-deps.sh --tests, or su -c 'bash scripts/install-deps.sh --tests')" >&2
        exit 1
    fi
fi

# The script engine is built from Debian's source package of the installed AngelScript version,
# with the project's patches (scripting/angelscript/), and the script JIT reads its internal
# layout: the engine's sources and headers and the add-ons the project uses are copied into one
# of two places, which the build looks in (in this order):
#   - the clone's .cache/angelscript-source, when a user runs this script (build.sh does);
#   - /usr/local/src/orlo-angelscript-source, when root runs it, so that nothing in the user's
#     clone belongs to root.
# Nothing is fetched when either holds the installed version. apt runs with a private sources
# list and state, so the machine's apt setup stays as it is.
as_version=$(dpkg-query -W -f='${source:Version}' angelscript-dev)
clone_dir="$(cd "$(dirname "$0")/.." && pwd)/.cache/angelscript-source"
system_dir=/usr/local/src/orlo-angelscript-source
as_addons=(datetime scriptany scriptarray scriptbuilder scriptdictionary scriptfile scripthandle
           scripthelper scriptmath scriptstdstring autowrapper)
as_complete() {
    [ "$(cat "$1/VERSION" 2>/dev/null)" = "$as_version" ] && [ -f "$1/add_on/scriptbuilder/scriptbuilder.cpp" ]
}
if ! as_complete "$clone_dir" && ! as_complete "$system_dir"; then
    if [ "$(id -u)" -eq 0 ]; then
        as_dir=$system_dir
    else
        as_dir=$clone_dir
    fi
    echo "install-deps: downloading Debian's source package of AngelScript $as_version (from" \
         "deb.debian.org, with a private apt state) into $as_dir" >&2
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/etc" "$work/lists/partial" "$work/cache/archives/partial"
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        > "$work/etc/angelscript-src.sources"
    apt_private=(-q -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/etc"
                 -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
    if [ "$(id -u)" -eq 0 ]; then
        apt_private+=(-o APT::Sandbox::User=root)
    fi
    apt-get "${apt_private[@]}" update >/dev/null
    (cd "$work" && apt-get "${apt_private[@]}" source --download-only "angelscript=$as_version" >/dev/null)
    dpkg-source -x --no-check "$work"/angelscript_*.dsc "$work/src" >/dev/null
    rm -rf "$as_dir"
    mkdir -p "$as_dir/include" "$as_dir/source" "$as_dir/add_on"
    cp "$work/src/angelscript/include/angelscript.h" "$as_dir/include/"
    cp "$work/src/angelscript/source/"*.h "$work/src/angelscript/source/"*.cpp "$as_dir/source/"
    for addon in "${as_addons[@]}"; do
        cp -r "$work/src/add_on/$addon" "$as_dir/add_on/"
    done
    echo "$as_version" > "$as_dir/VERSION"
    rm -rf "$work"
    trap - EXIT
    echo "install-deps: AngelScript's sources are in $as_dir" >&2
fi

what="the ${#packages[@]} packages $([ $tests -eq 1 ] && echo 'the build and the tests need' || echo 'the bundle and the render tool need')"
if [ ${#missing[@]} -gt 0 ]; then
    echo "install-deps: installed ${missing[*]}; all $what are there$locale_note" >&2
else
    echo "install-deps: all $what are installed$locale_note" >&2
fi
