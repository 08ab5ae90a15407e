# Shared helper of the end-to-end tests: sourced by every e2e_*.sh.
# Usage in a test:  source "$(dirname "$0")/lib.sh"; e2e_init "$@"
# Then the test runs on its own X server with its own settings store.

e2e_fail() {
  echo "FAIL: $*" >&2
  e2e_screenshot fail
  exit 1
}

e2e_log() { echo "e2e: $*"; }

# e2e_init TESSARY_EXE SOURCE_DIR: checks the tools, re-runs the test under
# xvfb-run, makes a private XDG_CONFIG_HOME. Sets TESSARY, SOURCE_DIR, WORK.
e2e_init() {
  TESSARY=$1
  SOURCE_DIR=$2
  local tool
  for tool in xvfb-run xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed (Debian: apt-get install xvfb xauth xdotool)" >&2
      exit 77
    fi
  done
  [ -x "$TESSARY" ] || e2e_fail "no executable at $TESSARY"
  # -noreset: the server must not restart when a short-lived xdotool, its
  # last client, goes while a slow program is still connecting.
  if [ -z "${E2E_IN_XVFB:-}" ]; then
    exec env E2E_IN_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash "$0" "$@"
  fi
  WORK=$(mktemp -d)
  trap e2e_cleanup EXIT
  export XDG_CONFIG_HOME=$WORK/config
  export XDG_RUNTIME_DIR=$WORK/runtime
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export QT_QPA_PLATFORM=xcb
  export LC_ALL=C
  TESSARY_PID=
}

e2e_cleanup() {
  if [ -n "${TESSARY_PID:-}" ] && kill -0 "$TESSARY_PID" 2>/dev/null; then
    kill "$TESSARY_PID" 2>/dev/null
    wait "$TESSARY_PID" 2>/dev/null
  fi
  rm -rf "$WORK"
}

# e2e_store PATH...: the store lists these paths as Log0, Log1, ...
# (paths without leading blanks, commas, quotes or backslashes).
e2e_store() {
  local dir=$XDG_CONFIG_HOME/Vondrel i=0 path
  mkdir -p "$dir"
  {
    echo "[General]"
    for path in "$@"; do
      echo "Log$i=$path"
      i=$((i + 1))
    done
  } >"$dir/Tessary.conf"
}

# e2e_start [ARG...]: starts the program in the background (TESSARY_PID).
e2e_start() {
  "$TESSARY" "$@" >"$WORK/stdout" 2>"$WORK/stderr" &
  TESSARY_PID=$!
}

# e2e_find TITLE: ids of visible windows whose title is exactly TITLE
# (xdotool's own search ignores case).
e2e_find() {
  local id
  for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && echo "$id"
  done
}

# The main window and the program's message boxes (the first-run prompt,
# the error box) are all titled "Tessary"; the main window's size tells it
# apart. e2e_find_main: its id; e2e_find_box: the boxes' ids.
E2E_MAIN_SIZE=421x304
e2e_find_main() {
  local id
  for id in $(e2e_find Tessary); do
    [ "$(e2e_size "$id")" = "$E2E_MAIN_SIZE" ] && echo "$id"
  done
}
e2e_find_box() {
  local id
  for id in $(e2e_find Tessary); do
    [ "$(e2e_size "$id")" != "$E2E_MAIN_SIZE" ] && echo "$id"
  done
}

# e2e_wait_for WHAT COMMAND...: waits until COMMAND prints a window id,
# prints it; WHAT names the window in the failure.
e2e_wait_for() {
  local what=$1 limit=300 n=0 id
  shift
  while [ "$n" -lt "$limit" ]; do
    id=$("$@" | head -n 1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    kill -0 "$TESSARY_PID" 2>/dev/null || e2e_fail "tessary ended before $what appeared: $(cat "$WORK/stderr")"
    sleep 0.1
    n=$((n + 1))
  done
  e2e_fail "no $what"
}

# e2e_wait_window TITLE: waits for the window, prints its id;
# e2e_wait_main and e2e_wait_box the same for the main window and a box.
e2e_wait_window() { e2e_wait_for "window titled \"$1\"" e2e_find "$1"; }
e2e_wait_main() { e2e_wait_for "main window" e2e_find_main; }
e2e_wait_box() { e2e_wait_for "message box" e2e_find_box; }

# e2e_wait_gone ID [SECONDS]: waits until the window is no longer visible.
e2e_wait_gone() {
  local limit=$(( ${2:-20} * 10 )) n=0
  while [ "$n" -lt "$limit" ]; do
    xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.1
    n=$((n + 1))
  done
  e2e_fail "window $1 is still there"
}

# e2e_size ID: the window's size as WIDTHxHEIGHT; e2e_position ID: X,Y.
e2e_size() { xdotool getwindowgeometry "$1" | sed -n 's/^ *Geometry: //p'; }
e2e_position() { xdotool getwindowgeometry "$1" | sed -n 's/^ *Position: \([0-9,]*\).*/\1/p'; }

# e2e_click ID X Y: a left click at X,Y of the window's client area.
e2e_click() {
  xdotool mousemove --window "$1" "$2" "$3" && sleep 0.2 && xdotool click 1
}

# e2e_key ID KEY...: gives the window the keyboard focus and types the keys.
e2e_key() {
  local id=$1
  shift
  xdotool windowfocus --sync "$id" && sleep 0.2 && xdotool key "$@"
}

# e2e_type ID TEXT: gives the window the keyboard focus and types TEXT.
e2e_type() {
  xdotool windowfocus --sync "$1" && sleep 0.2 && xdotool type --delay 20 -- "$2"
}

# e2e_wait_exit [SECONDS]: waits for the program to end; fails unless it
# exits with 0.
e2e_wait_exit() {
  local limit=$(( ${1:-20} * 10 )) n=0 code
  while [ "$n" -lt "$limit" ]; do
    if ! kill -0 "$TESSARY_PID" 2>/dev/null; then
      wait "$TESSARY_PID"
      code=$?
      TESSARY_PID=
      [ "$code" -eq 0 ] || e2e_fail "tessary exited with $code: $(cat "$WORK/stderr")"
      return 0
    fi
    sleep 0.1
    n=$((n + 1))
  done
  e2e_fail "tessary did not end"
}

# e2e_screenshot NAME: keeps a picture of the screen in E2E_SHOTS (if set).
e2e_screenshot() {
  if [ -n "${E2E_SHOTS:-}" ] && command -v import >/dev/null 2>&1; then
    mkdir -p "$E2E_SHOTS"
    import -window root "$E2E_SHOTS/$(basename "$0" .sh)-$1.png" 2>/dev/null || true
  fi
}

# What the helpers written in Python share: Xlib through ctypes, with the
# calls every one of them makes.
E2E_XLIB=$(cat <<'PY'
import ctypes, sys, time
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
    [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
PY
)

# e2e_clipboard: prints the clipboard's text as UTF-8 (fails when no
# program offers one within 5 seconds).
e2e_clipboard() {
  { printf '%s\n' "$E2E_XLIB"; cat <<'PY'; } | python3 -
x.XConvertSelection.argtypes = [ctypes.c_void_p] + [ctypes.c_ulong] * 5
x.XPending.argtypes = [ctypes.c_void_p]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
    ctypes.c_long, ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_void_p)]

class SelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong),
                ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]

class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xselection", SelectionEvent), ("pad", ctypes.c_long * 24)]

display = x.XOpenDisplay(None)
if not display:
    sys.exit(1)
window = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
utf8 = x.XInternAtom(display, b"UTF8_STRING", 0)
prop = x.XInternAtom(display, b"E2E_CLIPBOARD", 0)
x.XConvertSelection(display, x.XInternAtom(display, b"CLIPBOARD", 0), utf8, prop, window, 0)
x.XFlush(display)
event = Event()
deadline = time.time() + 5
while True:
    if x.XPending(display):
        x.XNextEvent(display, ctypes.byref(event))
        if event.type == 31:  # SelectionNotify
            break
    elif time.time() > deadline:
        sys.exit(1)
    else:
        time.sleep(0.01)
if event.xselection.property == 0:
    sys.exit(1)
kind, size, count, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
data = ctypes.c_void_p()
if x.XGetWindowProperty(display, window, prop, 0, 1 << 22, 1, 0, ctypes.byref(kind),
                        ctypes.byref(size), ctypes.byref(count), ctypes.byref(left),
                        ctypes.byref(data)) != 0 or size.value != 8:
    sys.exit(1)
sys.stdout.buffer.write(ctypes.string_at(data, count.value))
PY
}

# e2e_log_text ID: the text the "Log" window ID shows, as the memo copies
# it: a click in it, Ctrl+A, Ctrl+C. The memo then has the focus.
e2e_log_text() {
  e2e_click "$1" 200 100 && e2e_key "$1" ctrl+a ctrl+c && sleep 0.3 && e2e_clipboard
}

# e2e_window_digest ID: a digest of the pixels of the window's client area,
# to tell whether two windows look the same.
e2e_window_digest() {
  python3 - "$1" <<'PY'
import ctypes, hashlib, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]

class Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("pad", ctypes.c_long * 32)]

class Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attributes)]
x.XGetImage.restype = ctypes.POINTER(Image)
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
display = x.XOpenDisplay(None)
window = int(sys.argv[1])
attributes = Attributes()
if not display or not x.XGetWindowAttributes(display, window, ctypes.byref(attributes)):
    sys.exit(1)
image = x.XGetImage(display, window, 0, 0, attributes.width, attributes.height, (1 << 32) - 1, 2)
if not image:
    sys.exit(1)
data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * image.contents.height)
print(hashlib.sha256(data).hexdigest())
PY
}

# e2e_drop ID X Y FILE...: drags the files from a window of our own and
# drops them at X,Y of the window's client area, as a file manager does
# (XDND: the file URLs as text/uri-list, the copy action). Fails unless the
# window takes them.
e2e_drop() {
  { printf '%s\n' "$E2E_XLIB" "import urllib.parse"; cat <<'PY'; } | python3 - "$@"
x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
    ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                         ctypes.c_void_p]
x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                              ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
x.XPending.argtypes = [ctypes.c_void_p]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("l", ctypes.c_long * 5)]

class SelectionRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong),
                ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]

class SelectionNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong),
                ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]

class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", ClientMessage),
                ("xselectionrequest", SelectionRequest), ("pad", ctypes.c_long * 24)]

target, px, py = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
uris = "".join("file://" + urllib.parse.quote(f) + "\r\n" for f in sys.argv[4:]).encode()
display = x.XOpenDisplay(None)
if not display:
    sys.exit("e2e_drop: no display")
root = x.XDefaultRootWindow(display)
source = x.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
atom = lambda name: x.XInternAtom(display, name.encode(), 0)
uri_list = atom("text/uri-list")
x.XSetSelectionOwner(display, atom("XdndSelection"), source, 0)
rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
x.XTranslateCoordinates(display, target, root, px, py, ctypes.byref(rx), ctypes.byref(ry),
                        ctypes.byref(child))

def send(kind, *data):
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = target
    event.xclient.message_type = atom(kind)
    event.xclient.format = 32
    for i, value in enumerate(data):
        event.xclient.l[i] = value
    x.XSendEvent(display, target, 0, 0, ctypes.byref(event))
    x.XFlush(display)

def wait_for(kind, seconds=10):
    """Serves the drop's data while waiting for the client message KIND."""
    deadline = time.time() + seconds
    event = Event()
    while time.time() < deadline:
        if not x.XPending(display):
            time.sleep(0.01)
            continue
        x.XNextEvent(display, ctypes.byref(event))
        if event.type == 33 and event.xclient.message_type == atom(kind):
            return event.xclient
        if event.type == 30:  # SelectionRequest
            request = event.xselectionrequest
            reply = SelectionNotify(type=31, display=display, requestor=request.requestor,
                                    selection=request.selection, target=request.target,
                                    property=0, time=request.time)
            if request.target == uri_list:
                x.XChangeProperty(display, request.requestor, request.property, uri_list, 8, 0,
                                  uris, len(uris))
                reply.property = request.property
            x.XSendEvent(display, request.requestor, 0, 0, ctypes.byref(reply))
            x.XFlush(display)
    sys.exit("e2e_drop: no " + kind + " from the window")

send("XdndEnter", source, 5 << 24, uri_list, 0, 0)
send("XdndPosition", source, 0, (rx.value << 16) | ry.value, 0, atom("XdndActionCopy"))
status = wait_for("XdndStatus")
if not status.l[1] & 1:
    sys.exit("e2e_drop: the window does not take the files")
send("XdndDrop", source, 0, 0)
wait_for("XdndFinished")
PY
}
