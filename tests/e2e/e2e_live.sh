#!/usr/bin/env bash
# The log shown keeps up by itself: a session appended shows without a
# pick, the selected row stays, the tail follows; a half-written bad time
# shows no box until its session is final, then one box; a rotation by
# rename is read from its start.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is not installed" >&2; exit 77; }

log=$WORK/live.log
cp "$SOURCE_DIR/examples/sample.log" "$log"
e2e_start "$log"
main=$(e2e_wait_main) || exit 1
sleep 0.5

copy_row() {
  e2e_key "$main" ctrl+c
  sleep 0.3
  e2e_clipboard
}
session() {  # session HOST HH: one whole session
  printf '^ 07 Mar 2002 %s:00:00 Session started\r\n> 07 Mar 2002 %s:00:01    Address : %s\r\n< 07 Mar 2002 %s:02:00 Session completed successfully\r\n' "$2" "$2" "$1" "$2"
}

# The last row selected and in view: a session appended follows it into
# view, and the selection stays on the row it was.
e2e_click "$main" 40 53
e2e_key "$main" ctrl+End
before=$(copy_row) || e2e_fail "Ctrl+C on the grid put nothing on the clipboard"
session appended-host 09 >>"$log"
sleep 1
[ -z "$(e2e_find_box)" ] || e2e_fail "a box opened at the refresh"
after=$(copy_row)
[ "$after" = "$before" ] || e2e_fail "the refresh moved the selection: '$before', then '$after'"
e2e_key "$main" ctrl+End
last=$(copy_row)
[ "$last" = "$(printf '07 Mar 2002\t09:00:00\tappended-host\t00:02:00')" ] ||
  e2e_fail "the last row is '$last', not the appended session"
e2e_log "an appended session shows without a pick, the selection stays"

# A session written in pieces with a bad time: no box while it may yet
# change, one box once its end marker is in.
printf '^ 07 Mar 2002 1' >>"$log"
sleep 0.7
printf 'x:0' >>"$log"
sleep 0.7
[ -z "$(e2e_find_box)" ] || e2e_fail "a box for the half-written last session"
printf '0:00 Session started\r\n< 07 Mar 2002 10:01:00 Session aborted\r\n' >>"$log"
box=$(e2e_wait_box) || e2e_fail "no box once the bad session was final"
e2e_screenshot bad-time
e2e_key "$box" Return
e2e_wait_gone "$box" 10 || e2e_fail "the box did not close"
session later-host 11 >>"$log"
sleep 1
[ -z "$(e2e_find_box)" ] || e2e_fail "the same error shown again by a later refresh"
e2e_log "a bad time: no box until final, then one"

# Rotation by rename: the new file at the path is read from its start.
mv "$log" "$log.1"
session rotated-host 12 >"$log"
sleep 1
e2e_key "$main" ctrl+Home
first=$(copy_row)
[ "$first" = "$(printf '07 Mar 2002\t12:00:00\trotated-host\t00:02:00')" ] ||
  e2e_fail "after the rotation the first row is '$first'"
e2e_log "a rotated log is read from its start"

e2e_click "$main" 382 285  # "OK"
e2e_wait_exit
