#!/usr/bin/env bash
# quendel-patch against cat copying the same file (and bbe doing the same
# replacement, where it finishes in reasonable time), run alternately, each
# started straight from this script. Every run
# writes a fresh output from a warm input: the old output is removed and synced
# away outside the timing, since overwriting a file makes the time wait on its
# writeback. Prints the median of the per-round time ratios and peak memory.
# Usage: bench/compare.sh QUENDEL_PATCH [ROUNDS] [small]
# "small" stops after the BIOS-sized rows (128 KiB to 1 MiB).
# As root, a row on a loop-mounted XFS file system with reflink is added
# (needs xfsprogs); the 2 GiB row needs about 7 GiB free in the temporary folder.
set -euo pipefail
tool=$(realpath "$1")
rounds=${2:-9}
scope=${3:-all}
work=$(mktemp -d)
xfs=""
cleanup() {
    [ -n "$xfs" ] && umount "$xfs" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# routine NAME: its bytes as printf (and bbe) escapes.
routine() { awk -v name="$1" '$1 == name { for (i = 2; i <= NF; i++) printf "\\x%s", $i }' "$routines"; }
routines="$(dirname "$0")/../tests/data/routines.txt"
sig=$(routine search)
rep=$(routine 1/2)

# filler KIND BYTES: random bytes, or for "dots" bytes with every 16th one 2E
# (the routine's first byte, where a naive search stops).
filler() {
    if [ "$1" = dots ]; then
        perl -e '$b = join("", map { chr(($_ * 37 + 11) % 251) } 0..14) . "\x2E"; $s = $b x 65536;
                 for ($n = $ARGV[0]; $n > 0; $n -= length($s)) { print substr($s, 0, $n < length($s) ? $n : length($s)) }' "$2"
    else
        head -c "$2" /dev/urandom
    fi
}

# make_image KIND SIZE_KIB FILE: the routine near the start ("start") or in the middle.
make_image() {
    local kind=$1 kib=$2 file=$3 at
    at=$((kib / 2))
    [ "$kind" = start ] && at=4
    { filler "$kind" $((at * 1024)); printf "$sig"; filler "$kind" $(((kib - at) * 1024 - 22)); } >"$file"
}

# micros OUTPUT STDOUT COMMAND...: wall time of one run in microseconds, after removing
# OUTPUT (the file the run writes) and syncing. Each command is started the same way,
# straight from this shell with its standard output on STDOUT: cat writes its copy
# there, quendel-patch and bbe their status lines, so no command pays for a shell of its own.
micros() {
    local output=$1 stdout=$2
    shift 2
    rm -f "$output"
    sync
    local s=$EPOCHREALTIME
    "$@" >"$stdout" 2>/dev/null
    local e=$EPOCHREALTIME
    echo $(((${e/./} - ${s/./})))
}
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# row LABEL INPUT MODE WITH_BBE: MODE is patch (--divider 1/2), check (--check)
# or repack (--divider 1/2 --repack). bbe does the raw replacement on the same
# input, whatever it finds there: the peer for a job on a file of that size.
row() {
    local label=$1 in=$2 mode=$3 with_bbe=$4
    local folder qo co bo args
    folder=$(dirname "$in")
    qo="$folder/q.bin" co="$folder/c.bin" bo="$folder/b.bin"
    case $mode in
        patch) args=(--divider 1/2 "$in" "$qo") ;;
        check) args=(--check "$in") ;;
        repack) args=(--divider 1/2 --repack "$in" "$qo") ;;
    esac
    cat "$in" >/dev/null  # warm
    "$tool" "${args[@]}" >/dev/null || { echo "$label: quendel-patch failed" >&2; exit 1; }
    if [ "$with_bbe" = yes ] && [ "$mode" = patch ]; then
        bbe -b "/$sig/:22" -e 'L 1' -e "r 0 $rep" -o "$bo" "$in"
        cmp "$qo" "$bo" || { echo "outputs differ" >&2; exit 1; }
    fi
    : >"$work/vs_cat"; : >"$work/vs_bbe"
    for ((r = 0; r < rounds; r++)); do
        tq=$(micros "$qo" /dev/null "$tool" "${args[@]}")
        tc=$(micros "$co" "$co" cat "$in")
        echo "$tq $tc" | awk '{ print $1 / $2 }' >>"$work/vs_cat"
        if [ "$with_bbe" = yes ]; then
            tb=$(micros "$bo" /dev/null bbe -b "/$sig/:22" -e 'L 1' -e "r 0 $rep" -o "$bo" "$in")
            echo "$tq $tb" | awk '{ print $1 / $2 }' >>"$work/vs_bbe"
        fi
    done
    local vs_bbe="-"
    [ "$with_bbe" = yes ] && vs_bbe=$(median <"$work/vs_bbe")
    rm -f "$qo"
    printf '%-44s %8s %8s %10s\n' "$label" "$(median <"$work/vs_cat")" "$vs_bbe" "$(peak_kib "$tool" "${args[@]}")"
    rm -f "$qo" "$co" "$bo"
}

# planted SIZE_KIB FILE: a real Award image of that size with the routine
# planted in its largest packed module (by jlha, tests/tools/PlantRoutine.java),
# for the --repack rows: the first such image quendel-patch repacks. Fails
# where there is none, or no Java or jlha.
planted() {
    local kib=$1 file=$2 jar image
    jar=$(ls /usr/share/java/jlha*.jar 2>/dev/null | head -n 1)
    [ -n "$jar" ] && command -v java >/dev/null && [ -d "$real_images" ] || return 1
    for image in "$real_images"/*; do
        [ "$(stat -c %s "$image")" -eq $((kib * 1024)) ] || continue
        java -cp "$jar" "$here/../tests/tools/PlantRoutine.java" "$image" "$file" "$(printf "$sig" | od -An -tx1 | tr -d ' \n')" \
            >/dev/null 2>&1 || continue
        # Only an image Quendel repacks (it refuses one whose boot-block sum it cannot find).
        "$tool" --divider 1/2 --repack "$file" "$file.out" >/dev/null 2>&1 && rm -f "$file.out" && return 0
    done
    return 1
}

# real SIZE_KIB FILE: a real image of that size with the routine in the raw bytes, in its
# first run of free 0xFF bytes: a plain patch that examines every module, as on a real
# image, and succeeds. Fails where there is none.
real() {
    local kib=$1 file=$2 image
    [ -d "$real_images" ] || return 1
    for image in "$real_images"/*; do
        [ "$(stat -c %s "$image")" -eq $((kib * 1024)) ] || continue
        perl -0777 -e '$_ = <STDIN>; $r = pack("H*", $ARGV[0]);
                       exit 1 if index($_, $r) >= 0 || ($at = index($_, "\xFF" x 54)) < 0;
                       substr($_, $at + 16, 22) = $r; print' \
            "$(printf "$sig" | od -An -tx1 | tr -d ' \n')" <"$image" >"$file" && return 0
    done
    return 1
}

here=$(dirname "$(realpath "$0")")
real_images=${QUENDEL_REAL_IMAGES:-$here/../../shared/real-images}

echo "$rounds rounds; median of per-round time ratios (lower is faster); peak memory of quendel-patch"
printf '%-44s %8s %8s %10s\n' "image" "vs cat" "vs bbe" "peak KiB"
# The sizes BIOS images have: the routine in the middle of random bytes, where
# nothing looks like an LHA module, then in a real image's free bytes.
for kib in 128 256 512 1024; do
    make_image middle "$kib" "$work/in.bin"
    row "$kib KiB random, patch" "$work/in.bin" patch yes
    row "$kib KiB random, --check" "$work/in.bin" check yes
    if real "$kib" "$work/real.bin"; then
        row "$kib KiB real image, patch" "$work/real.bin" patch yes
        row "$kib KiB real image, --check" "$work/real.bin" check yes
    fi
    if planted "$kib" "$work/planted.bin"; then
        row "$kib KiB real image, --repack, in a module" "$work/planted.bin" repack yes
    else
        printf '%-44s %8s\n' "$kib KiB real image, --repack" "no real image of this size with a module to plant in"
    fi
    rm -f "$work/in.bin" "$work/real.bin" "$work/planted.bin"
done
[ "$scope" = small ] && exit 0
# Large files: where the copy beside the search and the kernel's copy count.
for large in "256 MiB, routine in the middle:middle:262144:yes" "256 MiB, routine near the start:start:262144:no" \
    "256 MiB, every 16th byte 2E:dots:262144:no" "2 GiB, routine in the middle:middle:2097152:no"; do
    IFS=: read -r label kind kib with_bbe <<<"$large"
    make_image "$kind" "$kib" "$work/in.bin"
    row "$label" "$work/in.bin" patch "$with_bbe"
    rm -f "$work/in.bin"
done
if [ "$(id -u)" -eq 0 ] && command -v mkfs.xfs >/dev/null; then
    truncate -s 2G "$work/xfs.img"
    mkfs.xfs -q -m reflink=1 "$work/xfs.img"
    mkdir "$work/xfs"
    if mount -o loop "$work/xfs.img" "$work/xfs" 2>/dev/null; then
        xfs=$work/xfs
        make_image start 262144 "$xfs/in.bin"
        row "XFS with reflink, 256 MiB, routine near start" "$xfs/in.bin" patch no
    fi
fi
