#!/usr/bin/env bash
# Start-up cost of two builds of quendel-patch (say, linked statically and
# dynamically), run alternately: --version alone, and patching a 256 KiB image.
# Prints each build's median time per run and the median of the per-round
# ratios B / A. Usage: bench/startup.sh A B [ROUNDS] [RUNS_PER_ROUND]
set -euo pipefail
a=$(realpath "$1")
b=$(realpath "$2")
rounds=${3:-15}
runs=${4:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The routine, as printf escapes.
sig=$(awk '$1 == "search" { for (i = 2; i <= NF; i++) printf "\\x%s", $i }' "$(dirname "$0")/../tests/data/routines.txt")
{ head -c 131072 /dev/urandom; printf "$sig"; head -c $((131072 - 22)) /dev/urandom; } >"$work/in.bin"

loop() { for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done; }
micros() { local s e; s=$(date +%s%N); loop "$@"; e=$(date +%s%N); echo $(((e - s) / 1000)); }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure() {  # NAME ARGS...: one line of figures for this workload
    local name=$1
    shift
    : >"$work/a"; : >"$work/b"; : >"$work/ratio"
    "$a" "$@" >/dev/null; "$b" "$@" >/dev/null
    for ((r = 0; r < rounds; r++)); do
        local ta tb
        # Alternate which build goes first, so neither always finds a warmer cache.
        if ((r % 2 == 0)); then ta=$(micros "$a" "$@"); tb=$(micros "$b" "$@"); else tb=$(micros "$b" "$@"); ta=$(micros "$a" "$@"); fi
        echo "$ta $runs" | awk '{ print $1 / $2 }' >>"$work/a"
        echo "$tb $runs" | awk '{ print $1 / $2 }' >>"$work/b"
        echo "$tb $ta" | awk '{ print $1 / $2 }' >>"$work/ratio"
    done
    printf '%-22s A %7.0f us  B %7.0f us  B/A %.2f\n' "$name" "$(median <"$work/a")" "$(median <"$work/b")" \
        "$(median <"$work/ratio")"
}

echo "$rounds rounds of $runs runs each; A = $a, B = $b (medians)"
measure "--version" --version
measure "patch 256 KiB image" --divider 1/2 "$work/in.bin" "$work/out.bin"
