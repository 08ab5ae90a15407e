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

# e2e_start: starts the program in the background (TESSARY_PID).
e2e_start() {
  "$TESSARY" >"$WORK/stdout" 2>"$WORK/stderr" &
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
