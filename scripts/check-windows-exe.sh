#!/usr/bin/env bash
# Checks a Windows executable before it is packed:
#  - it needs no DLL beyond Windows' own;
#  - its header names the oldest Windows it is for (--windows X.Y), and every
#    function it imports exists there: each must be on scripts/windows-imports.txt
#    with a version no newer. Wine exports newer functions whatever version it
#    claims, so only this check catches a program that would not load;
#  - with --no-sse, its code holds no SSE instruction (for the 32-bit build,
#    which must run on Athlon processors without SSE).
# With --expect-refusal REGEX the check must fail, saying something that
# matches REGEX: that is how the check itself is tested.
# Usage: scripts/check-windows-exe.sh --windows X.Y [--no-sse] [--expect-refusal REGEX] EXE...
set -euo pipefail

here=$(dirname "$0")
known="$here/windows-imports.txt"
no_sse=0
windows=""
expect=""
while [ $# -gt 0 ]; do
    case "$1" in
        --no-sse) no_sse=1; shift ;;
        --windows) windows=${2:-}; shift 2 ;;
        --expect-refusal) expect=${2:-}; shift 2 ;;
        *) break ;;
    esac
done
usage="usage: $0 --windows X.Y [--no-sse] [--expect-refusal REGEX] EXE..."
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
[[ "$windows" =~ ^[0-9]+\.[0-9]+$ ]] || { echo "$usage" >&2; exit 2; }

if [ -n "$expect" ]; then
    args=(--windows "$windows")
    [ $no_sse -eq 1 ] && args+=(--no-sse)
    if output=$("$0" "${args[@]}" "$@" 2>&1); then
        echo "$output"
        echo "accepted, but should have been refused with: $expect" >&2
        exit 1
    fi
    echo "$output"
    if ! grep -Eq -- "$expect" <<<"$output"; then
        echo "refused, but not with: $expect" >&2
        exit 1
    fi
    echo "refused as expected"
    exit 0
fi

# "5.1" -> 501, for comparing.
version_number() {
    local major=${1%%.*} minor=${1#*.}
    echo $((10#$major * 100 + 10#$minor))
}

# DLLs every Windows since XP has.
system_dlls='^(kernel32|user32|gdi32|comdlg32|advapi32|shell32|winmm|msvcrt|ole32|comctl32)\.dll$'
wanted=$(version_number "$windows")

status=0
for exe in "$@"; do
    failed=0
    objdump=objdump
    command -v x86_64-w64-mingw32-objdump >/dev/null && objdump=x86_64-w64-mingw32-objdump
    headers=$("$objdump" -p "$exe")

    dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z')
    [ -n "$dlls" ] || { echo "$exe: no import table found" >&2; failed=1; }
    foreign=$(grep -Ev "$system_dlls" <<<"$dlls" || true)
    if [ -n "$foreign" ]; then
        echo "$exe: needs DLLs Windows does not have:" $foreign >&2
        failed=1
    fi

    # The loader refuses a program whose subsystem version is newer than the
    # running Windows; the OS version says the same to tools and installers.
    for field in OSystem Subsystem; do
        major=$(awk -v f="Major${field}Version" '$1 == f { print $2 }' <<<"$headers")
        minor=$(awk -v f="Minor${field}Version" '$1 == f { print $2 }' <<<"$headers")
        if [ "$major.$minor" != "$windows" ]; then
            echo "$exe: header says Windows $major.$minor (${field/OSystem/OS} version), not $windows" >&2
            failed=1
        fi
    done

    # "DLL!Function" for each import by name; an import by ordinal has no
    # name to look up and is refused.
    imports=$(awk '
        /^[[:space:]]*DLL Name:/ { dll = tolower($3); next }
        dll && /^[[:space:]]*vma:/ { next }
        dll && /^[[:space:]]*$/ { dll = ""; next }
        dll && NF >= 3 && $2 ~ /^[0-9]+$/ { print dll "!" $3; next }
        dll && NF >= 2 { print dll "!<ordinal " $2 ">" }' <<<"$headers" | sort -u)
    count=$(grep -c . <<<"$imports" || true)
    unknown=()
    newer=()
    while IFS= read -r import; do
        [ -n "$import" ] || continue
        since=$(awk -v f="$import" '$1 == f { print $2; exit }' "$known")
        if [ -z "$since" ]; then
            unknown+=("$import")
        elif [ "$(version_number "$since")" -gt "$wanted" ]; then
            newer+=("$import (Windows $since)")
        fi
    done <<<"$imports"
    if [ ${#unknown[@]} -gt 0 ]; then
        echo "$exe: imports functions not known to exist on Windows $windows (not on $known):" >&2
        printf '  %s\n' "${unknown[@]}" >&2
        failed=1
    fi
    if [ ${#newer[@]} -gt 0 ]; then
        echo "$exe: imports functions newer than Windows $windows:" >&2
        printf '  %s\n' "${newer[@]}" >&2
        failed=1
    fi

    if [ $no_sse -eq 1 ]; then
        # MinGW places exception tables (.gcc_except_table) inside .text: they
        # are data and are skipped. Everything else in executable sections is code.
        sse=$("$objdump" -d --no-show-raw-insn "$exe" | awk '
            /^[0-9a-f]+ <.*>:$/ { data = ($2 ~ /^<\.gcc_except_table/); symbol = $2; next }
            data { next }
            /%xmm|%ymm|%zmm|mxcsr/ ||
            /\t(movnt|prefetch|sfence|lfence|mfence|clflush|maskmovq|pshufw|pavg|pmaxub|pminub|pmaxsw|pminsw|psadbw|pextrw|pinsrw|pmovmskb|pmulhuw)/ {
                print symbol, $0; found++
            }
            END { exit found > 0 }') || {
            echo "$exe: SSE instructions found:" >&2
            echo "$sse" | head -20 >&2
            failed=1
        }
    fi
    if [ $failed -eq 0 ]; then
        echo "$exe: ok for Windows $windows: $count imports from" $dlls
    else
        status=1
    fi
done
exit $status
