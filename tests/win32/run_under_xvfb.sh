#!/bin/sh
# Runs the window scenarios on the X11 backend under Xvfb. Exit code 77 reports a skip (no
# xvfb-run, or no server could be started), never a silent pass.
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "SKIPPED: xvfb-run is not installed"
    exit 77
fi
if ! xvfb-run -a true >/dev/null 2>&1; then
    echo "SKIPPED: Xvfb could not be started"
    exit 77
fi
unset ORLO_WINDOW_BACKEND
status=0
for program in "$@"; do
    xvfb-run -a "$program" || status=1
done
exit $status
