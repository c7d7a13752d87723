#!/usr/bin/env bash
# Reads the README of a Windows zip as its user would: Notepad on XP shows a
# file without CRLF line endings as one line, so every line must end in one;
# the sections come in the order a Windows user needs them.
# Usage: scripts/check-windows-readme.sh quendel-VERSION-winNN.zip
set -euo pipefail
zip=$1
name=$(unzip -Z1 "$zip" | grep -E '^[^/]+/README\.txt$' || true)
[ -n "$name" ] || { echo "$zip: no README.txt at its top" >&2; exit 1; }
text=$(mktemp)
trap 'rm -f "$text"' EXIT
unzip -p "$zip" "$name" >"$text"
fail() { echo "$zip: README.txt: $*" >&2; exit 1; }
[ -s "$text" ] || fail "empty"
# Every LF follows a CR, and the file ends with a line end.
[ "$(tr -cd '\n' <"$text" | wc -c)" -eq "$(grep -c $'\r$' "$text")" ] || fail "a line does not end in CRLF"
[ "$(tail -c 2 "$text" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "the last line does not end in CRLF"
tr -d '\r' <"$text" >"$text.lf"
mv "$text.lf" "$text"
# The headings, in order: each a line underlined by dashes.
headings=$(awk 'prev != "" && /^-+$/ {print prev} {prev = $0}' "$text")
expected=$'What is in this zip\nWhich Windows\nquendel-patch.exe\nBefore you flash'
[ "$(grep -Fx -f <(printf '%s\n' "$expected") <<<"$headings")" = "$expected" ] ||
    fail "sections out of order: $(tr '\n' '|' <<<"$headings")"
# The lines under heading $1, up to the next heading.
section() {
    awk -v want="$1" '{line[NR] = $0} END {
        for (i = 1; i < NR; i++) if (line[i] == want && line[i + 1] ~ /^-+$/) break
        for (j = i + 2; j <= NR && !(j < NR && line[j + 1] ~ /^-+$/ && line[j] != ""); j++) print line[j]
    }' "$text"
}
first=$(section "What is in this zip" | grep -v '^$' | head -1)
[[ $first == Quendel.exe* ]] || fail "the zip's contents do not start with Quendel.exe: $first"
section "Which Windows" | grep -q 'Windows XP' || fail "no Windows XP note"
for option in --check --repack; do
    section "quendel-patch.exe" | grep -q -- "quendel-patch.exe .*$option" || fail "quendel-patch.exe without $option"
done
! grep -q '\bsudo\b\|apt-get\|\.sh\b' "$text" || fail "instructions for Linux"
echo "$zip: README.txt reads on Windows"
