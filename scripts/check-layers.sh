#!/usr/bin/env bash
# Fails when the framework depends on a product: a source outside products/ that includes a
# header of products/, or a library outside products/ that links a product's library. The test,
# benchmark and fuzz programs (tests/, bench/, fuzz/) may drive a product; the libraries may not.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

dirs=()
for d in */; do
    case "${d%/}" in
        products | tests | bench | fuzz | build*) ;;
        *) dirs+=("${d%/}") ;;
    esac
done

status=0
if grep -rEn --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]products/' "${dirs[@]}"; then
    echo "check-layers: the lines above include a product's header outside products/" >&2
    status=1
fi

# The product libraries are the targets that products/ declares.
products=$(grep -rhoE --include=CMakeLists.txt '(orlo_add_library|add_library)\([[:space:]]*[A-Za-z0-9_]+' products |
    sed -E 's/.*\([[:space:]]*//' | sort -u)
for lib in $products; do
    if grep -rEn --include=CMakeLists.txt --include='*.cmake' "(^|[[:space:]\"(])${lib}([[:space:]\")]|\$)" \
        "${dirs[@]}" CMakeLists.txt | grep -vE '^[^:]+:[0-9]+:[[:space:]]*#'; then
        echo "check-layers: the lines above link the product library $lib outside products/" >&2
        status=1
    fi
done
exit $status
