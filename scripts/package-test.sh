#!/usr/bin/env bash
# Builds the Debian package, runs lintian on it, installs it on this machine,
# checks what it put in place, and removes it again. Needs root (or sudo) for apt-get.
# Where a quendel package is installed already, that one is left alone: the new
# package is checked unpacked in a folder of its own, not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

build=build/package
rm -f "$build"/quendel_*.deb
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DQUENDEL_WERROR=ON \
    -DQUENDEL_TESTS=OFF -DQUENDEL_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack >/dev/null)
deb=$(ls "$build"/quendel_*.deb)

work=$(mktemp -d)
installed_here=""
cleanup() {
    rm -rf "$work"
    if [ -n "$installed_here" ] && dpkg -s quendel >/dev/null 2>&1; then
        DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq quendel >/dev/null
    fi
    return 0
}
trap cleanup EXIT

# root: where the package's files are checked, / once installed.
root=""
where=installed
if dpkg-query -W -f='${Status}' quendel 2>/dev/null | grep -q 'ok installed'; then
    echo "package: quendel $(dpkg-query -W -f='${Version}' quendel) is installed on this machine and stays;" \
        "the new package is checked unpacked, not installed and removed"
    root=$work/root where=unpacked
    dpkg-deb -x "$deb" "$root"
fi

passed=0
failed=0
check() {  # NAME COMMAND...: one check, counted
    local name=$1
    shift
    if "$@" >"$work/out" 2>&1; then
        passed=$((passed + 1))
        echo "ok   $name"
    else
        failed=$((failed + 1))
        echo "FAIL $name"
        sed 's/^/     /' "$work/out"
    fi
}

man_quiet() {  # PAGE: neither man nor groff has a warning about it
    local warnings
    warnings=$(MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$warnings"; return 1; }
}

patch_page_reads_right() {  # each form on a synopsis line of its own, and the sections a reader looks for
    MANWIDTH=80 man -l "$root/usr/share/man/man1/quendel-patch.1.gz" >"$work/page" 2>/dev/null
    printf '       %s\n' 'quendel-patch --divider D [--repack] INPUT OUTPUT' 'quendel-patch --check INPUT' 'quendel-patch --cpu' \
        | diff - <(sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/p' "$work/page" | sed '1d;$d' | grep .) || return 1
    for heading in DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
        grep -qx "$heading" "$work/page" || { echo "no $heading section"; return 1; }
    done
}

copyright_carries_license() {  # the MIT text of the copyright file is LICENSE's, word for word
    sed -n '/^Permission/,$p' LICENSE | sed 's/^$/./; s/^/ /' \
        | diff - <(sed -n '/^ Permission/,$p' "$root/usr/share/doc/quendel/copyright")
}

# Any lintian error or warning fails; a deliberate exception is an override
# with its reason, shipped in the package.
check "lintian: no error, no warning" lintian --fail-on error,warning "$deb"

if [ -z "$root" ]; then
    installed_here=1
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
fi

# An image with the routine at 0x100.
head -c 256 /dev/zero >"$work/bios.bin"
sig=$(awk '$1 == "search" { for (i = 2; i <= NF; i++) printf "\\x%s", $i }' tests/data/routines.txt)
printf "$sig" >>"$work/bios.bin"

patch="$root/usr/bin/quendel-patch"
man1="$root/usr/share/man/man1"
version=$(sed -n 's/^#define QUENDEL_VERSION "\(.*\)"$/\1/p' "$build/generated/quendel_version.h")
check "$where version" sh -c "[ \"\$('$patch' --version)\" = 'quendel-patch $version' ]"
check "$where --check" sh -c "'$patch' --check '$work/bios.bin' | grep -q 'can be patched: applying replaces the search routine at 0x100'"
check "$where patch" "$patch" --divider 2/5 "$work/bios.bin" "$work/out.bin"
if [ -z "$root" ]; then
    check "man page renders" sh -c 'MANWIDTH=80 man quendel-patch 2>/dev/null | grep -q -- "--divider"'
else
    check "man page renders" sh -c "MANWIDTH=80 man -l '$man1/quendel-patch.1.gz' 2>/dev/null | grep -q -- --divider"
fi
check "quendel-patch(1) synopsis and sections" patch_page_reads_right
for page in quendel-patch Quendel; do
    check "$page(1) without man warnings" man_quiet "$man1/$page.1.gz"
    check "$page(1) whatis entry" lexgrog "$man1/$page.1.gz"
done
check "copyright carries LICENSE" copyright_carries_license
check "dialog $where" test -x "$root/usr/bin/Quendel"
check "desktop entry valid" desktop-file-validate "$root/usr/share/applications/org.quendel.Quendel.desktop"
check "AppStream metadata valid" appstreamcli validate --no-net "$root/usr/share/metainfo/org.quendel.Quendel.metainfo.xml"
for size in 16 32 256; do
    check "icon ${size}x${size}" sh -c "file '$root/usr/share/icons/hicolor/${size}x${size}/apps/quendel.png' | grep -q '$size x $size'"
done
if [ -z "$root" ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq quendel >/dev/null
    installed_here=""
    check "removed again" sh -c '! test -e /usr/bin/quendel-patch && ! test -e /usr/bin/Quendel'
fi

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
