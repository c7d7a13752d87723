#!/usr/bin/env bash
# Builds a fuzz target with clang and runs it.
# Usage: scripts/fuzz.sh [rewrite|layout|lzh] [SECONDS]   (default: rewrite, 900 s)
#        scripts/fuzz.sh [rewrite|layout|lzh] merge
# New inputs land in build/fuzzing/found-TARGET; merge folds them, minimised,
# into the target's saved corpus, which ctest replays.
set -euo pipefail
cd "$(dirname "$0")/.."
target=rewrite
case "${1:-}" in rewrite|layout|lzh) target=$1; shift ;; esac
corpus=fuzz/corpus
[ "$target" = rewrite ] || corpus=fuzz/${target}_corpus
build=build/fuzzing
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDEL_FUZZ=ON \
    -DQUENDEL_GUI=OFF -DQUENDEL_TESTS=ON -DQUENDEL_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" >/dev/null
cmake --build "$build" --target "${target}_fuzz" -j"$(nproc)"
found=$build/found-$target
mkdir -p "$found" "$corpus"
if [ "${1:-}" = merge ]; then
    exec "$build/fuzz/${target}_fuzz" -merge=1 "$corpus" "$found"
fi
exec "$build/fuzz/${target}_fuzz" -max_total_time="${1:-900}" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$build/" \
    "$found" "$corpus"
