#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Black-box test of salvora-cli recover --names when the listing helper goes
# wrong (the helper's test switch SALVORA_LISTING_TEST_FAULT): a crash, a hang,
# memory used up, a garbage reply. Each run ends with exit status 0, the log
# says why the names are missing, and exactly the files of the run without
# --names are written. Then Stop (SIGINT) during a hung listing ends the run
# at once.
#
# Usage: recover-listing-faults.sh SALVORA_CLI CATALOGUE IMAGES_DIR
set -uo pipefail

cli=$1
catalogue=$2
images=$3

source "$(dirname "$0")/common.sh" cli-listing-faults

img=$images/fat32-deleted.img
sums() { (cd "$1" && find . -type f -exec sha256sum {} + | sort); }

expect_status 0 "without names" "$cli" recover "$img" --dest "$work/plain" --catalogue "$catalogue" --all --trim --quiet
sums "$work/plain" >"$work/plain.sums"
[ -s "$work/plain.sums" ] || fail "the run without names wrote nothing to compare"

for fault in crash hang memory garbage; do
  SALVORA_LISTING_TEST_FAULT=$fault expect_status 0 "$fault" "$cli" recover "$img" --dest "$work/$fault" \
    --catalogue "$catalogue" --all --trim --names
  grep -qE "^The file systems could not be read: .+\. Every file is carved\.$" "$work/out" ||
    fail "$fault: the log does not say why: $(grep -i 'file system' "$work/out")"
  sums "$work/$fault" >"$work/$fault.sums"
  cmp -s "$work/plain.sums" "$work/$fault.sums" || fail "$fault: not the files of the run without names"
done

# Stop during a hung listing: the run ends within a second or two, cancelled (exit status 130).
SALVORA_LISTING_TEST_FAULT=hang "$cli" recover "$img" --dest "$work/stopped" --catalogue "$catalogue" --all \
  --names --quiet >"$work/out" 2>"$work/err" &
pid=$!
sleep 1
kill -INT "$pid"
stopped=""
for _ in $(seq 1 30); do
  if ! kill -0 "$pid" 2>/dev/null; then stopped=yes; break; fi
  sleep 0.1
done
if [ -z "$stopped" ]; then
  fail "Stop: the run still goes on 3 seconds after SIGINT during a hung listing"
  kill -KILL "$pid" 2>/dev/null
fi
wait "$pid"
status=$?
[ "$status" = 130 ] || fail "Stop: exit status $status, wanted 130 (cancelled)"

[ "$failures" -eq 0 ] && echo "recover-listing-faults: every check passed"
exit $((failures > 0))
