#!/bin/sh
# Runs a command in a new folder in TMPDIR (else /tmp), removed when it ends, so that what it writes
# stays out of the build tree, which need not be writable. Its exit status is the command's.
folder=$(mktemp -d "${TMPDIR:-/tmp}/orlo-test-XXXXXX") || exit 1
status=0
(cd "$folder" && "$@") || status=$?
rm -rf "$folder"
exit $status
