#!/usr/bin/env bash
# Logs opened the desktop way: "tessary FILE" with no store shows and loads
# FILE without the first-run prompt and stores nothing; the window's class
# is the desktop entry's StartupWMClass; Enter on the grid shows the
# selected session as a double-click does, Ctrl+C copies its row as
# tab-separated text; a file dropped on the window is added and loaded.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is not installed" >&2; exit 77; }
command -v xprop >/dev/null 2>&1 || { echo "SKIP: xprop is not installed (x11-utils)" >&2; exit 77; }

store=$XDG_CONFIG_HOME/Vondrel/Tessary.conf
dropped=$WORK/dropped.log
printf '^ 01 Apr 2003 10:00:00 Session started\r\n> 01 Apr 2003 10:00:00    Address : dropped-host\r\n< 01 Apr 2003 10:01:00 Session completed successfully\r\n' >"$dropped"

# A path relative to the folder it is started in, as a shell passes it.
cd "$SOURCE_DIR"
e2e_start examples/sample.log
main=$(e2e_wait_main) || exit 1
sleep 0.5
[ -z "$(e2e_find_box)" ] || e2e_fail "a box opened at the start (the first-run prompt?)"
e2e_screenshot opened

class=$(xprop -id "$main" WM_CLASS | sed -n 's/.*= "[^"]*", "\([^"]*\)"$/\1/p')
wanted=$(sed -n 's/^StartupWMClass=//p' "$SOURCE_DIR/res/org.example.Tessary.desktop")
[ -n "$wanted" ] || e2e_fail "the desktop entry has no StartupWMClass"
[ "$class" = "$wanted" ] || e2e_fail "the window's class is '$class', the desktop entry says '$wanted'"
e2e_log "window class $class, as the desktop entry's StartupWMClass"

# Grid row 2: left 1, rows of 15 px under the 16 px header.
e2e_click "$main" 40 38
e2e_key "$main" Return
log=$(e2e_wait_window Log) || exit 1
text=$(e2e_log_text "$log")
grep -q '^\^ 05 Mar 2002 13:14:05' <<<"$text" || e2e_fail "Enter showed another session: $text"

e2e_click "$log" 245 244
e2e_wait_gone "$log"
e2e_log "Enter on the grid shows the selected session"

e2e_click "$main" 40 23  # row 1
e2e_key "$main" ctrl+c
sleep 0.3
copied=$(e2e_clipboard) || e2e_fail "Ctrl+C on the grid put nothing on the clipboard"
expected=$(printf '05 Mar 2002\t12:00:00\t192.168.1.15\t00:05:30')
[ "$copied" = "$expected" ] || e2e_fail "Ctrl+C copied '$copied', not the row '$expected'"
e2e_log "Ctrl+C copies the selected row as tab-separated text"

e2e_drop "$main" 200 100 "$dropped" || e2e_fail "the window did not take the dropped file"
sleep 0.5
[ -z "$(e2e_find_box)" ] || e2e_fail "a box opened after the drop"
e2e_click "$main" 40 23
e2e_click "$main" 302 285  # "LOG"
log=$(e2e_wait_window Log) || exit 1
text=$(e2e_log_text "$log")
grep -q 'Address : dropped-host' <<<"$text" || e2e_fail "after the drop LOG showed: $text"
e2e_click "$log" 245 244
e2e_wait_gone "$log"
e2e_log "the dropped log is loaded"

e2e_click "$main" 382 285  # "OK"
e2e_wait_exit
[ ! -e "$store" ] || e2e_fail "the opened logs were stored: $(cat "$store")"
e2e_log "nothing stored"

# The log typed as a relative path and then confirmed in Setup is stored as
# the file it named, not as typed: the next start may be in another folder.
cd "$SOURCE_DIR"
e2e_start examples/sample.log
main=$(e2e_wait_main) || exit 1
sleep 0.5
e2e_click "$main" 221 285  # "Setup"
setup=$(e2e_wait_window Setup) || exit 1
e2e_click "$setup" 268 84  # "Ok"
e2e_wait_gone "$setup"
sleep 0.3
e2e_click "$main" 382 285  # "OK"
e2e_wait_exit
stored=$(sed -n 's/^Log0=//p' "$store")
[ "$stored" = "$SOURCE_DIR/examples/sample.log" ] ||
  e2e_fail "the typed log was stored as '$stored', not '$SOURCE_DIR/examples/sample.log'"
e2e_log "a log typed as a relative path is stored as the file it named"
