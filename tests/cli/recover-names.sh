#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Black-box test of salvora-cli recover --names on the file-system images of
# tools/make-fs-images: every file a manifest lists comes back byte-identical
# under its own (cleaned) path, no other file is written from a listing, every
# listed file not written is named with its reason, the DFXML report names
# each file written with its digest, sectors no read delivers inside listed
# files are reported, and a medium whose file system is gone gives what the
# carve alone gives.
#
# Usage: recover-names.sh SALVORA_CLI CATALOGUE IMAGES_DIR
set -uo pipefail

cli=$1
catalogue=$2
images=$3

source "$(dirname "$0")/common.sh" cli-names

for manifest in "$images"/*.manifest; do
  name=$(basename "$manifest" .manifest)
  expect_status 0 "$name" "$cli" recover "$images/$name.img" --dest "$work/$name" --catalogue "$catalogue" \
    --all --names --trim --quiet --json "$work/$name.json" --dfxml "$work/$name.dfxml"
  xmllint --noout "$work/$name.dfxml" || fail "$name: the DFXML report is not well-formed"
  python3 "$(dirname "$0")/dfxml-check.py" "$work/$name.dfxml" "$work/$name.json" || fail "$name: DFXML report"
  python3 - "$manifest" "$work/$name" "$work/$name.json" "$name" <<'PY' || fail "$name: see above"
import hashlib, json, os, sys
manifest, dest, summary, name = sys.argv[1:]
summary = json.load(open(summary))
# What a hostile name becomes: the same file, one name every platform takes.
CLEANED = {
    "CON.jpg": "_CON.jpg",
    "NUL.txt": "_NUL.txt",
    "ctl\x01\x1b[31mred.jpg": "ctl__[31mred.jpg",
    "back\\slash": "back_slash",
    "..\\..\\evil.png": ".._.._evil.png",
    "...": "_",
}
folders = {str(v["number"]): (v["label"] or str(v["number"])) for v in summary["volumes"]}
listed = {f["listed_path"]: f for f in summary["files"] if f["source"] == "file system" and f["created"]}
problems = []
wanted = set()
for line in open(manifest, encoding="utf-8", errors="surrogateescape"):
    state, sha, size, path = line.rstrip("\n").split("\t")
    volume, *parts = path.split("/")
    parts = [CLEANED.get(p, p) for p in parts]
    rel = "/".join([folders.get(volume, volume)] + parts)
    wanted.add(rel)
    if rel not in listed:
        problems.append(f"{state} {path}: not written from the listing as {rel}")
        continue
    data = open(os.path.join(dest, *rel.split("/")), "rb").read()
    if hashlib.sha256(data).hexdigest() != sha or len(data) != int(size):
        problems.append(f"{rel}: {len(data)} bytes, not the original's {size}")
    if not os.path.realpath(listed[rel]["path"]).startswith(os.path.realpath(dest) + os.sep):
        problems.append(f"{rel}: written outside the destination")
for rel in listed:
    if rel not in wanted:
        problems.append(f"{rel}: written from the listing, but no manifest lists it")
for left in summary["not_written"]:
    if left["reason"] not in ("unticked", "refuted", "taken", "off_medium"):
        problems.append(f"{left['listed_path']}: not written, for no reason a listed file may have: {left}")
    if left["listed_path"] in wanted:
        problems.append(f"{left['listed_path']}: the manifest's file was not written ({left['reason']})")
if not summary["volumes"]:
    problems.append("no volume read")
for p in problems:
    print(f"{name}: {p}", file=sys.stderr)
sys.exit(1 if problems else 0)
PY
done

# The file system gone (its first 64 KiB zeroed): --names carves what the carve
# alone carves, file for file.
cp "$images/fat32-deleted.img" "$work/gone.img"
dd if=/dev/zero of="$work/gone.img" bs=64k count=1 conv=notrunc status=none
expect_status 0 "gone, carve" "$cli" recover "$work/gone.img" --dest "$work/gone-carve" --catalogue "$catalogue" \
  --all --trim --quiet
expect_status 0 "gone, --names" "$cli" recover "$work/gone.img" --dest "$work/gone-names" --catalogue "$catalogue" \
  --all --trim --names
grep -q "No file system was found.*Every file is carved" "$work/out" ||
  fail "gone: the log does not say that no file system was found"
(cd "$work/gone-carve" && find . -type f -exec sha256sum {} + | sort) >"$work/carve.sums"
(cd "$work/gone-names" && find . -type f -exec sha256sum {} + | sort) >"$work/names.sums"
[ -s "$work/carve.sums" ] || fail "gone: the carve found nothing to compare"
cmp -s "$work/carve.sums" "$work/names.sums" || fail "gone: --names did not give what the carve gives"

# Sectors no read delivers inside a listed file: zeros in it, counted in the
# file, the summary, the read errors and the bad-sector map; the other files
# come back whole.
img=$images/fat32-deleted.img
expect_status 0 "clean" "$cli" recover "$img" --dest "$work/clean" --catalogue "$catalogue" --all --names --quiet \
  --json "$work/clean.json"
bad=$(python3 -c '
import json, sys
files = [f for f in json.load(open(sys.argv[1]))["files"] if f["listed_path"].endswith("IMG_0001.JPG")]
print(files[0]["runs"][0]["first_sector"] + 2)' "$work/clean.json")
printf '# made by hand\n0x0 + 1\n0x0 0x%X +\n0x%X 0x%X -\n0x%X 0x%X +\n' $((bad * 512)) $((bad * 512)) $((3 * 512)) \
  $(((bad + 3) * 512)) $(( $(stat -c %s "$img") - (bad + 3) * 512 )) >"$work/damage.map"
expect_status 0 "bad sectors" "$cli" recover "$img" --dest "$work/damaged" --catalogue "$catalogue" --all --names \
  --quiet --simulate-bad-sectors "$work/damage.map" --bad-sectors "$work/found.map" --json "$work/damaged.json" \
  --retries 1
python3 - "$work/damaged.json" "$work/clean.json" "$bad" <<'PY' || fail "bad sectors: see above"
import hashlib, json, sys
damaged, clean, bad = json.load(open(sys.argv[1])), json.load(open(sys.argv[2])), int(sys.argv[3])
problems = []
if damaged["unreadable_sectors"] != [{"first_sector": bad, "sectors": 3}]:
    problems.append(f"unreadable_sectors {damaged['unreadable_sectors']}")
if damaged["read_errors"] < 3:
    problems.append(f"read_errors {damaged['read_errors']}")
hit = {f["listed_path"]: f["unreadable_sectors"] for f in damaged["files"] if f["unreadable_sectors"]}
if list(hit.values()) != [3] or not list(hit)[0].endswith("IMG_0001.JPG"):
    problems.append(f"files holding them: {hit}")
sums = lambda s: {f["listed_path"]: hashlib.sha256(open(f["path"], "rb").read()).hexdigest()
                  for f in s["files"] if f["source"] == "file system"}
for path, digest in sums(clean).items():
    if not path.endswith("IMG_0001.JPG") and sums(damaged).get(path) != digest:
        problems.append(f"{path}: not the same as from the whole medium")
for p in problems:
    print("bad sectors:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
grep -qE "^0x0*$(printf '%X' $((bad * 512)))  0x0*600  -" "$work/found.map" ||
  fail "bad sectors: the map does not list them: $(cat "$work/found.map")"

# The end summary counts both kinds.
expect_status 0 "summary" "$cli" recover "$images/fat-fragmented.img" --dest "$work/summary" \
  --catalogue "$catalogue" --all --names
grep -qE '3 with their names from the file system, [0-9]+ carved' "$work/err" || fail "summary: $(cat "$work/err")"

[ "$failures" -eq 0 ] && echo "recover-names: every check passed"
exit $((failures > 0))
