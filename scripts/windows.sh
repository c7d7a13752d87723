#!/usr/bin/env bash
# Installs what is missing, cross-builds Quendel for 32-bit (i686, no SSE) and
# 64-bit Windows, runs the Windows tests under Wine (the dialog scenarios on
# Xvfb), packs build/windows/quendel-VERSION-win32.zip and -win64.zip, and
# ends with a summary of what ran, and how, for each build.
#
# 64-bit programs run under Wine's 64-bit loader. The 32-bit loader needs a
# kernel that runs 32-bit programs. Where the kernel runs none, a binfmt_misc
# handler sends them to qemu-i386: registered here when running as root and
# no i386 handler exists, and removed again at the end. Under emulation every
# Wine start is slow, so each test program runs once, all its cases in one
# process. The emulator must give each thread its own GDT slots
# (tests/tools/gdt_slots.c checks it first): Debian 12's qemu-i386 does not,
# so the one of Debian 12's backports is downloaded and unpacked into the
# build tree, never installed. Where no emulator passes, the 32-bit build gets
# a reduced set under Debian's: the sample of each program's cases that
# tests/CMakeLists.txt names, and one dialog scenario.
#
# QUENDEL_WIN32_TESTS chooses how the 32-bit tests run:
#   auto      every test where the kernel runs 32-bit programs, else through
#             qemu-i386 as above; fails where neither can run
#   emulated  through qemu-i386 as above, even where the kernel runs 32-bit
#             programs (as on a machine without them)
#   skip      no 32-bit test at all, said in the summary: the 32-bit build is
#             still built, checked and packed
set -euo pipefail
cd "$(dirname "$0")/.."

# Wine's X11 driver confines the pointer only through XInput2 (libXi), which
# it loads when it runs; the scenarios' keyboard move needs that confinement.
packages=(cmake make g++ file zip unzip xvfb xauth libcli11-dev googletest binutils-mingw-w64
          g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 wine wine64 wine32:i386 libxi6 libxi6:i386
          qemu-user)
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
wine32=/usr/lib/wine/wine
wine64=/usr/lib/wine/wine64
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$out"
rm -f "$out/gdt_slots"
summary=$PWD/$out/summary
rm -rf "$summary" "$out/summary.txt"
mkdir -p "$summary"

# --- How 32-bit programs run here -----------------------------------------

binfmt=/proc/sys/fs/binfmt_misc
handler_name=quendel-i386
mounted_binfmt="" registered_handler=""
restore_binfmt() {  # undoes what this run changed in binfmt_misc
    if [ -n "$registered_handler" ]; then
        echo -1 >"$binfmt/$handler_name" || true
    fi
    if [ -n "$mounted_binfmt" ]; then
        umount "$binfmt" || true
    fi
}
trap restore_binfmt EXIT

# Prints the name of an enabled binfmt_misc handler that takes the 32-bit
# Wine loader, if there is one.
i386_handler() {
    [ -r "$binfmt/status" ] && [ "$(cat "$binfmt/status")" = enabled ] || return 0
    local header entry offset magic mask i byte m
    header=$(od -An -v -tx1 -N 128 "$wine32" | tr -d ' \n')
    for entry in "$binfmt"/*; do
        case ${entry##*/} in register | status) continue ;; esac
        [ "$(head -n 1 "$entry")" = enabled ] || continue
        magic=$(sed -n 's/^magic //p' "$entry")
        [ -n "$magic" ] || continue  # a handler by file name extension
        offset=$(sed -n 's/^offset //p' "$entry")
        mask=$(sed -n 's/^mask //p' "$entry")
        for ((i = 0; i < ${#magic}; i += 2)); do
            byte=${header:$((2 * ${offset:-0} + i)):2}
            [ -n "$byte" ] || continue 2  # the loader is shorter than the magic
            m=${mask:i:2}
            (((0x$byte ^ 0x${magic:i:2}) & 0x${m:-ff})) && continue 2
        done
        echo "${entry##*/}"
        return 0
    done
}

# Registers QEMU for i386 programs: root only, never over another handler.
# On failure, problem says why.
register_i386_handler() {
    local qemu=$1
    [ "$(id -u)" -eq 0 ] || { problem="registering a binfmt_misc handler needs root"; return 1; }
    if [ ! -e "$binfmt/register" ]; then
        mount -t binfmt_misc binfmt_misc "$binfmt" || { problem="binfmt_misc cannot be mounted"; return 1; }
        mounted_binfmt=1
    fi
    [ "$(cat "$binfmt/status")" = enabled ] || { problem="binfmt_misc is disabled on this machine"; return 1; }
    # The i386 ELF header, executables and shared objects alike; F: the
    # kernel opens qemu-i386 now, so it serves in every mount namespace.
    printf '%s' ":$handler_name:M::"'\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'":$qemu:F" \
        >"$binfmt/register" || { problem="the kernel refused a binfmt_misc handler for $qemu"; return 1; }
    registered_handler=1
}

# 32-bit Wine keeps each thread's TEB behind a thread-local GDT slot. Debian
# 12's qemu-i386 (7.2) keeps one GDT for all threads of a process: once a
# second thread has set its slot, the main thread, back from a signal handler,
# reloads its selector onto that thread's TEB, and Wine hangs or crashes.
# qemu 8.0 and later keep the slots per thread. tests/tools/gdt_slots.c tells
# the two apart in a second, before any Wine test. It needs no 32-bit C
# library, so the machine's gcc builds it.
gdt_check=$PWD/$out/gdt_slots
gdt_check_problem=""
build_gdt_check() {
    gcc -m32 -O2 -ffreestanding -fno-pie -no-pie -fno-stack-protector -nostdlib -static \
        -o "$gdt_check" tests/tools/gdt_slots.c 2>"$out/gdt_slots.log" ||
        gdt_check_problem="the check of the emulator does not build ($(tail -n 1 "$out/gdt_slots.log"))"
}

# emulator_passes QEMU: whether QEMU gives each thread its own GDT slots;
# check_report says what the check saw.
emulator_passes() {
    local version status=0
    [ -x "$gdt_check" ] || [ -n "$gdt_check_problem" ] || build_gdt_check
    version=$("$1" --version 2>/dev/null | sed -n '1s/.* version \([^ ]*\).*/\1/p')
    if [ -n "$gdt_check_problem" ]; then
        check_report="$1 ${version:+($version) }is unchecked: $gdt_check_problem"
        return 1
    fi
    check_report=$(timeout 60 "$1" "$gdt_check" 2>&1) || status=$?
    check_report="$1 ${version:+($version) }$([ $status -eq 0 ] && echo passes || echo fails) the check of GDT slots: $(tail -n 1 <<<"$check_report")"
    [ $status -ne 124 ] || check_report+=" (stopped after 60 s)"
    echo "$check_report"
    [ $status -eq 0 ]
}

# Takes qemu-i386 from the backports suite of this machine's Debian release
# without installing it: apt-get downloads qemu-user with a source list, lists
# and cache of its own, made from the archive address the machine's apt uses,
# so the machine's apt state stays as it was, and the package is unpacked
# into the build tree. Its qemu-i386 is linked statically (qemu-user-static is
# only a transitional package there), as a handler with the F flag needs.
# Sets backports_qemu, or problem.
fetch_backports_qemu() {
    local codename uri dir log keyring=/usr/share/keyrings/debian-archive-keyring.gpg options
    dir=$PWD/$out/qemu-backports
    backports_qemu=$dir/root/usr/bin/qemu-i386
    if [ -x "$backports_qemu" ]; then
        echo "Taking the qemu-i386 unpacked before in $dir"
        return 0
    fi
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || { problem="/etc/os-release names no release"; return 1; }
    uri=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Created-By: Packages' 2>/dev/null |
        awk -v release="$codename" '$1 == release { print $2; exit }')
    [ -n "$uri" ] || { problem="apt has no source for $codename"; return 1; }
    rm -rf "$dir"
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/sources.list.d" "$dir/root"
    [ -f "$keyring" ] || keyring=""
    echo "deb ${keyring:+[signed-by=$keyring] }$uri $codename-backports main" >"$dir/sources.list"
    options=(-q -o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts="$dir/sources.list.d"
        -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache")
    # The download goes into a folder of root's, which apt's own user cannot write.
    [ "$(id -u)" -ne 0 ] || options+=(-o APT::Sandbox::User=root)
    echo "Downloading qemu-user from $codename-backports"
    log=$dir/apt.log
    if ! apt-get "${options[@]}" update >"$log" 2>&1 ||
        ! (cd "$dir" && apt-get "${options[@]}" download "qemu-user/$codename-backports") >>"$log" 2>&1; then
        # apt's first complaint: where the network is missing, its update's.
        problem="qemu-user cannot be had from $codename-backports ($(grep -m 1 -E '^(E|W): ' "$log" |
            sed 's/^W: Failed to fetch [^ ]* *//'))"
        rm -rf "$dir"
        return 1
    fi
    dpkg-deb -x "$dir"/qemu-user_*.deb "$dir/root" && [ -x "$backports_qemu" ] ||
        { problem="the qemu-user package of $codename-backports holds no qemu-i386"; rm -rf "$dir"; return 1; }
    rm -rf "$dir/lists" "$dir/cache" "$dir"/qemu-user_*.deb
}

# Chooses the qemu-i386 for a handler of our own: Debian's own where it passes
# the check, else the one from backports where that passes, else Debian's for
# the reduced set. Sets qemu and win32_mode (emulated or reduced), and
# emulator_note to what was found out on the way; fails where no qemu-i386 is
# at hand.
choose_qemu() {
    local debian_qemu
    qemu="" win32_mode=reduced emulator_note=""
    debian_qemu=$(command -v qemu-i386 || true)
    if [ -n "$debian_qemu" ] && emulator_passes "$debian_qemu"; then
        qemu=$debian_qemu win32_mode=emulated
        return 0
    fi
    [ -z "$debian_qemu" ] || emulator_note=$check_report
    if [ -z "$gdt_check_problem" ]; then
        if fetch_backports_qemu; then
            if emulator_passes "$backports_qemu"; then
                qemu=$backports_qemu win32_mode=emulated
                return 0
            fi
            emulator_note+="${emulator_note:+; }refused: $check_report"
        else
            emulator_note+="${emulator_note:+; }$problem"
        fi
    fi
    [ -n "$debian_qemu" ] || { problem="qemu-i386 is not installed (Debian package qemu-user)"; return 1; }
    qemu=$debian_qemu
}

# Sets win32_mode to native, emulated (every test, under a qemu-i386 that
# passes the check), reduced (the sample, under one that fails it) or skip,
# and win32_how to how and why.
win32_mode=native win32_how="32-bit Wine run by the kernel" emulator_note=""
choice=${QUENDEL_WIN32_TESTS:-auto}
case "$choice" in
    auto | emulated | skip) ;;
    *) echo "QUENDEL_WIN32_TESTS must be auto, emulated or skip, not '$choice'" >&2; exit 2 ;;
esac
if [ "$choice" = skip ]; then
    win32_mode=skip win32_how="no test under Wine, as QUENDEL_WIN32_TESTS=skip asks"
else
    # Looking at the handlers needs binfmt_misc mounted; as root, mount it for that.
    if [ ! -e "$binfmt/status" ] && [ "$(id -u)" -eq 0 ] && mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; then
        mounted_binfmt=1
    fi
    handler=$(i386_handler)
    if [ -n "$handler" ]; then
        # Someone else's handler: its emulator is checked, never replaced.
        interpreter=$(sed -n 's/^interpreter //p' "$binfmt/$handler")
        win32_mode=emulated
        emulator_passes "$interpreter" || win32_mode=reduced emulator_note=$check_report
        win32_how="32-bit Wine under $interpreter, as binfmt_misc handler '$handler' sends 32-bit programs there"
    elif [ "$choice" = emulated ] || ! native_error=$("$wine32" --version 2>&1 >/dev/null); then
        if [ "$choice" = emulated ]; then
            reason="as QUENDEL_WIN32_TESTS=emulated asks"
        elif grep -q 'Exec format error' <<<"$native_error"; then
            reason="as this kernel runs no 32-bit programs"
        else
            echo "The 32-bit Wine loader does not start: $native_error" >&2
            exit 1
        fi
        if ! choose_qemu || ! register_i386_handler "$qemu"; then
            echo "32-bit Windows tests cannot run: they need qemu-i386 here ($reason), but $problem." >&2
            echo "Set QUENDEL_WIN32_TESTS=skip to accept a run without them." >&2
            exit 1
        fi
        win32_how="32-bit Wine under $qemu, $reason"
        "$wine32" --version >/dev/null || { echo "The 32-bit Wine loader does not start under $qemu" >&2; exit 1; }
    fi
    if [ $win32_mode = emulated ]; then
        win32_how+="; every test, as it passes the check of GDT slots"
        [ -z "$emulator_note" ] || win32_how+=" ($emulator_note)"
    elif [ $win32_mode = reduced ]; then
        win32_how+="; the reduced set only: $emulator_note"
    fi
fi
echo "32-bit Windows tests: $win32_how"
if [ $win32_mode = emulated ] || [ $win32_mode = reduced ]; then
    # The emulated processor takes the vendor of the real one, which Wine's
    # registry describes, so the tests that compare the two see one processor.
    # An Athlon offers the AMD cache leaves (0x80000005) the probe reads; the
    # reduced set keeps qemu's own model, as it runs no hardware probe.
    vendor=$(sed -n 's/^vendor_id[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
    model=athlon
    [ $win32_mode = emulated ] || model=qemu32
    export QEMU_CPU="$model${vendor:+,vendor=$vendor}"
fi

# --- Build ------------------------------------------------------------------

# One Wine prefix for both builds, made once by the 64-bit loader, which runs
# on every machine; a Wine that cannot start fails here.
"$wine64" wineboot --init
wineserver -w

for bits in win32 win64; do
    toolchain=cmake/mingw-i686.cmake
    [ $bits = win64 ] && toolchain=cmake/mingw-x86_64.cmake
    one_process=OFF sample=OFF
    [ $bits = win32 ] && [ $win32_mode != native ] && one_process=ON
    [ $bits = win32 ] && [ $win32_mode = reduced ] && sample=ON
    cmake -S . -B "$out/$bits" -DCMAKE_TOOLCHAIN_FILE=$toolchain -DCMAKE_BUILD_TYPE=Release \
        -DQUENDEL_WERROR=ON -DQUENDEL_WINEPREFIX="$prefix" -DQUENDEL_TESTS_ONE_PROCESS=$one_process \
        -DQUENDEL_TESTS_SAMPLE=$sample
    cmake --build "$out/$bits" -j"$jobs"
done

# --- Tests ------------------------------------------------------------------

# run_tests BITS WHAT CTEST-ARGS...: one ctest run; a failed test runs once
# more, because a program started just as Wine's server ends can fail to
# reach it ("wine client error: recvmsg"). It fails only if it fails again,
# and is named in the summary either way. A selection without tests fails.
run_tests() {
    local - bits=$1 what=$2 dir=$out/$1 log total failed names retried=""
    set -o pipefail
    shift 2
    log=$(mktemp)
    ctest --test-dir "$dir" --output-on-failure "$@" 2>&1 | tee "$log" || true
    total=$(sed -n 's/.*tests* failed out of \([0-9]*\)$/\1/p' "$log")
    failed=$(sed -n 's/.*, \([0-9]*\) tests* failed out of .*/\1/p' "$log")
    names=$(sed -n 's/^ *Start *[0-9]*: \([^ ]*\).*/\1/p' "$log" | sort -u | paste -sd ' ')
    if [ -z "$total" ] || [ "$total" -eq 0 ]; then
        echo "no $what: ctest found none to run" >>"$summary/$bits"
        rm -f "$log"
        return 1
    fi
    if [ "$failed" -gt 0 ]; then
        retried=$(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log" | paste -sd ' ')
        echo "Once more: $retried"
        # The same selection again: ctest numbers the tests of the selection.
        if ctest --test-dir "$dir" --output-on-failure "$@" --rerun-failed 2>&1 | tee "$log"; then
            failed=0
        else
            failed=$(sed -n 's/.*, \([0-9]*\) tests* failed out of .*/\1/p' "$log")
        fi
    fi
    rm -f "$log"
    local line="$total $what"
    # A short selection is named, so the summary says which tests ran.
    [ "$total" -gt 6 ] || line+=" ($names)"
    line+=", $failed failed"
    [ -z "$retried" ] || line+=" (run twice: $retried)"
    echo "$line" >>"$summary/$bits"
    [ "$failed" -eq 0 ]
}
export out summary

status=0
# The core and command-line tests need no X display. Wine starts and ends its
# server itself: kept running with -p, a test now and then never ended.
(
    unset DISPLAY
    status=0
    run_tests win64 tests -j"$jobs" -LE scenario || status=1
    case $win32_mode in
        native) run_tests win32 tests -j"$jobs" -LE scenario ;;
        emulated) run_tests win32 "test programs, each in one process" -j"$jobs" -LE scenario -E '^windows_executable' &&
            run_tests win32 "static checks of the executables" -j"$jobs" -R '^windows_executable' ;;
        reduced) run_tests win32 "test programs, each in one process with its sample of cases" -j"$jobs" \
            -LE scenario -E '^windows_executable' &&
            run_tests win32 "static checks of the executables" -j"$jobs" -R '^windows_executable' ;;
        skip) run_tests win32 "static checks of the executables" -j"$jobs" -R '^windows_executable' ;;
    esac || status=1
    exit $status
) || status=1
wineserver -w

# The dialog scenarios on an X server, one at a time: they send real input,
# which goes to whichever window is active. Wine gives them a virtual desktop
# (tests/CMakeLists.txt), where it draws title bars as Windows does. Wine's combo box does not give a
# dropped list's selection back on Escape, nor copy it into the field on
# Enter, as Windows does: the scenario of just those two keys is left out here,
# by ctest where each scenario is a test of its own, else by GoogleTest.
wine_combo_divergence=Scenario.KeysInTheDroppedListFollowTheList
scenario_builds=win64
[ $win32_mode = native ] && scenario_builds="win32 win64"
[ $win32_mode = emulated ] && scenario_builds="win64 win32-one-process"
[ $win32_mode = reduced ] && scenario_builds="win64 win32-sample"
# xvfb-run is a POSIX shell script, which passes on no exported function.
xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash -c "$(declare -f run_tests)"'
    set -uo pipefail
    status=0
    for build in $1; do
        case $build in
            # The sample drags no caption: it goes without the set-up of the
            # virtual desktop (tests/CMakeLists.txt), one slow Wine start less.
            win32-sample) run_tests win32 "dialog scenario on Xvfb" -L scenario -E ^wine_desktop -FS wine_desktop ||
                status=1 ;;
            win32-one-process) what="dialog scenarios in one process in a Wine virtual desktop on Xvfb"
                what+=" (its set-up counted, all but the one of dropped-list keys)"
                GTEST_FILTER="-$0" run_tests win32 "$what" -L scenario || status=1 ;;
            *) what="dialog scenarios in a Wine virtual desktop on Xvfb"
                what+=" (its set-up counted, all but the one of dropped-list keys)"
                run_tests "$build" "$what" -L scenario -E "^${0//./\\.}\$" || status=1 ;;
        esac
    done
    wineserver -k || true
    exit $status
' "$wine_combo_divergence" "$scenario_builds" || status=1
wineserver -w

# --- Packages ---------------------------------------------------------------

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
    for file in "${programs[@]/%/.exe}" README.txt; do
        [ -f "$root/$file" ] || { echo "$zip lacks $file" >&2; exit 1; }
    done
    [ ! -f LICENSE ] || [ -f "$root/LICENSE" ] || { echo "$zip lacks LICENSE" >&2; exit 1; }
    scripts/check-windows-readme.sh "$zip"
    # The oldest Windows each zip is for: XP, and XP x64 / Server 2003.
    windows=5.2 no_sse="" objcopy=x86_64-w64-mingw32-objcopy
    [ $bits = win32 ] && windows=5.1 no_sse=--no-sse objcopy=i686-w64-mingw32-objcopy
    for exe in "${programs[@]}"; do
        # The packed copy is stripped, so the SSE check, which needs the
        # symbols, reads the build's: their code must be exactly the same.
        built=$(find "$out/$bits" -name "$exe.exe" -not -path '*/_CPack_Packages/*' | head -1)
        scripts/check-windows-exe.sh --windows $windows $no_sse "$built"
        scripts/check-windows-exe.sh --windows $windows "$root/$exe.exe"
        $objcopy -O binary --only-section=.text "$built" "$check/built.text"
        $objcopy -O binary --only-section=.text "$root/$exe.exe" "$check/packed.text"
        cmp -s "$check/built.text" "$check/packed.text" ||
            { echo "$root/$exe.exe: code differs from the checked build" >&2; exit 1; }
    done
    rm -rf "$check"
    echo "Packed $out/$(basename "$zip")"
done

# --- Summary ----------------------------------------------------------------

for bits in win32 win64; do
    how="Wine's 64-bit loader"
    [ $bits = win32 ] && how=$win32_how
    echo "$bits: $(paste -sd ';' "$summary/$bits" | sed 's/;/; /g') - $how"
done >"$out/summary.txt"
echo
cat "$out/summary.txt"
exit $status
