#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Black-box test of salvora-cli on what must never pass silently: unreadable
# sectors, malformed or empty catalogues, report files or a destination that
# cannot be written,
# a closed stdout, and a device given by its path.
#
# Usage: recover-trust.sh SALVORA_CLI CATALOGUE MAKE_DEMO_CARD
set -uo pipefail

cli=$1
catalogue=$2
make_card=$3

source "$(dirname "$0")/common.sh" cli-trust

"$make_card" --small --size 34 "$work/card" >/dev/null || { echo "FAIL: make-demo-card failed" >&2; exit 1; }
card=$work/card/card.img

# An image that ends in a partial sector keeps its tail: the last 488 bytes
# reach the file, followed by zeros up to the sector's end.
python3 - "$work/tail.img" <<'PY'
import sys
data = bytearray(b"\xff\xd8\xff\xe0" + bytes(508)) + bytes((k * 7 + 3) % 256 for k in range(2 * 512 + 488))
open(sys.argv[1], "wb").write(data)
PY
expect_status 0 "partial last sector" "$cli" recover "$work/tail.img" --dest "$work/tail" --catalogue "$catalogue" --quiet
python3 - "$work/tail.img" "$work/tail" <<'PY' || fail "partial last sector: the tail was lost"
import os, sys
image = open(sys.argv[1], "rb").read()
files = os.listdir(sys.argv[2])
assert len(files) == 1, files
got = open(os.path.join(sys.argv[2], files[0]), "rb").read()
assert len(got) == 4 * 512, len(got)
assert got[:len(image)] == image and got[len(image):] == bytes(24)
PY

# --version
expect_status 0 "--version" "$cli" --version
grep -qxE 'Salvora v\. 1\.1 \(build [0-9]+\)' "$work/out" || fail "--version: $(cat "$work/out")"

# Catalogues that search nothing are refused before anything is read or created.
printf '[options]\r\nformats_list=\r\n' >"$work/empty.ini"
expect_status 2 "empty catalogue" "$cli" recover "$card" --dest "$work/x" --catalogue "$work/empty.ini"
grep -q 'holds no format' "$work/err" || fail "empty catalogue: $(cat "$work/err")"
sed 's/^Search=1/Search=0/' "$catalogue" >"$work/none-searched.ini"
expect_status 2 "no format searched" "$cli" recover "$card" --dest "$work/x" --catalogue "$work/none-searched.ini"
grep -q 'is searched' "$work/err" || fail "no format searched: $(cat "$work/err")"
[ -e "$work/x" ] && fail "a refused catalogue let the run create its destination"

# A malformed entry: one warning naming the format, the line, the entry and what it hides.
python3 - "$catalogue" "$work/malformed.ini" <<'PY'
import sys
text = open(sys.argv[1], newline="").read()
head, sep, rest = text.partition("[JPEG]")
assert sep, "no JPEG section"
lines = rest.split("\r\n")
for i, line in enumerate(lines):
    if line.startswith("ScanBytes="):
        lines[i] = line + "%$0=#$FF,3=#$EO"
        break
open(sys.argv[2], "w", newline="").write(head + sep + "\r\n".join(lines))
PY
expect_status 0 "malformed entry" "$cli" recover "$card" --dest "$work/malformed" --catalogue "$work/malformed.ini" --quiet
grep -q '^salvora-cli: catalogue format "JPEG", line [0-9]*: the entry "3=#\$EO" is malformed; .*"' "$work/err" ||
  fail "malformed entry: no warning: $(cat "$work/err")"
[ "$(grep -c 'is malformed' "$work/err")" = 1 ] || fail "malformed entry: not one warning"

# Report files are checked before the run: nothing is read, nothing created.
expect_status 2 "unwritable --json" "$cli" recover "$card" --dest "$work/y" --catalogue "$catalogue" \
  --json "$work/no-such-folder/s.json"
[ -e "$work/y" ] && fail "unwritable --json: the run went ahead"
[ -s "$work/out" ] && fail "unwritable --json: the run logged"
expect_status 2 "unwritable --bad-sectors" "$cli" recover "$card" --dest "$work/y" --catalogue "$catalogue" \
  --json "$work/kept.json" --bad-sectors "$work/no-such-folder/m.map"
[ -e "$work/kept.json" ] && fail "unwritable --bad-sectors: the summary file it checked was left behind"

# A destination no file can be created in: the system's reason, nothing read,
# no summary and nothing left behind.
: >"$work/blocker"
expect_status 2 "unwritable destination" "$cli" recover "$card" --dest "$work/blocker/rescue" \
  --catalogue "$catalogue" --json "$work/refused.json"
warning="^salvora-cli: warning: The recovered files cannot be saved in the folder $work/blocker/rescue/:\$"
grep -q "$warning" "$work/err" ||
  fail "unwritable destination: no warning: $(cat "$work/err")"
grep -qx 'Not a directory\.' "$work/err" || fail "unwritable destination: not the system's reason: $(cat "$work/err")"
[ -s "$work/out" ] && fail "unwritable destination: the run logged"
[ -e "$work/refused.json" ] && fail "unwritable destination: a summary was left behind"
[ -s "$work/blocker" ] && fail "unwritable destination: the file in its way was written"

# A first pass tells where a picture lies; then 64 sectors inside it fail.
expect_status 0 "clean run" "$cli" recover "$card" --dest "$work/clean" --catalogue "$catalogue" --types jpg \
  --json "$work/clean.json" --quiet
read -r name first < <(python3 -c 'import json,sys; f=[f for f in json.load(open(sys.argv[1]))["files"] if f["sectors"] > 80][0]; print(f["name"], f["first_sector"])' "$work/clean.json")
bad=$((first + 10))
printf '# made by hand\n0x0 + 1\n0x0 0x%X +\n0x%X 0x%X -\n' $((bad * 512)) $((bad * 512)) $((64 * 512)) >"$work/damage.map"
expect_status 0 "unreadable sectors" "$cli" recover "$card" --dest "$work/damaged" --catalogue "$catalogue" --types jpg \
  --simulate-bad-sectors "$work/damage.map" --bad-sectors "$work/found.map" --json "$work/damaged.json"
python3 - "$work/damaged.json" "$name" "$bad" <<'PY' || fail "unreadable sectors: the summary does not name them"
import json, sys
s = json.load(open(sys.argv[1]))
name, bad = sys.argv[2], int(sys.argv[3])
assert s["unreadable_sectors"] == [{"first_sector": bad, "sectors": 64}], s["unreadable_sectors"]
hit = [f for f in s["files"] if f["unreadable_sectors"]]
assert [(f["name"], f["unreadable_sectors"]) for f in hit] == [(name, 64)], hit
assert s["read_errors"] >= 64
PY
grep -qxF "salvora-cli: warning: 64 sectors could not be read and were recovered as zeros; 1 file holds them: $name (64 sectors)" \
  "$work/err" || fail "unreadable sectors: no warning naming $name: $(cat "$work/err")"
grep -qxE "0x0*$(printf '%X' $((bad * 512)))  0x0*8000  -" "$work/found.map" ||
  fail "--bad-sectors: the map does not hold the range: $(cat "$work/found.map")"
grep -qxE '0x[0-9A-F]+     \+               1' "$work/found.map" || fail "--bad-sectors: not finished"
cmp -s "$work/clean/$name" "$work/damaged/$name" && fail "unreadable sectors: the file kept bytes that were never read"

# A closed stdout does not end the run: the summary is written, status 1 says the log was lost.
"$cli" recover "$card" --dest "$work/piped" --catalogue "$catalogue" --json "$work/piped.json" 2>"$work/err" | head -n1 >/dev/null
status=${PIPESTATUS[0]}
[ "$status" = 1 ] || fail "closed stdout: exit status $status, wanted 1"
python3 -c 'import json,sys; assert json.load(open(sys.argv[1]))["outcome"] == "finished"' "$work/piped.json" ||
  fail "closed stdout: the run did not finish and write its summary"
grep -q 'the recovery log could not be written: Broken pipe' "$work/err" || fail "closed stdout: not said on stderr"
expect_status 1 "full stdout" bash -c '"$0" recover "$1" --dest "$2" --catalogue "$3" >/dev/full' \
  "$cli" "$card" "$work/full" "$catalogue"
grep -q 'No space left on device' "$work/err" || fail "full stdout: the reason is not given"

# A device path takes the letter the drive list gives it (needs a free loop device).
if loop=$(losetup --find --show --read-only "$card" 2>/dev/null); then
  expect_status 0 "drives with a loop device" "$cli" drives --json
  letter=$(python3 -c 'import json,sys; print([d["drive"] for d in json.load(open(sys.argv[1])) if d["path"] == sys.argv[2]][0])' \
    "$work/out" "$loop")
  expect_status 0 "recover a device path" "$cli" recover "$loop" --dest "$work/loop" --catalogue "$catalogue" --types jpg
  head -n1 "$work/out" | grep -qxF "Recovery started. Current disk ${letter%:}:\\" ||
    fail "recover $loop: not its drive letter $letter: $(head -n1 "$work/out")"
  losetup -d "$loop"
else
  echo "SKIP: no loop device for the device path check" >&2
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "salvora-cli trust checks: all passed"
