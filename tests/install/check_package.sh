#!/usr/bin/env bash
# Checks of the installed program and of its Debian package.
#   check_package.sh desktop FILE            desktop entry passes desktop-file-validate
#   check_package.sh picture FILE            the window picture: 35 x 35, 256-colour palette
#   check_package.sh install CMAKE BUILD GUI the install tree holds exactly the expected files
#   check_package.sh deb CPACK BUILD VERSION SAMPLE SESSIONS
#                                            builds the .deb, checks its fields and payload,
#                                            and runs the payload's programs
set -euo pipefail

app_id=org.example.Tessary
icon_sizes=(16 32 48 64 128 256)

fail() { echo "FAIL: $*" >&2; exit 1; }

new_tmp() {
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
}

# The files an install under /usr must give, relative to the root.
expected_files() {
  local gui=$1
  {
    [ "$gui" = 1 ] && echo usr/bin/tessary
    echo usr/bin/tessary-sessions
    echo usr/share/man/man1/tessary-sessions.1.gz
    echo usr/share/applications/$app_id.desktop
    echo usr/share/metainfo/$app_id.metainfo.xml
    for n in "${icon_sizes[@]}"; do
      echo usr/share/icons/hicolor/${n}x${n}/apps/$app_id.png
    done
    echo usr/share/icons/hicolor/scalable/apps/$app_id.svg
  } | LC_ALL=C sort
}

# Compares the files under ROOT with the expected list and checks what each is.
check_tree() {
  local root=$1 gui=$2
  diff -u <(expected_files "$gui") \
    <(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) ||
    fail "installed files differ from the expected list (- expected, + installed)"
  local exe
  for exe in "$root"/usr/bin/*; do
    [ -x "$exe" ] || fail "$exe is not executable"
    file -b "$exe" | grep -q '^ELF' || fail "$exe is not an ELF executable"
    ! readelf -d "$exe" | grep -Eq 'R(UN)?PATH' ||
      fail "$exe carries a library search path: $(readelf -d "$exe" | grep -E 'R(UN)?PATH')"
  done
  local n info
  for n in "${icon_sizes[@]}"; do
    info=$(file -b "$root/usr/share/icons/hicolor/${n}x${n}/apps/$app_id.png")
    [[ $info == "PNG image data, $n x $n,"* ]] || fail "${n}x${n} icon is: $info"
  done
  info=$(file -b "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg")
  [[ $info == SVG* ]] || fail "scalable icon is: $info"
  # The metadata finds its desktop entry, and the entry names what is installed.
  appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree failed"
  local entry=$root/usr/share/applications/$app_id.desktop
  [ "$(sed -n 's/^Icon=//p' "$entry")" = "$app_id" ] || fail "the desktop entry's Icon is not $app_id"
  if [ "$gui" = 1 ]; then
    local cmd
    cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [ -x "$root/usr/bin/$cmd" ] || fail "the desktop entry runs '$cmd', which is not in usr/bin"
  fi
}

# Run under Xvfb: starts the main window with the store set up by the caller,
# waits for it, presses "OK" and checks a clean exit.
gui_run() {
  local exe=$1 pid wid="" w geometry
  env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=xcb "$exe" &
  pid=$!
  for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; fail "tessary ended before its window appeared"; }
    for w in $(xdotool search --onlyvisible --name '^Tessary$' 2>/dev/null || true); do
      geometry=$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')
      # The error box has the same caption: only the main window is 421 x 304.
      [ "$geometry" = 421x304 ] || { kill "$pid"; fail "a window \"Tessary\" of size $geometry appeared (an error box?)"; }
      wid=$w
    done
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { kill "$pid"; fail "no window titled \"Tessary\" appeared"; }
  echo "main window $wid: $(xdotool getwindowgeometry "$wid" | tr '\n' ' ')"
  sleep 0.5
  # "OK" sits at 346,275 (73 x 21) in the client area.
  xdotool mousemove --window "$wid" 382 285
  sleep 0.2
  xdotool click 1
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    fail "tessary still runs after \"OK\""
  fi
  local rc=0
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "tessary exited with $rc"
  echo "tessary closed with exit code 0"
}

mode=${1:-}
shift || true
case "$mode" in
  desktop)
    out=$(desktop-file-validate "$1" 2>&1) || { echo "$out"; fail "desktop-file-validate failed"; }
    [ -n "$out" ] && echo "$out"
    # It exits 0 even on errors; hints are fine, errors and warnings are not.
    ! grep -Eq ': (error|warning):' <<<"$out" || fail "desktop entry has errors or warnings"
    ;;
  picture)
    info=$(file -b "$1")
    echo "$info"
    [[ $info == "PNG image data, 35 x 35, 8-bit colormap,"* ]] ||
      fail "the window picture must be a 35 x 35 PNG with a 256-colour palette"
    ;;
  install)
    cmake=$1 build=$2 gui=$3
    new_tmp
    DESTDIR="$tmp/staged" "$cmake" --install "$build" --prefix /usr >"$tmp/install.log" ||
      { cat "$tmp/install.log"; fail "cmake --install failed"; }
    check_tree "$tmp/staged" "$gui"
    echo "install tree OK"
    ;;
  deb)
    cpack=$1 build=$2 version=$3 sample=$4 sessions=$5
    [ -f "$sample" ] || fail "no sample log at $sample"
    new_tmp
    "$cpack" -G DEB -B "$tmp/pkg" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
      { cat "$tmp/cpack.log"; fail "cpack failed"; }
    debs=("$tmp"/pkg/tessary_*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one tessary_*.deb, got: ${debs[*]}"
    deb=${debs[0]}
    dpkg-deb -I "$deb" control
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = tessary ] || fail "Package is $(field Package)"
    [ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
    [ "$(field Section)" = utils ] || fail "Section is $(field Section)"
    [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is $(field Architecture)"
    depends=$(field Depends)
    names=$(tr ',' '\n' <<<"$depends" | sed 's/([^)]*)//; s/^ *//; s/ *$//')
    # Nothing lists these by hand: they can only come from the library scan.
    for lib in libc6 libstdc++6 libqt6core6 libqt6widgets6; do
      grep -Fxq "$lib" <<<"$names" || fail "Depends lacks $lib: $depends"
    done
    dpkg-deb -x "$deb" "$tmp/staged"
    check_tree "$tmp/staged" 1
    echo "package payload OK"

    "$tmp/staged/usr/bin/tessary-sessions" "$sample" >"$tmp/sessions.deb.csv" ||
      fail "packaged tessary-sessions failed on $sample"
    "$sessions" "$sample" >"$tmp/sessions.build.csv"
    [ -s "$tmp/sessions.deb.csv" ] || fail "packaged tessary-sessions printed nothing"
    cmp "$tmp/sessions.deb.csv" "$tmp/sessions.build.csv" ||
      fail "packaged and built tessary-sessions disagree"
    echo "packaged tessary-sessions: $(wc -l <"$tmp/sessions.deb.csv") lines, same as the built one"

    # The list of logs the program starts with: only the sample log.
    mkdir -p "$tmp/config/Vondrel"
    printf '[General]\nLog0=%s\n' "$sample" >"$tmp/config/Vondrel/Tessary.conf"
    mkdir -m 700 "$tmp/runtime"
    XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/runtime" \
      xvfb-run -a -n $((100 + RANDOM % 400)) -s "-screen 0 1024x768x24" \
      bash "$0" gui-run "$tmp/staged/usr/bin/tessary"
    ;;
  gui-run)
    gui_run "$1"
    ;;
  *)
    fail "unknown mode '$mode'"
    ;;
esac
