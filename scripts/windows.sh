#!/usr/bin/env bash
# Installs what is missing, cross-builds Quendel for 32-bit (i686, no SSE) and
# 64-bit Windows, runs the Windows tests under Wine (the dialog scenarios on
# Xvfb), and packs build/windows/quendel-VERSION-win32.zip and -win64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++ file zip unzip xvfb xauth libcli11-dev googletest binutils-mingw-w64
          g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 wine32:i386)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt=($sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    # 32-bit Wine comes from the i386 architecture.
    dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
    "${apt[@]}" update -qq
    "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
out=build/windows
prefix=$PWD/$out/wineprefix
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$out"

# One Wine prefix for both builds, made once; a Wine that cannot start fails here.
wine wineboot --init
wineserver -w

for bits in win32 win64; do
    toolchain=cmake/mingw-i686.cmake
    [ $bits = win64 ] && toolchain=cmake/mingw-x86_64.cmake
    cmake -S . -B "$out/$bits" -DCMAKE_TOOLCHAIN_FILE=$toolchain -DCMAKE_BUILD_TYPE=Release \
        -DQUENDEL_WERROR=ON -DQUENDEL_WINEPREFIX="$prefix"
    cmake --build "$out/$bits" -j"$jobs"
done

# The core and command-line tests need no X display. Wine starts and ends its
# server itself: kept running with -p, a test now and then never ended. A
# program started just as the server ends can fail to reach it ("wine client
# error: recvmsg"): a failed test runs once more, and fails only if it fails again.
(
    unset DISPLAY
    for bits in win32 win64; do
        ctest --test-dir "$out/$bits" --output-on-failure -j"$jobs" --repeat until-pass:2 -E '^Scenario\.'
    done
)
wineserver -w

# The dialog scenarios on an X server, one at a time: they send real input,
# which goes to whichever window is active. Wine's combo box does not give a
# dropped list's selection back on Escape, nor copy it into the field on
# Enter, as Windows does: the scenario of just those two keys is left out here.
wine_combo_divergence='^Scenario\.KeysInTheDroppedListFollowTheList$'
xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    for bits in win32 win64; do
        ctest --test-dir "$0/$bits" --output-on-failure --repeat until-pass:2 -R "^Scenario\." -E "$1"
    done
    wineserver -k || true
' "$out" "$wine_combo_divergence"
wineserver -w

for bits in win32 win64; do
    (cd "$out/$bits" && cpack -G ZIP >/dev/null)
    zip=$(ls "$out/$bits"/package/quendel-*-$bits.zip)
    cp "$zip" "$out/"
    # What the zip holds: both programs, README, LICENSE where the tree has
    # one; the programs self-contained, and the 32-bit code free of SSE.
    check=$(mktemp -d)
    unzip -q "$zip" -d "$check"
    root=$(ls -d "$check"/quendel-*)
    programs=(quendel-patch)
    [ ! -f "$out/$bits/ui/Quendel.exe" ] || programs+=(Quendel)
    for file in "${programs[@]/%/.exe}" README.md; do
        [ -f "$root/$file" ] || { echo "$zip lacks $file" >&2; exit 1; }
    done
    [ ! -f LICENSE ] || [ -f "$root/LICENSE" ] || { echo "$zip lacks LICENSE" >&2; exit 1; }
    no_sse="" objcopy=x86_64-w64-mingw32-objcopy
    [ $bits = win32 ] && no_sse=--no-sse objcopy=i686-w64-mingw32-objcopy
    for exe in "${programs[@]}"; do
        # The packed copy is stripped; its code must be exactly the checked build's.
        built=$(find "$out/$bits" -name "$exe.exe" -not -path '*/_CPack_Packages/*' | head -1)
        scripts/check-windows-exe.sh $no_sse "$built"
        scripts/check-windows-exe.sh "$root/$exe.exe"
        $objcopy -O binary --only-section=.text "$built" "$check/built.text"
        $objcopy -O binary --only-section=.text "$root/$exe.exe" "$check/packed.text"
        cmp -s "$check/built.text" "$check/packed.text" ||
            { echo "$root/$exe.exe: code differs from the checked build" >&2; exit 1; }
    done
    rm -rf "$check"
    echo "Packed $out/$(basename "$zip")"
done
