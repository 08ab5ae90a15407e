#!/usr/bin/env bash
# A log picked again after it grew: the new sessions are there, and the
# selected row stays the one it was.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is not installed" >&2; exit 77; }

log=$WORK/growing.log
cp "$SOURCE_DIR/examples/sample.log" "$log"
e2e_start "$log"
main=$(e2e_wait_main) || exit 1
sleep 0.5

copy_row() {
  e2e_key "$main" ctrl+c
  sleep 0.3
  e2e_clipboard
}

# Grid row 3: left 1, rows of 15 px under the 16 px header.
e2e_click "$main" 40 53
before=$(copy_row) || e2e_fail "Ctrl+C on the grid put nothing on the clipboard"

printf '^ 07 Mar 2002 09:00:00 Session started\r\n> 07 Mar 2002 09:00:01    Address : appended-host\r\n< 07 Mar 2002 09:02:00 Session completed successfully\r\n' >>"$log"

# Picked again: the drop-down opened and its entry chosen, then back to the
# grid with Tab (the drop-down is last in the tab order).
e2e_click "$main" 113 285
sleep 0.3
xdotool key Return
sleep 0.5
[ -z "$(e2e_find_box)" ] || e2e_fail "a box opened at the re-pick"
e2e_key "$main" Tab
after=$(copy_row) || e2e_fail "Ctrl+C after the re-pick put nothing on the clipboard"
[ "$after" = "$before" ] || e2e_fail "the re-pick moved the selection: '$before', then '$after'"
e2e_log "the re-pick keeps the selected row"

e2e_key "$main" ctrl+End
last=$(copy_row)
[ "$last" = "$(printf '07 Mar 2002\t09:00:00\tappended-host\t00:02:00')" ] ||
  e2e_fail "the last row is '$last', not the appended session"
e2e_log "the appended session is the last row"
e2e_screenshot repicked

e2e_click "$main" 382 285  # "OK"
e2e_wait_exit
