#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: once with
# warnings as errors, once under AddressSanitizer and UndefinedBehaviorSanitizer;
# in between, builds the Debian package, installs it, checks it and removes it.
# Last, the Windows builds and their tests under Wine (scripts/windows.sh).
# Ends with a summary of what ran.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
jobs=$(nproc)

# Formatting: the tree must be as clang-format leaves it.
git ls-files -- '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
# Every C++ file carries the licence tag on its first line.
untagged=$(git ls-files -- '*.cpp' '*.h' | while read -r f; do
    head -n 1 "$f" | grep -qx '// SPDX-License-Identifier: MIT' || echo "$f"; done)
[ -z "$untagged" ] || { echo "no SPDX licence tag on the first line: $untagged" >&2; exit 1; }

export QT_QPA_PLATFORM=offscreen

ran=()
counted() {  # WHAT LOG: the count ctest printed at the end of LOG
    ran+=("$1: $(sed -n 's/.* \([0-9]*\) tests* failed out of \([0-9]*\)$/\2 tests, \1 failed/p' "$2" | tail -1)")
}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDEL_WERROR=ON
cmake --build build/ci -j"$jobs"
# The boards' own code judges --repack on a sample of images (label judge);
# every image (label judge-full) is a run of its own: ctest -L judge-full.
ctest --test-dir build/ci --output-on-failure -j"$jobs" -LE judge-full | tee "$log"
counted "linux (the judge-full tables left out)" "$log"

# The Debian package, installed and removed again (needs root or sudo).
scripts/package-test.sh | tee "$log"
ran+=("$(tail -1 "$log")")

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQUENDEL_WERROR=ON -DQUENDEL_SANITIZE=ON -DQUENDEL_BENCH=OFF
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize --output-on-failure -j"$jobs" | tee "$log"
counted "linux, sanitizers" "$log"

scripts/windows.sh

echo
echo "What ran, in $((SECONDS / 60)) min $((SECONDS % 60)) s:"
printf '%s\n' "${ran[@]}"
cat build/windows/summary.txt
