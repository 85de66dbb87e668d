#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Qt wizard's title as the window system has it: the caption alone, with
# no application name appended by the platform. Runs the program on an Xvfb
# display of its own and reads the names of its top-level windows.
#
#   window-title.sh SALVORA
#
# Exit status 77 (skipped) without xvfb-run or xwininfo.
set -euo pipefail
program=$1
caption="Salvora v. 1.1"

if [ "${2:-}" != --inner ]; then
  for tool in xvfb-run xwininfo; do
    command -v "$tool" >/dev/null || { echo "window-title: $tool is missing" >&2; exit 77; }
  done
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$program" --inner
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/salvora-title.XXXXXX")
pid=""
finish() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT

# Settings of its own; an empty image as the one drive.
: >"$work/empty.img"
XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb "$program" --drive "E=$work/empty.img" >"$work/log" 2>&1 &
pid=$!

# The names of the top-level windows, once one holds the caption.
names=""
for _ in $(seq 1 150); do
  names=$(xwininfo -root -children 2>/dev/null | sed -n 's/^ *0x[0-9a-f]* "\(.*\)": (.*$/\1/p')
  printf '%s\n' "$names" | grep -qF "$caption" && break
  kill -0 "$pid" 2>/dev/null || { echo "window-title: the program ended" >&2; cat "$work/log" >&2; exit 1; }
  sleep 0.2
done
printf '%s\n' "$names" | grep -qxF "$caption" || {
  echo "window-title: no window is titled \"$caption\"; the windows are:" >&2
  printf '%s\n' "$names" | sed 's/^/  /' >&2
  exit 1
}
echo "window-title: the window is titled \"$caption\""
