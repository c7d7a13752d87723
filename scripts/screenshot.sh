#!/usr/bin/env bash
# Starts Quendel under Xvfb with the openbox window manager, opens the About box
# over the dialog, and saves a picture of the dialog's frame with both in it.
# Usage: scripts/screenshot.sh QUENDEL_BINARY OUTPUT.png
set -euo pipefail
"$(dirname "$0")/install-deps.sh" screenshot
binary=$(realpath "$1")
output=$(realpath -m "$2")
xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    binary=$1 output=$2
    openbox & wm=$!
    for _ in $(seq 100); do xprop -root _NET_WORKAREA 2>/dev/null | grep -q CARDINAL && break; sleep 0.1; done
    "$binary" & app=$!
    trap "kill $app $wm 2>/dev/null || true" EXIT
    # Waits up to ten seconds for a shown window with this exact title.
    window() {
        for _ in $(seq 100); do
            xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 | grep . && return
            sleep 0.1
        done
        echo "screenshot: no window \"$1\"" >&2
        return 1
    }
    # Client area (x y width height) and frame extents (left right top bottom).
    client() { xwininfo -id "$1" | awk "/Absolute upper-left X/{x=\$NF} /Absolute upper-left Y/{y=\$NF}
                                        /Width:/{w=\$NF} /Height:/{h=\$NF} END{print x, y, w, h}"; }
    extents() { xprop -id "$1" _NET_FRAME_EXTENTS | sed "s/.*= //; s/,//g"; }
    main=$(window Quendel)
    read -r x y w h < <(client "$main")
    # The window manager keeps the title bar menu: the system menu opens with a
    # right click inside the dialog, and About is its last entry.
    about=""
    for _ in 1 2 3; do
        xdotool mousemove $((x + w / 2)) $((y + h - 5)) click 3
        sleep 0.5
        xdotool key Up Return
        about=$(window "About Quendel") && break
    done
    [ -n "$about" ]
    xdotool mousemove 0 0
    sleep 1  # the probe takes about a second; let both windows paint
    read -r left right top bottom < <(extents "$main")
    import -window root -crop $((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top)) +repage "$output"
' bash "$binary" "$output"
