# SPDX-License-Identifier: GPL-3.0-or-later
# The stage clock of tools/test and the scripts it calls, sourced, not run.
#
#   stage NAME COMMAND...   runs COMMAND, records its wall time and status under
#                           NAME in $SALVORA_STAGE_FILE (when set); returns its status
#   stage_record NAME SECONDS STATUS
#                           records a stage the caller timed itself
#   stage_table             prints the recorded stages as a table
#
# A script called by tools/test inherits SALVORA_STAGE_FILE and records its own
# stages in the same file, so the one table at the end shows them all in order.

stage() {
  local name=$1 started status=0
  shift
  started=$EPOCHREALTIME
  "$@" || status=$?
  if [ -n "${SALVORA_STAGE_FILE:-}" ]; then
    printf '%s\t%s\t%s\n' "$name" "$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')" "$status" >>"$SALVORA_STAGE_FILE"
  fi
  return "$status"
}

stage_record() {
  if [ -n "${SALVORA_STAGE_FILE:-}" ]; then
    printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$SALVORA_STAGE_FILE"
  fi
}

stage_table() {
  [ -n "${SALVORA_STAGE_FILE:-}" ] && [ -s "$SALVORA_STAGE_FILE" ] || return 0
  awk -F '\t' '
    function clock(s) { s = int(s + 0.5); return sprintf("%d:%02d", int(s / 60), s % 60) }
    { total += $2; printf "  %-34s %8s %8s\n", $1, clock($2), ($3 == 0 ? "ok" : "FAILED " $3) }
    END { printf "  %-34s %8s\n", "stages in all", clock(total) }' "$SALVORA_STAGE_FILE"
}
