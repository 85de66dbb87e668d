#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Black-box test of `salvora-cli formats --check`: one line per format with
# its script's lines and first malformed entry, as text and as JSON, and the
# exit status that tells whether any script is malformed.
#
# Usage: formats-check.sh SALVORA_CLI SHIPPED_CATALOGUE
set -uo pipefail

cli=$1
shipped=$2

source "$(dirname "$0")/common.sh" formats-check

# The shipped catalogue is clean.
expect_status 0 "shipped catalogue" "$cli" formats --check --catalogue "$shipped"
formats=$(( $("$cli" formats --catalogue "$shipped" | wc -l) - 2 ))  # the table less its file line and header
lines=$(grep -c ', no malformed entry$' "$work/out")
[ "$formats" -gt 0 ] && [ "$lines" = "$formats" ] || fail "shipped catalogue: $lines clean lines for $formats formats"

# Three formats: clean, a bad offset on the second line, a value past 32 bits;
# a fourth whose entries the matcher skips or compares through eight bits.
printf '%s\r\n' '[options]' 'formats_list=Clean,Offset,Value,Skipped' \
  '[Clean]' 'ScanBytes=0=#$FF,1=#$D8%$0=#1' \
  '[Offset]' 'ScanBytes=0=#1%$0=#1,1=#2,x=#3,q=#4%$0=#2' \
  '[Value]' 'Search=0' 'ScanBytes=0=#4294967296' \
  '[Skipped]' 'ScanBytes=0=#1,note,1=2,2=#256' >"$work/catalogue.ini"
expect_status 1 "malformed scripts" "$cli" formats --check --catalogue "$work/catalogue.ini"
expected='Clean: 2 lines, no malformed entry
Offset: 3 lines; line 2, entry 3: offset is not a number
Value: 1 line; line 1, entry 1: value does not fit in 32 bits
Skipped: 1 line, no malformed entry'
[ "$(cat "$work/out")" = "$expected" ] || fail "malformed scripts: printed
$(cat "$work/out")"
[ -s "$work/err" ] && fail "malformed scripts: stderr not empty: $(head -n1 "$work/err")"

expect_status 1 "malformed scripts --json" "$cli" formats --check --json --catalogue "$work/catalogue.ini"
python3 - "$work/out" <<'PY' || fail "malformed scripts --json: not the expected checks"
import json, sys
rows = json.load(open(sys.argv[1]))
assert [r["Title"] for r in rows] == ["Clean", "Offset", "Value", "Skipped"], rows
assert [r["LineCount"] for r in rows] == [2, 3, 1, 1], rows
assert rows[0]["Malformed"] is None and rows[3]["Malformed"] is None, rows
assert rows[1]["Malformed"] == {"Line": 2, "Entry": 3, "Text": "x=#3", "Fault": "offset is not a number"}, rows[1]
assert rows[2]["Malformed"]["Fault"] == "value does not fit in 32 bits", rows[2]
assert rows[1]["Check"] == "3 lines; line 2, entry 3: offset is not a number", rows[1]
PY

# Without --check the list is unchanged by a malformed script; its first line names the file.
expect_status 0 "formats" "$cli" formats --catalogue "$work/catalogue.ini"
[ "$(head -n1 "$work/out")" = "Catalogue: $work/catalogue.ini" ] || fail "formats: first line $(head -n1 "$work/out")"

# Without --catalogue: the user's own copy when there is one, else the one beside the program.
export XDG_CONFIG_HOME=$work/config
expect_status 0 "formats, no user copy" "$cli" formats
[ "$(head -n1 "$work/out")" = "Catalogue: $(dirname "$(readlink -f "$cli")")/Salvora.ini" ] ||
  fail "formats, no user copy: first line $(head -n1 "$work/out")"
mkdir -p "$work/config/Salvora"
cp "$work/catalogue.ini" "$work/config/Salvora/Salvora.ini"
expect_status 0 "formats, user copy" "$cli" formats
[ "$(head -n1 "$work/out")" = "Catalogue: $work/config/Salvora/Salvora.ini" ] ||
  fail "formats, user copy: first line $(head -n1 "$work/out")"
grep -q '^Skipped ' "$work/out" || fail "formats, user copy: its formats not listed"
unset XDG_CONFIG_HOME
expect_status 2 "missing catalogue" "$cli" formats --check --catalogue "$work/none.ini"

"$cli" formats --help | grep -q -- '--check' || fail "formats --help does not name --check"

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "formats --check: every check passed"
