#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Black-box test of salvora-cli: builds a small demo card, recovers it, and
# checks the recovered bytes, the JSON output and the exit statuses.
#
# Usage: recover-demo-card.sh SALVORA_CLI CATALOGUE MAKE_DEMO_CARD
set -uo pipefail

cli=$1
catalogue=$2
make_card=$3

source "$(dirname "$0")/common.sh" cli

# Every original must be the start of a recovered file of the folder $1, each
# recovered file used once.
check_originals() {
  local folder=$1 label=$2
  local used=" "
  while IFS=$'\t' read -r path size _state; do
    local found=""
    for candidate in "$folder"/*; do
      case "$used" in *" $candidate "*) continue ;; esac
      if [ "$(stat -c %s "$candidate")" -ge "$size" ] &&
         cmp -s -n "$size" "$work/card/originals/$path" "$candidate"; then
        found=$candidate
        break
      fi
    done
    if [ -z "$found" ]; then
      fail "$label: $path ($size bytes) was not recovered"
    else
      used="$used$found "
    fi
  done <"$work/card/manifest.tsv"
}

"$make_card" --small --size 34 "$work/card" >/dev/null || { echo "FAIL: make-demo-card failed" >&2; exit 1; }
originals=$(wc -l <"$work/card/manifest.tsv")
[ "$originals" -gt 0 ] || fail "the demo card holds no pictures"
catalogue_sum=$(md5sum <"$catalogue")

# formats
expect_status 0 "formats" "$cli" formats --catalogue "$catalogue"
sed -n 2p "$work/out" | grep -q '^Title  *Category  *Order  *Ext  *Prefix  *Search  *End  *Description$' ||
  fail "formats: no table header"
expect_status 0 "formats --json" "$cli" formats --catalogue "$catalogue" --json
python3 - "$work/out" <<'PY' || fail "formats --json: not the expected JSON"
import json, sys
formats = json.load(open(sys.argv[1]))
assert isinstance(formats, list) and formats, "an empty list"
keys = {"Title", "Category", "Order", "FileExtension", "TypeDescription", "FilePrefix", "Search", "ScanBytes",
        "FileEnd"}
for f in formats:
    assert set(f) == keys, f
    assert isinstance(f["Search"], bool) and isinstance(f["Order"], int)
assert any(f["FileExtension"].lower() == "jpg" for f in formats)
PY
expect_status 2 "formats with a missing catalogue" "$cli" formats --catalogue "$work/none.ini"
[ "$(wc -l <"$work/err")" = 1 ] || fail "formats with a missing catalogue: not one error line"
[ -e "$work/none.ini" ] && fail "formats created the missing catalogue"

# recover, on the card with deleted files and on its quick-formatted copy
for image in card card-formatted; do
  expect_status 0 "recover $image" "$cli" recover "$work/card/$image.img" --dest "$work/rec-$image" \
    --catalogue "$catalogue" --json "$work/$image.json"
  head -n1 "$work/out" | grep -qxF 'Recovery started. Current disk C:\' || fail "recover $image: no start line"
  tail -n1 "$work/out" | grep -qx 'Recovery finished.' || fail "recover $image: no finish line"
  # stderr: the end summary alone, naming the files, their bytes and the folder.
  bytes=$(python3 -c 'import json,sys; print(format(sum(f["length"] for f in json.load(open(sys.argv[1]))["files"]), ","))' \
    "$work/$image.json")
  grep -qxE "salvora-cli: recovery finished in [0-9]+:[0-9]{2}: $originals files \($bytes bytes\) written to $work/rec-$image/" \
    "$work/err" && [ "$(wc -l <"$work/err")" = 1 ] ||
    fail "recover $image: stderr is not the end summary: $(head -n2 "$work/err")"
  check_originals "$work/rec-$image" "recover $image"
  python3 - "$work/$image.json" "$work/rec-$image" "$(grep -c '^Recovering file: ' "$work/out")" <<'PY' ||
import json, os, sys
summary = json.load(open(sys.argv[1]))
folder, logged = sys.argv[2], int(sys.argv[3])
assert summary["outcome"] == "finished", summary["outcome"]
assert summary["bytes_per_sector"] == 512
assert summary["total_sectors"] == 34 * 2048
assert summary["read_errors"] == 0
assert summary["files_found"] == logged == len(summary["files"]), (summary["files_found"], logged)
assert isinstance(summary["seconds"], (int, float)) and 0 <= summary["seconds"] < 600, summary["seconds"]
previous = -1
for f in summary["files"]:
    path = os.path.join(folder, f["name"])
    assert os.path.getsize(path) == f["length"], f
    assert f["length"] % 512 == 0 and f["first_sector"] > previous and f["created"], f
    previous = f["first_sector"]
assert sorted(os.listdir(folder)) == sorted(f["name"] for f in summary["files"])
PY
    fail "recover $image: the JSON summary does not describe the run"
done

# A drive letter as the source: --drive gives the image its letter, the log's
# start line names it, and the recovered files are those of the path source.
expect_status 0 "recover E:" "$cli" recover E: --drive "E=$work/card/card.img" --dest "$work/rec-letter" \
  --catalogue "$catalogue" --json "$work/letter.json"
head -n1 "$work/out" | grep -qxF 'Recovery started. Current disk E:\' || fail "recover E:: no start line for E:"
tail -n1 "$work/out" | grep -qx 'Recovery finished.' || fail "recover E:: no finish line"
( cd "$work/rec-card" && md5sum -- * ) >"$work/sums-path"
( cd "$work/rec-letter" && md5sum -- * ) >"$work/sums-letter"
cmp -s "$work/sums-path" "$work/sums-letter" || fail "recover E:: not the files of the path source"
python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); assert s["drive"] == "E:" and s["source"] == "E:", s' \
  "$work/letter.json" || fail "recover E:: the summary does not name drive E:"

# A path source takes the letter --drive gave the same file, else the first
# letter from C: that --drive left free.
expect_status 0 "path source with C: taken" "$cli" recover "$work/card/card.img" --drive "C=$work/card/card-formatted.img" \
  --dest "$work/rec-d" --catalogue "$catalogue" --types jpg
head -n1 "$work/out" | grep -qxF 'Recovery started. Current disk D:\' || fail "path source with C: taken: not D:"
expect_status 0 "path source named by --drive" "$cli" recover "$work/card/card.img" --drive "G=$work/card/card.img" \
  --dest "$work/rec-g" --catalogue "$catalogue" --types jpg
head -n1 "$work/out" | grep -qxF 'Recovery started. Current disk G:\' || fail "path source named by --drive: not G:"

# A chosen sector size applies to the drive of a letter source too.
expect_status 0 "recover E: --sector-size 4096" "$cli" recover e: --drive "E=$work/card/card.img" --dest "$work/rec-4k" \
  --catalogue "$catalogue" --types jpg --sector-size 4096 --quiet --json -
python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); assert s["bytes_per_sector"] == 4096 and s["total_sectors"] == 34 * 256, s' \
  "$work/out" || fail "recover E: --sector-size 4096: not 4096-byte sectors"

# Drive letters that name nothing, and --drive texts that cannot be used.
expect_status 2 "no such drive" "$cli" recover Q: --drive "E=$work/card/card.img" --dest "$work/x" --catalogue "$catalogue"
if [ "$(wc -l <"$work/err")" != 1 ] || [ -s "$work/out" ]; then fail "no such drive: not one error line"; fi
grep -q 'no drive Q:' "$work/err" || fail "no such drive: the error does not name Q:"
expect_status 2 "--drive to a missing image" "$cli" recover E: --drive "E=$work/no-such.img" --dest "$work/x" \
  --catalogue "$catalogue"
expect_status 2 "--drive letter twice" "$cli" recover E: --drive "E=$work/card/card.img" --drive "e=$work/card/card.img" \
  --dest "$work/x" --catalogue "$catalogue"
expect_status 2 "--drive without =" "$cli" recover E: --drive "$work/card/card.img" --dest "$work/x" --catalogue "$catalogue"
expect_status 2 "--drive with a bad letter" "$cli" recover E: --drive "5=$work/card/card.img" --dest "$work/x" \
  --catalogue "$catalogue"

# A second run into the same folder leaves the first run's files alone and
# adds a file of its own for every start.
first_run_sums() {
  python3 - "$work/card-formatted.json" <<'PY'
import hashlib, json, sys
for f in json.load(open(sys.argv[1]))["files"]:
    print(f["name"], hashlib.md5(open(f["path"], "rb").read()).hexdigest())
PY
}
before=$(first_run_sums)
expect_status 0 "second run" "$cli" recover "$work/card/card-formatted.img" --dest "$work/rec-card-formatted" \
  --catalogue "$catalogue" --overwrite no --quiet
[ -s "$work/out" ] && fail "--quiet: the log was printed"
[ "$(find "$work/rec-card-formatted" -type f | wc -l)" = "$((2 * originals))" ] || fail "second run: not $originals new files"
[ "$(first_run_sums)" = "$before" ] || fail "second run: the first run's files changed"

# --types chooses the formats of one run; --json - puts the summary on stdout.
expect_status 0 "--types" "$cli" recover "$work/card/card.img" --dest "$work/jpegs" --catalogue "$catalogue" \
  --types " JPG ,jpeg" --json -
python3 - "$work/out" <<'PY' || fail "--types jpg --json -: unexpected summary"
import json, sys
summary = json.load(open(sys.argv[1]))
assert summary["files"] and all(f["name"].endswith(".jpg") for f in summary["files"]), summary["files"]
assert summary["files_found"] == 6, summary["files_found"]
PY
grep -qx 'Recovery finished.' "$work/err" || fail "--json -: the log did not go to stderr"
[ "$(md5sum <"$catalogue")" = "$catalogue_sum" ] || fail "the catalogue file changed"

# Exit statuses of failures: one line on stderr, nothing on stdout.
expect_status 2 "missing source" "$cli" recover "$work/no-such.img" --dest "$work/x" --catalogue "$catalogue"
if [ "$(wc -l <"$work/err")" != 1 ] || [ -s "$work/out" ]; then fail "missing source: not one error line"; fi
expect_status 2 "unknown option" "$cli" recover "$work/card/card.img" --dest "$work/x" --frobnicate
expect_status 2 "no destination" "$cli" recover "$work/card/card.img"
expect_status 2 "no command" "$cli"
expect_status 2 "unknown format" "$cli" recover "$work/card/card.img" --dest "$work/x" --catalogue "$catalogue" \
  --types jpg,nosuchformat
expect_status 2 "bad overwrite" "$cli" recover "$work/card/card.img" --dest "$work/x" --overwrite maybe
expect_status 2 "bad sector size" "$cli" recover "$work/card/card.img" --dest "$work/x" --catalogue "$catalogue" \
  --sector-size 1000
expect_status 2 "zero sectors per read" "$cli" recover "$work/card/card.img" --dest "$work/x" --sectors-per-read 0
expect_status 2 "missing catalogue" "$cli" recover "$work/card/card.img" --dest "$work/x" \
  --catalogue "$work/none.ini"
[ -e "$work/x" ] && fail "a refused run created its destination"
: >"$work/empty.img"
expect_status 2 "empty source" "$cli" recover "$work/empty.img" --dest "$work/x" --catalogue "$catalogue"

# SIGTERM during a run: the chunk in progress completes, the run says so, status 130.
truncate -s 16G "$work/sparse.img"
"$cli" recover "$work/sparse.img" --dest "$work/sparse" --catalogue "$catalogue" --json "$work/sparse.json" \
  >"$work/out" 2>"$work/err" &
pid=$!
sleep 0.5
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" = 130 ] || fail "SIGTERM: exit status $status, wanted 130"
tail -n1 "$work/out" | grep -qx 'Recovery cancelled.' || fail "SIGTERM: no cancel line"
python3 -c 'import json,sys; assert json.load(open(sys.argv[1]))["outcome"] == "cancelled"' "$work/sparse.json" ||
  fail "SIGTERM: the summary does not say cancelled"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "salvora-cli end-to-end: all checks passed"
