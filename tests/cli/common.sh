# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the command-line tests: a scratch folder and two checks.
# Usage: source common.sh NAME   (the scratch folder is $work, removed on exit)

# mkfs.vfat and losetup live in /usr/sbin, which a user's PATH may lack.
export PATH="$PATH:/usr/sbin:/sbin"

work=$(mktemp -d "${TMPDIR:-/tmp}/salvora-$1-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect_status WANTED NAME COMMAND...: runs COMMAND, stdout and stderr kept in $work/out and $work/err.
expect_status() {
  local wanted=$1 name=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  if [ "$got" != "$wanted" ]; then
    fail "$name: exit status $got, wanted $wanted"
    sed 's/^/    stderr: /' "$work/err" >&2
  fi
}
