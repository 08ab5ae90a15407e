#!/usr/bin/env bash
# The real program on a virtual display: a click on the second session row,
# "LOG" opens the "Log" window, Escape closes it, so does "CLOSE"; a
# double-click on the row opens it again and Enter closes it; the picture
# opens "About", its close box closes it; "OK" ends the program with 0.
# Then a session with tabs looks as the same session with the tabs spelt
# out in blanks to stops of eight columns; Up and Down keep to those
# columns, and a copy keeps the tabs.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# close_window ID: what a window manager's close box sends (WM_DELETE_WINDOW);
# the virtual display has no window manager of its own.
close_window() {
  python3 - "$1" <<'EOF' || e2e_fail "could not ask window $1 to close"
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

display = x.XOpenDisplay(None)
if not display:
    sys.exit(1)
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = int(sys.argv[1])
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event.xclient.data[1] = 0  # CurrentTime
ok = x.XSendEvent(display, event.xclient.window, 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
sys.exit(0 if ok else 1)
EOF
}
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is not installed" >&2; exit 77; }

e2e_store "$SOURCE_DIR/examples/sample.log"
e2e_start
main=$(e2e_wait_window Tessary)

# Grid at 1,0; header row 16 px (15 and its line), then rows of 15 px: the
# second session row spans 31-45. Columns 78, 57, 167, 87.
e2e_click "$main" 40 38
e2e_click "$main" 302 285  # "LOG": left 266, top 275, 73 x 21
log=$(e2e_wait_window Log)
e2e_screenshot log
[ "$(e2e_size "$log")" = 490x257 ] || e2e_fail "Log window size $(e2e_size "$log"), not 490x257"
e2e_key "$log" Escape
e2e_wait_gone "$log"
e2e_click "$main" 302 285
log=$(e2e_wait_window Log)
e2e_click "$log" 245 244  # "CLOSE": top 232, 490 x 25 along the bottom of the 490 x 257 client area
e2e_wait_gone "$log"
e2e_log "LOG opened the Log window, Escape closed it, and CLOSE"

# A double-click on the row opens it too; CLOSE has the focus, Enter closes.
xdotool mousemove --window "$main" 40 38 && sleep 0.2 && xdotool click --repeat 2 --delay 80 1
log=$(e2e_wait_window Log)
e2e_key "$log" Return
e2e_wait_gone "$log"
e2e_log "a double-click opened the Log window, Enter closed it"

e2e_click "$main" 22 283  # the picture: left 4, top 267, 37 x 33
about=$(e2e_wait_window About)
e2e_screenshot about
[ "$(e2e_size "$about")" = 373x91 ] || e2e_fail "About window size $(e2e_size "$about"), not 373x91"
close_window "$about"
e2e_wait_gone "$about"
e2e_log "the picture opened About, its close box closed it"

[ -z "$(e2e_find_box)" ] || e2e_fail "an error box opened"
e2e_click "$main" 382 285  # "OK": left 346, top 275, 73 x 21
e2e_wait_exit
e2e_log "OK ended the program"

# Three sessions alike but for their tabs: spelt out in blanks to the stops
# in the second, one blank each in the third; the column headers in the log
# code page (Дата, Время, Адрес).
tabs=$WORK/tabs.log
{
  printf '^ 01 Apr 2003 10:00:00 Session started\r\n'
  printf '\xC4\xE0\xF2\xE0\t\xC2\xF0\xE5\xEC\xFF\t\xC0\xE4\xF0\xE5\xF1\r\n'
  printf '1\t22\t333\r\n\tx\r\n12345678\ty\r\n'
  printf '< 01 Apr 2003 10:01:00 Session completed successfully\r\n'
  printf '^ 01 Apr 2003 10:00:00 Session started\r\n'
  printf '\xC4\xE0\xF2\xE0    \xC2\xF0\xE5\xEC\xFF   \xC0\xE4\xF0\xE5\xF1\r\n'
  printf '1       22      333\r\n        x\r\n12345678        y\r\n'
  printf '< 01 Apr 2003 10:01:00 Session completed successfully\r\n'
  printf '^ 01 Apr 2003 10:00:00 Session started\r\n'
  printf '\xC4\xE0\xF2\xE0 \xC2\xF0\xE5\xEC\xFF \xC0\xE4\xF0\xE5\xF1\r\n'
  printf '1 22 333\r\n x\r\n12345678 y\r\n'
  printf '< 01 Apr 2003 10:01:00 Session completed successfully\r\n'
} >"$tabs"
e2e_store "$tabs"
e2e_start
main=$(e2e_wait_window Tessary) || exit 1
# open_row ROW: "LOG" on grid row ROW; sets log to the Log window.
open_row() {
  e2e_click "$main" 40 $((23 + 15 * ($1 - 1)))
  e2e_click "$main" 302 285
  log=$(e2e_wait_window Log) || exit 1
  sleep 0.5
}
open_row 3
squeezed=$(e2e_window_digest "$log")
e2e_click "$log" 245 244
e2e_wait_gone "$log"
open_row 2
spelt=$(e2e_window_digest "$log")
e2e_click "$log" 245 244
e2e_wait_gone "$log"
open_row 1
tabbed=$(e2e_window_digest "$log")
[ -n "$tabbed" ] && [ "$tabbed" = "$spelt" ] || e2e_fail "the session with tabs looks unlike the one with blanks"
[ "$tabbed" != "$squeezed" ] || e2e_fail "the session with tabs looks as the one with one blank a tab"
e2e_log "tabs reach the stops of eight columns"

# From after the x of "\tx" (column 9) Shift+Down ends in the tab of the
# next line, nearer its start: after "12345678".
e2e_click "$log" 200 100
e2e_key "$log" ctrl+Home Down Down Down End shift+Down ctrl+c
sleep 0.3
[ "$(e2e_clipboard | od -An -c | tr -s ' ')" = " \n 1 2 3 4 5 6 7 8" ] ||
  e2e_fail "Shift+Down copied \"$(e2e_clipboard)\", not the line end and 12345678"
e2e_key "$log" ctrl+a ctrl+c
sleep 0.3
e2e_clipboard | grep -qxF "$(printf 'Дата\tВремя\tАдрес')" ||
  e2e_fail "the copy lost the tabs: $(e2e_clipboard | od -c | head -n 3)"
e2e_log "Up and Down keep the columns of tabs, and a copy keeps the tabs"
e2e_click "$log" 245 244
e2e_wait_gone "$log"
e2e_click "$main" 382 285
e2e_wait_exit
e2e_log "OK ended the program"
