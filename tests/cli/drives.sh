#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Black-box test of `salvora-cli drives`: images given letters with --drive
# are surveyed (label, serial number, size, status, access) and bad --drive
# texts are refused.
#
# Usage: drives.sh SALVORA_CLI
set -uo pipefail

cli=$1

source "$(dirname "$0")/common.sh" drives
# Group digits with a comma whatever the machine's locale.
export LC_ALL=C

# fat.img: a 4 MiB FAT volume labelled SALVORA with serial number 1A2B-3C4D;
# raw.img: 3 sectors and a bit of no file system; empty.img: no bytes at all.
truncate -s 4M "$work/fat.img"
mkfs.vfat -n SALVORA -i 1A2B3C4D "$work/fat.img" >/dev/null || { echo "FAIL: mkfs.vfat failed" >&2; exit 1; }
head -c 1636 /dev/zero | tr '\0' 'x' >"$work/raw.img"
: >"$work/empty.img"
sum_before=$(md5sum "$work/fat.img" "$work/raw.img")

expect_status 0 "drives --json" "$cli" drives --json --drive "E=$work/fat.img" --drive "f:=$work/raw.img" \
  --drive "G=$work/empty.img"
[ -s "$work/err" ] && fail "drives --json: stderr not empty: $(head -n1 "$work/err")"
python3 - "$work/out" "$work" <<'PY' || fail "drives --json: not the expected survey"
import json, sys
rows = json.load(open(sys.argv[1]))
work = sys.argv[2]
keys = {"drive", "caption", "type", "total_space", "serial_number", "status", "access", "label",
        "total_size", "free_size", "ready", "path"}
letters = [r["drive"] for r in rows]
assert letters == sorted(set(letters)), letters
for r in rows:
    assert set(r) == keys, r
    assert len(r["serial_number"]) == 8 and r["serial_number"] == r["serial_number"].upper(), r
    assert r["status"] in ("Ready", "No access", "No media"), r
by = {r["drive"]: r for r in rows}
e, f, g = by["E"], by["F"], by["G"]
assert (e["caption"], e["type"], e["total_space"], e["serial_number"], e["status"], e["access"]) == \
    ("E (SALVORA)", "Fixed", "4,194,304", "1A2B3C4D", "Ready", "R/W"), e
assert e["label"] == "SALVORA" and e["total_size"] == 4194304 and e["path"] == work + "/fat.img", e
# 1636 bytes: three sectors and a partial one, which counts as a fourth.
assert (f["caption"], f["total_space"], f["serial_number"], f["status"]) == ("F", "2,048", "00000000", "Ready"), f
assert (g["caption"], g["total_space"], g["serial_number"], g["status"], g["access"]) == \
    ("G", "0", "00000000", "No media", ""), g
assert not g["ready"] and g["total_size"] == 0, g
PY

expect_status 0 "drives" "$cli" drives --drive "E=$work/fat.img"
head -n1 "$work/out" | grep -q '^Drive  *Type  *Total Space  *S/N  *Status  *Access  *Path$' || fail "drives: no table header"
grep -qE "^E \(SALVORA\)  +Fixed  +4,194,304  +1A2B3C4D  +Ready  +R/W  +$work/fat.img\$" "$work/out" ||
  fail "drives: no row for E: $(grep '^E' "$work/out")"

# A device the user running the survey may not open (a disk's node to an
# ordinary user, a container's device rules) is "No access" with its size from
# sysfs, never "No media" with no size. Run as that user: CLOSED_DEVICES JSON.
closed_devices_check=$(cat <<'PY'
import json, os, sys
for r in json.load(open(sys.argv[1])):
    if not r["path"].startswith("/dev/"):
        continue
    name = r["path"][len("/dev/"):].replace("/", "!")
    try:
        sectors = int(open("/sys/class/block/%s/size" % name).read())
        os.close(os.open(r["path"], os.O_RDONLY | os.O_NONBLOCK))
        continue  # it opens, or sysfs does not list it
    except PermissionError:
        pass
    except (OSError, ValueError):
        continue
    assert (r["status"], r["ready"], r["access"]) == ("No access", False, ""), r
    assert r["total_size"] == (sectors * 512 if sectors else -1), (r, sectors)
PY
)
expect_status 0 "drives --json, no images" "$cli" drives --json
python3 -c "$closed_devices_check" "$work/out" || fail "drives: a device closed to $(id -un) is not shown as No access"

# As an ordinary user (when root can become one): the system's disks and an
# image only root may read are "No access"; an image the user may read is ready.
if [ "$(id -u)" = 0 ] && command -v runuser >/dev/null && runuser -u nobody -- test -x "$cli" 2>/dev/null; then
  chmod 755 "$work"
  cp "$work/raw.img" "$work/locked.img"
  chmod 600 "$work/locked.img"
  chmod 644 "$work/raw.img"
  runuser -u nobody -- "$cli" drives --json --drive "K=$work/locked.img" --drive "L=$work/raw.img" >"$work/user.json" 2>"$work/err"
  status=$?
  if [ "$status" != 0 ]; then
    fail "drives as nobody: exit status $status: $(head -n1 "$work/err")"
  else
    runuser -u nobody -- python3 -c "$closed_devices_check" "$work/user.json" ||
      fail "drives as nobody: a device closed to the user is not shown as No access"
    python3 - "$work/user.json" <<'PY' || fail "drives as nobody: the images are not shown as they are"
import json, sys
by = {r["drive"]: r for r in json.load(open(sys.argv[1]))}
k, l = by["K"], by["L"]
assert (k["status"], k["ready"], k["total_space"], k["total_size"], k["access"]) == \
    ("No access", False, "not available", -1, ""), k
assert (l["status"], l["ready"], l["total_size"], l["access"]) == ("Ready", True, 2048, "R/O"), l
PY
  fi
else
  echo "drives.sh: no run as an ordinary user (needs root, runuser and a program nobody may run)"
fi

# Access is the image's own: read-only when the user may not write it (root may write anything).
if [ "$(id -u)" != 0 ]; then
  chmod a-w "$work/raw.img"
  expect_status 0 "read-only image" "$cli" drives --json --drive "F=$work/raw.img"
  python3 -c 'import json,sys; r=[r for r in json.load(open(sys.argv[1])) if r["drive"] == "F"][0]; assert r["access"] == "R/O", r' \
    "$work/out" || fail "read-only image: not R/O"
  chmod u+w "$work/raw.img"
fi

# Bad --drive texts: one error line, nothing on stdout.
for bad in "E" "E=" "9=$work/fat.img" "EE=$work/fat.img" "E=$work/no-such.img" "E=$work"; do
  expect_status 2 "--drive $bad" "$cli" drives --drive "$bad"
  if [ "$(wc -l <"$work/err")" != 1 ] || [ -s "$work/out" ]; then fail "--drive $bad: not one error line"; fi
done
expect_status 2 "a letter twice" "$cli" drives --drive "E=$work/fat.img" --drive "e=$work/raw.img"
grep -q 'drive E: is mapped twice' "$work/err" || fail "a letter twice: no error naming E:"

expect_status 0 "drives --help" "$cli" drives --help
grep -q -- '--drive' "$work/out" || fail "drives --help: no --drive"
expect_status 0 "--help" "$cli" --help
grep -q 'drives' "$work/out" || fail "--help: no drives command"

[ "$(md5sum "$work/fat.img" "$work/raw.img")" = "$sum_before" ] || fail "a surveyed image changed"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "salvora-cli drives: all checks passed"
