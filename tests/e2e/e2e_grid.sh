#!/usr/bin/env bash
# The grid and the drop-down of the real program under real clicks and
# keys: a click below the rows and a Ctrl+click keep the selected row, which
# "LOG" and a double-click below the rows then show; a drag selects one
# row; the open drop-down has entries 13 pixels high and a click on the
# second loads that log; after Ctrl+End or Page Down to the end the top row
# sits whole under the header.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is not installed" >&2; exit 77; }

# Sessions that name their number in the address: host-N.
session() {
  printf '^ 01 Apr 2003 10:%02d:00 Session started\r\n> 01 Apr 2003 10:%02d:00    Address : host-%d\r\n< 01 Apr 2003 10:%02d:30 Session completed successfully\r\n' \
    "$1" "$1" "$1" "$1"
}
small=$WORK/small.log
big=$WORK/big.log
for i in 1 2 3; do session "$i"; done >"$small"
for i in $(seq 1 40); do session "$i"; done >"$big"
e2e_store "$small" "$big"
e2e_start
main=$(e2e_wait_window Tessary) || exit 1

# show_session: waits for the Log window, sets shown to the address of the
# session it shows and closes it with "CLOSE". (A failed wait ends only the
# command substitution it runs in: hence the "|| exit 1".)
show_session() {
  local log
  log=$(e2e_wait_window Log) || exit 1
  shown=$(e2e_log_text "$log" | sed -n 's/.*Address : \(host-[0-9]*\).*/\1/p')
  e2e_click "$log" 245 244  # "CLOSE": top 232 of the 490 x 257 client area
  e2e_wait_gone "$log"
}
# expect_session WHAT HOST: "LOG" shows HOST's session.
expect_session() {
  e2e_click "$main" 302 285  # "LOG": left 266, top 275, 73 x 21
  show_session
  [ "$shown" = "$2" ] || e2e_fail "$1: LOG showed \"$shown\", not $2"
  e2e_log "$1: LOG shows $2"
}
# Grid at 1,0; header row 16 px, then rows of 15 px: grid row N spans
# 16 + 15 (N - 1) to 30 + 15 (N - 1).
row_y() { echo $((23 + 15 * ($1 - 1))); }

e2e_click "$main" 40 "$(row_y 2)"
e2e_click "$main" 40 150  # below the last of three rows
expect_session "a click below the rows" host-2
xdotool mousemove --window "$main" 40 "$(row_y 2)" && sleep 0.2 &&
  xdotool keydown ctrl click 1 keyup ctrl
expect_session "a Ctrl+click on the selected row" host-2
xdotool mousemove --window "$main" 40 150 && sleep 0.2 && xdotool click --repeat 2 --delay 80 1
show_session
[ "$shown" = host-2 ] || e2e_fail "a double-click below the rows showed \"$shown\", not host-2"
e2e_log "a double-click below the rows shows the selected session"
xdotool mousemove --window "$main" 300 "$(row_y 1)" mousedown 1 sleep 0.2 \
  mousemove --window "$main" 200 "$(row_y 2)" sleep 0.2 \
  mousemove --window "$main" 100 "$(row_y 3)" sleep 0.2 mouseup 1
expect_session "a drag from row 1 to row 3" host-3
xdotool mousemove --window "$main" 40 "$(row_y 1)" && sleep 0.2 &&
  xdotool keydown shift click 1 keyup shift
expect_session "a Shift+click on row 1" host-1

# The drop-down at 49,275, 129 x 21 (at 282,369 of the screen): open, its
# list lies over it from its top, the selected entry on the box; two
# entries of 13 px and a frame. The list is a window of its own that the
# window search does not see: xwininfo lists it.
e2e_click "$main" 113 285
size=
for _ in $(seq 50); do
  size=$(xwininfo -root -children | sed -n 's/.*: ("[^"]*" "[Tt]essary")  *\([0-9]*x[0-9]*\)+282+369 .*/\1/p')
  [ -n "$size" ] && break
  sleep 0.1
done
e2e_screenshot drop-down
[ -n "$size" ] || e2e_fail "the drop-down did not open"
[ "${size#*x}" = 28 ] || e2e_fail "the open drop-down is $size: not 2 entries of 13 px"
e2e_click "$main" 60 295  # the second entry: 1 + 13 to 1 + 26 below the box's top
e2e_click "$main" 40 "$(row_y 4)"  # below the rows of the first log
expect_session "the second entry picked in the drop-down" host-4
e2e_log "the open drop-down has entries of 13 px; the second one loaded"

# 40 rows, 16 of them fit whole in the 249 px under the header: at the end
# rows 25 to 40 show, row 25 right under the header.
# A click gives the grid the keyboard focus ("LOG" takes it on a click).
e2e_click "$main" 40 "$(row_y 1)"
e2e_key "$main" ctrl+End
expect_session "Ctrl+End" host-40
e2e_click "$main" 40 18  # 2 px into the first row under the header
expect_session "Ctrl+End, then a click at the top" host-25
e2e_click "$main" 40 "$(row_y 16)"
expect_session "Ctrl+End, then a click on the 16th row" host-40
e2e_click "$main" 40 "$(row_y 1)"
e2e_key "$main" ctrl+Home
e2e_key "$main" Next Next Next Next  # 16 rows a page
e2e_click "$main" 40 18
expect_session "Page Down to the end, then a click at the top" host-25

[ -z "$(e2e_find tessary)" ] || e2e_fail "an error box opened"
e2e_click "$main" 382 285  # "OK"
e2e_wait_exit
e2e_log "OK ended the program"
