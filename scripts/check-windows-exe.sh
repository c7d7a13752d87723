#!/usr/bin/env bash
# Checks a Windows executable: it needs no DLL beyond Windows' own, and with
# --no-sse its code holds no SSE instruction (for the 32-bit build, which must
# run on Athlon processors without SSE).
# Usage: scripts/check-windows-exe.sh [--no-sse] EXE...
set -euo pipefail

no_sse=0
if [ "${1:-}" = "--no-sse" ]; then
    no_sse=1
    shift
fi
[ $# -gt 0 ] || { echo "usage: $0 [--no-sse] EXE..." >&2; exit 2; }

# DLLs every Windows since XP has.
system_dlls='^(kernel32|user32|gdi32|comdlg32|advapi32|shell32|winmm|msvcrt|ole32|comctl32)\.dll$'

status=0
for exe in "$@"; do
    objdump=objdump
    command -v x86_64-w64-mingw32-objdump >/dev/null && objdump=x86_64-w64-mingw32-objdump
    if file "$exe" | grep -q 'PE32 executable'; then
        command -v i686-w64-mingw32-objdump >/dev/null && objdump=i686-w64-mingw32-objdump
    fi

    dlls=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
    [ -n "$dlls" ] || { echo "$exe: no import table found" >&2; status=1; }
    foreign=$(echo "$dlls" | grep -Ev "$system_dlls" || true)
    if [ -n "$foreign" ]; then
        echo "$exe: needs DLLs Windows does not have:" $foreign >&2
        status=1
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
            status=1
        }
    fi
    [ $status -eq 0 ] && echo "$exe: ok ($(echo $dlls | tr '\n' ' '))"
done
exit $status
