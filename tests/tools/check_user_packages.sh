#!/usr/bin/env bash
# The user's set-up (scripts/install-deps.sh without --tests, as build.sh and run.sh run it) needs
# no package that only the tests, benchmarks or fuzzing use: with every package but those
# installed it succeeds in one line, and with --tests it names them. dpkg-query is a stand-in
# that reports the machine's packages so; everything else is the machine's own.
# $1: the repository root.
set -euo pipefail
root=$1
test_only=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth libxtst-dev clang libclang-rt-14-dev lld
           locales dbus-daemon)
stand_in=$(mktemp -d)
chmod 755 "$stand_in"
trap 'rm -rf "$stand_in"' EXIT
cat > "$stand_in/dpkg-query" <<STUB
#!/usr/bin/env bash
# Status queries: everything is installed but the test-only packages; other queries go through.
if [ "\$2" != '-f=\${Package} \${Status}\\n' ]; then
    exec /usr/bin/dpkg-query "\$@"
fi
shift 2
for p in "\$@"; do
    case " ${test_only[*]} " in
        *" \$p "*) ;;
        *) echo "\$p install ok installed" ;;
    esac
done
STUB
chmod +x "$stand_in/dpkg-query"
# As a user, so that nothing is installed whatever the test runs as.
export PATH="$stand_in:$PATH"
run_as_user() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups env PATH="$PATH" bash "$@"
    else
        bash "$@"
    fi
}
if ! out=$(run_as_user "$root/scripts/install-deps.sh" 2>&1); then
    echo "the user's set-up fails without the test-only packages: $out"
    exit 1
fi
if [ "$(printf '%s\n' "$out" | wc -l)" -ne 1 ] || [[ "$out" != "install-deps: all the "*" packages the bundle and the render tool need are installed" ]]; then
    echo "the user's set-up should say in one line that all is there, not: $out"
    exit 1
fi
if out=$(run_as_user "$root/scripts/install-deps.sh" --tests 2>&1); then
    echo "install-deps.sh --tests succeeds without the tests' packages: $out"
    exit 1
fi
for p in "${test_only[@]}"; do
    if [[ " $out " != *" $p"[" ;"]* && " $out " != *" $p " ]]; then
        echo "install-deps.sh --tests does not name $p: $out"
        exit 1
    fi
done
echo "the user's set-up needs none of: ${test_only[*]}"
