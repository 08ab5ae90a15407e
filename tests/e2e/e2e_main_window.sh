#!/usr/bin/env bash
# The real program on a virtual display: it opens its main window with the
# stored logs, "OK" ends it with 0; a log that cannot be opened shows the
# error box and the window still opens.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# The main window and "OK".
second=$WORK/second.log
printf '^ 01 Apr 2003 10:00:00 Session started\r\n< 01 Apr 2003 10:01:00 Session aborted\r\n' >"$second"
e2e_store "$SOURCE_DIR/examples/sample.log" "$second"
e2e_start
main=$(e2e_wait_window Tessary)
[ "$(e2e_size "$main")" = 421x304 ] || e2e_fail "main window size $(e2e_size "$main"), not 421x304"
[ "$(e2e_position "$main")" = 233,94 ] || e2e_fail "main window at $(e2e_position "$main"), not 233,94"
[ -z "$(e2e_find_box)" ] || e2e_fail "an error box opened at start"
e2e_screenshot main
e2e_click "$main" 382 285  # "OK": left 346, top 275, 73 x 21
e2e_wait_exit
e2e_log "main window opened and OK ended the program"

# Log0 a folder: the error box, then the main window.
e2e_store "$WORK"
e2e_start
box=$(e2e_wait_box)
e2e_screenshot error
[ -z "$(e2e_find_main)" ] || e2e_fail "the main window opened before the error was shown"
e2e_key "$box" Return
e2e_wait_gone "$box"
main=$(e2e_wait_main)
sleep 0.5
kill -0 "$TESSARY_PID" 2>/dev/null || e2e_fail "tessary ended after the error box"
[ "$(e2e_size "$main")" = 421x304 ] || e2e_fail "main window size $(e2e_size "$main")"
e2e_click "$main" 382 285
e2e_wait_exit
e2e_log "error box shown, OK closed it, the main window stayed until OK"
