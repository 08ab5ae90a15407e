#!/usr/bin/env bash
# The main window's finding, sorting and summary on a real display: made
# larger, the grid shows more rows and the buttons stay at the right; Ctrl+F
# and typing show the matching rows, the selected session staying selected,
# Escape brings every row back with it; a header click sorts, the selection
# on its session; Ctrl+I opens the summary, whose picture has bars, and a
# click on a bar and a double-click on an address filter the grid.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is not installed" >&2; exit 77; }
shot() { python3 "$SOURCE_DIR/tests/e2e/window_shot.py" "$@"; }

# host-1 ... host-5 on the 1st at 08:0N, host-5 again and host-6 ...
# host-30 on the 2nd at 10:NN.
session() {
  printf '^ %s Apr 2003 %s:00 Session started\r\n> %s Apr 2003 %s:00    Address : host-%d\r\n< %s Apr 2003 %s:30 Session completed successfully\r\n' \
    "$1" "$2" "$1" "$2" "$3" "$1" "$2"
}
log=$WORK/hosts.log
{
  for i in 1 2 3 4 5; do session 01 "08:0$i" "$i"; done
  session 02 10:00 5
  for i in $(seq 6 30); do session 02 "$(printf '10:%02d' "$i")" "$i"; done
} >"$log"
e2e_start "$log"
main=$(e2e_wait_window Tessary) || exit 1

show_session() {
  local window
  window=$(e2e_wait_window Log) || exit 1
  shown=$(e2e_log_text "$window" | sed -n 's/.*Address : \(host-[0-9]*\).*/\1/p')
  e2e_key "$window" Escape
  e2e_wait_gone "$window"
}
# expect_session WHAT HOST: "LOG" (at its place for the window's width W)
# shows HOST's session.
W=421 H=304
expect_session() {
  e2e_click "$main" $((W - 155 + 36)) $((H - 29 + 10))
  show_session
  [ "$shown" = "$2" ] || e2e_fail "$1: LOG showed \"$shown\", not $2"
  e2e_log "$1: LOG shows $2"
}
row_y() { echo $((23 + 15 * ($1 - 1))); }

# Larger: 700 x 560 has room for all 31 rows; the 26th (host-25) is below
# the design's grid.
W=700 H=560
xdotool windowsize "$main" $W $H
sleep 0.5
[ "$(e2e_size "$main")" = ${W}x$H ] || e2e_fail "the window is $(e2e_size "$main"), not ${W}x$H"
e2e_click "$main" 40 "$(row_y 26)"
expect_session "the 26th row of the larger window" host-25

# Ctrl+F, typing: the rows of host-2, host-20 ... host-29, host-25 still
# selected; host-21 alone hides it; Escape brings every row back with it.
e2e_key "$main" ctrl+f
e2e_type "$main" host-2
sleep 0.3
expect_session "typed host-2" host-25
e2e_click "$main" 40 "$(row_y 12)"  # below the 11 rows: the selection stays
expect_session "a click below the 11 rows" host-25
e2e_click "$main" 40 "$(row_y 11)"
expect_session "the 11th row shown" host-29
e2e_click "$main" 40 "$(row_y 7)"  # host-25 again
e2e_key "$main" Escape
sleep 0.3
expect_session "Escape" host-25
e2e_click "$main" 40 "$(row_y 31)"
expect_session "every row back" host-30
e2e_click "$main" 40 "$(row_y 26)"

# The address header: host-1, host-10, ..., host-19, host-2, host-20, ...
e2e_click "$main" 170 8
sleep 0.3
expect_session "sorted by address" host-25
e2e_click "$main" 40 "$(row_y 2)"
expect_session "the second row sorted by address" host-10
e2e_click "$main" 170 8  # descending: host-9 first
sleep 0.3
expect_session "sorted the other way" host-10
e2e_click "$main" 40 "$(row_y 1)"
expect_session "the first row sorted the other way" host-9
e2e_click "$main" 170 8  # file order again
sleep 0.3
expect_session "file order" host-9
e2e_click "$main" 40 "$(row_y 1)"
expect_session "the first row in file order" host-1

# Ctrl+I: the summary, its bars drawn.
e2e_key "$main" ctrl+i
summary=
for _ in $(seq 50); do
  summary=$(xdotool search --onlyvisible --name '^Summary' 2>/dev/null | head -n 1)
  [ -n "$summary" ] && break
  sleep 0.1
done
[ -n "$summary" ] || e2e_fail "Ctrl+I opened no summary"
sleep 0.5
picture=$WORK/summary.png
[ -n "${E2E_SHOTS:-}" ] && mkdir -p "$E2E_SHOTS" && picture=$E2E_SHOTS/e2e_find-summary.png
xdotool windowraise "$summary"
sleep 0.3
bar_pixels=$(shot "$summary" "$picture" 4682b4)
[ "${bar_pixels:-0}" -gt 200 ] || e2e_fail "the summary's chart has no bars ($bar_pixels pixels)"
e2e_log "the summary shows its bars ($bar_pixels pixels)"

# (No window manager here: the windows overlap, the one clicked is raised.)
# A double-click on the top address (host-5, two sessions) shows its two.
xdotool mousemove --window "$summary" 40 36 && sleep 0.2 && xdotool click --repeat 2 --delay 80 1
sleep 0.5
xdotool windowraise "$main"
e2e_click "$main" 40 "$(row_y 2)"
expect_session "the address double-clicked, its second session" host-5
e2e_click "$main" 40 "$(row_y 3)"  # no third row
expect_session "below its rows" host-5

# The address emptied (Ctrl+F selects it), the summary is of every row
# again. A click on the first bar (the 1st, 08:00 to 08:59): host-1 ...
# host-5.
e2e_key "$main" ctrl+f BackSpace
sleep 0.5
xdotool windowraise "$summary"
sleep 0.3
read -r bar_x bar_y < <(shot "$summary" "$WORK/bars.png" --at 4682b4)
[ -n "${bar_x:-}" ] || e2e_fail "no bar to click"
e2e_click "$summary" "$bar_x" "$bar_y"
sleep 0.5
xdotool windowraise "$main"
e2e_click "$main" 40 "$(row_y 5)"
expect_session "the first bar's fifth row" host-5
e2e_click "$main" 40 "$(row_y 6)"  # no sixth row
expect_session "below the first bar's rows" host-5

xdotool windowraise "$summary"
e2e_key "$summary" Escape
e2e_wait_gone "$summary"
[ "$(e2e_find Tessary)" = "$main" ] || e2e_fail "an error box opened"
e2e_click "$main" $((W - 75 + 36)) $((H - 29 + 10))  # "OK"
e2e_wait_exit
e2e_log "OK ended the program"
