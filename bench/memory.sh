#!/usr/bin/env bash
# Peak memory and time of quendel-patch on crafted images that claim far more
# unpacked bytes than they hold (bench/crafted_images.cpp makes them), in
# three modes: a plain patch, --check and --repack. Each run is one process
# under /usr/bin/time, stopped after 300 s. A run that refuses the image is
# recorded with its exit status and the line that says why (--check exits 1
# when a plain patch would fail).
# The bound a run should stay under is the unpack budget (64 MiB plus eight
# times the image, at most another 64 MiB: kUnpackBudget in
# image/image_analysis.h) plus twice the image; a row past it is marked OVER.
# Usage: bench/memory.sh QUENDEL_PATCH [CRAFTED_IMAGES_BIN]
# CRAFTED_IMAGES_BIN defaults to bench/crafted_images in QUENDEL_PATCH's build folder.
set -euo pipefail
tool=$(realpath "$1")
maker=$(realpath "${2:-$(dirname "$tool")/../bench/crafted_images}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$maker" "$work" >"$work/made.txt"
sed 's/^/# /' "$work/made.txt"

budget=$((64 << 20))
printf '%-24s %-7s %4s %10s %8s %10s %-4s %s\n' image mode exit "peak KiB" seconds "bound KiB" "" "why, when it failed"
for image in many-modules-256k many-modules-16m one-big-module-32m zeros-16m-in-128k; do
    in="$work/$image.bin"
    size=$(stat -c %s "$in")
    extra=$((8 * size < budget ? 8 * size : budget))
    bound_kib=$(((budget + extra + 2 * size) / 1024))
    for mode in patch check repack; do
        out="$work/out.bin"
        case $mode in
            patch) args=(--divider 1/2 "$in" "$out") ;;
            check) args=(--check "$in") ;;
            repack) args=(--divider 1/2 --repack "$in" "$out") ;;
        esac
        rm -f "$out"
        status=0
        /usr/bin/time -f '%M %e' -o "$work/time.txt" timeout 300 "$tool" "${args[@]}" >"$work/said.txt" 2>&1 ||
            status=$?
        read -r peak seconds < <(tail -n 1 "$work/time.txt")
        mark=""
        [ "$peak" -gt "$bound_kib" ] && mark=OVER
        said=""
        if [ "$status" -ne 0 ]; then
            # Why, where it says so (after "Sorry"), else its last line; the folder's name left out.
            said=$(grep -E '^quendel-patch:|cannot be patched' "$work/said.txt" | tail -n 1 || true)
            [ -n "$said" ] || said=$(tail -n 1 "$work/said.txt")
            said=$(printf '%s' "${said//"$work/"/}" | cut -c 1-100)
            [ "$status" -eq 124 ] && said="stopped after 300 s"
        fi
        printf '%-24s %-7s %4s %10s %8s %10s %-4s %s\n' "$image" "$mode" "$status" "$peak" "$seconds" "$bound_kib" \
            "$mark" "$said"
    done
    rm -f "$work/out.bin"
done
