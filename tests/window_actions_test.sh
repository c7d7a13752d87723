#!/usr/bin/env bash
# What the dialog and its About box tell a window manager, and what openbox
# then offers on their frames. Both templates have a system menu and neither a
# minimise nor a maximise box nor a sizing border: Windows lets the user move
# and close them, nothing more. Qt says so in _MOTIF_WM_HINTS' functions field,
# but for the resize bit, which it always sets; the fixed size in the size
# hints keeps that one. Openbox lists what it offers in _NET_WM_ALLOWED_ACTIONS;
# it leaves the hints' minimise and maximise bits aside and offers minimise
# whatever they say, so minimise is looked for in the hints only.
# Exits 77 (skipped) where Xvfb, openbox or the X tools are missing.
# Usage: window_actions_test.sh QUENDEL_BINARY
set -uo pipefail
binary=$1
for tool in xvfb-run openbox xprop xwininfo xdotool; do
    command -v "$tool" >/dev/null || {
        echo "SKIP: needs $tool (scripts/install-deps.sh test installs it)"
        exit 77
    }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Under Xvfb and openbox: the properties of the dialog, then of the About box,
# opened from the system menu (a right click in the dialog; About is last).
xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash -c '
    binary=$1
    openbox >/dev/null 2>&1 & wm=$!
    for _ in $(seq 600); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
    env -u QT_QPA_PLATFORM "$binary" & app=$!
    trap "kill $app $wm 2>/dev/null" EXIT
    # A shown window with this exact title, once the window manager manages it.
    window() {
        local id
        for _ in $(seq 600); do
            id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
            [ -n "$id" ] && xprop -id "$id" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | grep -q ATOM && echo "$id" && return
            sleep 0.1
        done
        echo "no managed window \"$1\"" >&2
        return 1
    }
    properties() {
        echo "window $2"
        xprop -id "$1" _MOTIF_WM_HINTS _NET_WM_ALLOWED_ACTIONS
    }
    main=$(window Quendel) || exit 1
    properties "$main" Quendel
    read -r x y w h < <(xwininfo -id "$main" | awk "/Absolute upper-left X/{x=\$NF} /Absolute upper-left Y/{y=\$NF}
                                                  /Width:/{w=\$NF} /Height:/{h=\$NF} END{print x, y, w, h}")
    # The system menu, once it is on the screen: the program window that is
    # not the dialog. About, its last item, is clicked rather than chosen with
    # keys, since the menu takes the keyboard some time after it shows and
    # nothing outside tells when.
    menu() {
        xdotool search --onlyvisible --class "^Quendel\$" 2>/dev/null | grep -vx "$main" | head -1 | grep .
    }
    for _ in 1 2 3; do
        xdotool mousemove $((x + w / 2)) $((y + h - 5)) click 3
        popup=""
        for _ in $(seq 600); do popup=$(menu) && break; sleep 0.1; done
        [ -n "${popup:-}" ] || continue
        read -r mx my mw mh < <(xwininfo -id "$popup" | awk "/Absolute upper-left X/{x=\$NF} /Absolute upper-left Y/{y=\$NF}
                                                            /Width:/{w=\$NF} /Height:/{h=\$NF} END{print x, y, w, h}")
        xdotool mousemove $((mx + mw / 2)) $((my + mh - 8)) click 1
        about=$(window "About Quendel" 2>/dev/null) && break
    done
    [ -n "${about:-}" ] || { echo "the About box did not open" >&2; exit 1; }
    properties "$about" "About Quendel"
' bash "$binary" >"$work/properties" 2>"$work/errors"
status=$?
cat "$work/properties"
[ "$status" -eq 0 ] || { echo "FAIL: $(cat "$work/errors")"; exit 1; }

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# The Motif hints' flags and functions bits.
readonly flag_functions=0x1 func_all=0x1 func_move=0x4 func_minimize=0x8 func_maximize=0x10 func_close=0x20
for name in "Quendel" "About Quendel"; do
    props=$(sed -n "/^window $name\$/,/^window /p" "$work/properties")
    hints=$(sed -n 's/^_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = //p' <<<"$props")
    actions=$(sed -n 's/^_NET_WM_ALLOWED_ACTIONS(ATOM) = //p' <<<"$props" | tr -d ' ' | tr , '\n')
    if [ -z "$hints" ]; then
        fail "$name: no _MOTIF_WM_HINTS"
    else
        IFS=', ' read -r flags functions _ <<<"$hints"
        ((flags & flag_functions)) || fail "$name: the hints' functions field is not in use: $hints"
        for bit in func_all func_minimize func_maximize; do
            ((functions & ${!bit})) && fail "$name: the hints allow ${bit#func_}: $hints"
        done
        for bit in func_move func_close; do
            ((functions & ${!bit})) || fail "$name: the hints do not allow ${bit#func_}: $hints"
        done
    fi
    for action in _NET_WM_ACTION_CLOSE _NET_WM_ACTION_MOVE; do
        grep -qx "$action" <<<"$actions" || fail "$name: openbox does not offer $action"
    done
    for action in _NET_WM_ACTION_MAXIMIZE_HORZ _NET_WM_ACTION_MAXIMIZE_VERT _NET_WM_ACTION_RESIZE; do
        grep -qx "$action" <<<"$actions" && fail "$name: openbox offers $action"
    done
done

[ "$failures" -eq 0 ] && echo "window actions: all checks passed"
exit $((failures > 0))
