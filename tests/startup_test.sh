#!/usr/bin/env bash
# Start-up of the dialog program: without a display it says so in one line and
# exits 1; a platform named with -platform or QT_QPA_PLATFORM is used; under
# an X server the caption is the template's, whatever the executable is called.
# Usage: startup_test.sh QUENDEL_BINARY
set -uo pipefail
binary=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Exit status and standard error of the program with the given environment.
expect_refusal() {
    local what=$1
    shift
    env "$@" "$binary" >"$work/out" 2>"$work/err"
    local status=$?
    [ "$status" -eq 1 ] || fail "$what: exit status $status, not 1"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$what: not one line on standard error: $(cat "$work/err")"
    grep -q '^Quendel: cannot open display .*; quendel-patch does the same work on a terminal$' "$work/err" ||
        fail "$what: $(cat "$work/err")"
}
expect_refusal "no DISPLAY" -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM
expect_refusal "a DISPLAY with no server" -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:97
grep -q '":97"' "$work/err" || fail "the display's name is missing: $(cat "$work/err")"

# Running means still up after a few seconds; the dialog waits for the user.
expect_running() {
    local what=$1
    shift
    timeout 4 "$@" >"$work/out" 2>"$work/err"
    local status=$?
    [ "$status" -eq 124 ] || fail "$what: ended with status $status: $(cat "$work/err")"
}
expect_running "-platform offscreen" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$binary" -platform offscreen
expect_running "QT_QPA_PLATFORM=offscreen" env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$binary"

# Under an X server, copied to another name: the window's name stays "Quendel".
if command -v xvfb-run >/dev/null && command -v xwininfo >/dev/null; then
    cp "$binary" "$work/quendel-copy"
    xvfb-run --auto-servernum bash -c '
        env -u QT_QPA_PLATFORM "$0" & app=$!
        for _ in $(seq 100); do
            names=$(xwininfo -root -tree 2>/dev/null | grep -o "\"Quendel[^\"]*\"" | sort -u)
            [ -n "$names" ] && break
            sleep 0.1
        done
        kill $app
        echo "$names"
    ' "$work/quendel-copy" >"$work/names" 2>/dev/null
    [ "$(cat "$work/names")" = '"Quendel"' ] || fail "window names under X: $(cat "$work/names")"
else
    echo "SKIP: the caption under X needs xvfb-run and xwininfo"
fi

# --help and --version answer on a terminal without a display; an unknown
# option is refused with status 2.
for option in --help --version; do
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$binary" $option >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 0 ] || fail "$option: exit status $status: $(cat "$work/err")"
    [ ! -s "$work/err" ] || fail "$option: $(cat "$work/err")"
done
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$binary" --version >"$work/out"
grep -qx 'Quendel [0-9][0-9.]*' "$work/out" || fail "--version: $(cat "$work/out")"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$binary" --help >"$work/out"
grep -qx 'Usage: Quendel \[FILE\]' "$work/out" || fail "--help: $(cat "$work/out")"
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$binary" --bogus >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 2 ] || fail "--bogus: exit status $status"
grep -q '^Quendel: unknown option --bogus$' "$work/err" || fail "--bogus: $(cat "$work/err")"

[ "$failures" -eq 0 ] && echo "startup: all checks passed"
exit $((failures > 0))
