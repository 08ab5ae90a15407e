#!/usr/bin/env bash
# Checks of the installed program and of its Debian package.
#   check_package.sh desktop FILE            desktop entry passes desktop-file-validate, opens
#                                            files, names the window class and registered
#                                            types only
#   check_package.sh picture FILE            the window picture: 35 x 35, 256-colour palette
#   check_package.sh install CMAKE BUILD GUI the install tree holds exactly the expected files
#   check_package.sh versions SOURCE VERSION the changelog and the metadata's newest release
#                                            are the project's version
#   check_package.sh deb-build CPACK BUILD DIR
#                                            builds the .deb into DIR (emptied first)
#   check_package.sh deb DIR VERSION SAMPLE SESSIONS
#                                            checks the .deb in DIR: its fields and payload,
#                                            and runs the payload's programs
#   check_package.sh lintian DIR             lintian finds no error and no warning in it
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
    [ "$gui" = 1 ] && echo usr/share/man/man1/tessary.1.gz
    echo usr/share/man/man1/tessary-sessions.1.gz
    echo usr/share/doc/tessary/copyright
    echo usr/share/doc/tessary/changelog.gz
    echo usr/share/applications/$app_id.desktop
    echo usr/share/metainfo/$app_id.metainfo.xml
    for n in "${icon_sizes[@]}"; do
      echo usr/share/icons/hicolor/${n}x${n}/apps/$app_id.png
    done
    echo usr/share/icons/hicolor/scalable/apps/$app_id.svg
    echo usr/share/lintian/overrides/tessary
  } | LC_ALL=C sort
}

# The one package that deb-build left in DIR.
the_deb() {
  local debs=("$1"/tessary_*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] ||
    fail "expected one tessary_*.deb in $1 (package.deb_build makes it), got: ${debs[*]}"
  echo "${debs[0]}"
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
  # gzip -9n: best compression, and neither the file's name nor its time
  # inside, so that every build gives the same bytes.
  local gz
  for gz in "$root"/usr/share/man/man1/*.gz "$root"/usr/share/doc/tessary/*.gz; do
    info=$(file -b "$gz")
    [[ $info == "gzip compressed data, max compression, from Unix"* && $info != *was* &&
       $info != *"last modified"* ]] || fail "${gz#"$root"/} is not from gzip -9n: $info"
  done
  for gz in "$root"/usr/share/man/man1/*.gz; do
    local warnings
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$gz" 2>&1 >/dev/null) ||
      fail "man cannot show ${gz#"$root"/}"
    [ -z "$warnings" ] || fail "man warns on ${gz#"$root"/}: $warnings"
  done
  local copyright=$root/usr/share/doc/tessary/copyright
  [ "$(head -n 1 "$copyright")" = \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "the copyright file is not in Debian's machine-readable format"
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
    key() { sed -n "s/^$1=//p" "$entry"; }
    entry=$1
    # The desktop hands it the files to open, as paths.
    [ "$(key Exec)" = "tessary %F" ] || fail "Exec is '$(key Exec)', not 'tessary %F'"
    # The class of the program's windows (its application name).
    [ "$(key StartupWMClass)" = Tessary ] ||
      fail "StartupWMClass is '$(key StartupWMClass)', not the windows' class Tessary"
    # Only types the shared MIME database knows, and not every text file.
    IFS=';' read -r -a types <<<"$(key MimeType)"
    for type in "${types[@]}"; do
      [ "$type" != text/plain ] || fail "the desktop entry claims text/plain"
      [ -f "/usr/share/mime/$type.xml" ] || fail "MimeType $type is not in the shared MIME database"
    done
    echo "Exec, StartupWMClass and MimeType (${types[*]:-none}) OK"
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
  versions)
    source=$1 version=$2
    changelog=$(dpkg-parsechangelog -l "$source/doc/changelog" -S Version)
    [ "$changelog" = "$version" ] ||
      fail "doc/changelog's latest entry is $changelog, the project is $version: add an entry"
    release=$(grep -o -m 1 '<release version="[^"]*"' "$source/res/$app_id.metainfo.xml" |
              sed 's/.*version="//; s/"$//')
    [ "$release" = "$version" ] ||
      fail "the metadata's newest release is ${release:-missing}, the project is $version"
    echo "changelog and metadata: $version"
    ;;
  deb-build)
    cpack=$1 build=$2 out=$3
    rm -rf "$out"
    mkdir -p "$out"
    "$cpack" -G DEB -B "$out/cpack" --config "$build/CPackConfig.cmake" >"$out/cpack.log" 2>&1 ||
      { cat "$out/cpack.log"; fail "cpack failed"; }
    deb=$(the_deb "$out/cpack")
    mv "$deb" "$out/"
    rm -rf "$out/cpack"
    echo "built $out/$(basename "$deb")"
    ;;
  deb)
    deb=$(the_deb "$1") version=$2 sample=$3 sessions=$4
    [ -f "$sample" ] || fail "no sample log at $sample"
    new_tmp
    dpkg-deb -I "$deb" control
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = tessary ] || fail "Package is $(field Package)"
    [ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
    [ "$(field Section)" = utils ] || fail "Section is $(field Section)"
    [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is $(field Architecture)"
    [ "$(field Maintainer)" = "Tessary authors <tessary@example.org>" ] ||
      fail "Maintainer is $(field Maintainer)"
    [ "$(field Recommends)" = fonts-urw-base35 ] || fail "Recommends is $(field Recommends)"
    depends=$(field Depends)
    names=$(tr ',' '\n' <<<"$depends" | sed 's/([^)]*)//; s/^ *//; s/ *$//')
    # Nothing lists these by hand: they can only come from the library scan.
    for lib in libc6 libstdc++6 libqt6core6 libqt6widgets6; do
      grep -Fxq "$lib" <<<"$names" || fail "Depends lacks $lib: $depends"
    done
    dpkg-deb -x "$deb" "$tmp/staged"
    check_tree "$tmp/staged" 1
    echo "package payload OK"
    # Debian's hardening: relocations read-only and bound at start, and
    # the window program's libc calls checked where the sizes are known.
    # (Read whole first: grep -q would stop the writer, and pipefail fail it.)
    for exe in "$tmp/staged"/usr/bin/*; do
      dynamic=$(readelf -d "$exe")
      grep -Eq '\(FLAGS\).*BIND_NOW|Flags:.* NOW' <<<"$dynamic" ||
        fail "${exe##*/} is not linked with -z now"
      segments=$(readelf -lW "$exe")
      grep -q GNU_RELRO <<<"$segments" || fail "${exe##*/} has no read-only relocations"
    done
    symbols=$(nm -D "$tmp/staged/usr/bin/tessary")
    grep -Eq ' U __[a-z]+_chk@' <<<"$symbols" ||
      fail "tessary calls no fortified libc function: not built with -D_FORTIFY_SOURCE"
    echo "hardening: bound at start, read-only relocations, fortified calls"

    "$tmp/staged/usr/bin/tessary-sessions" "$sample" >"$tmp/sessions.deb.csv" ||
      fail "packaged tessary-sessions failed on $sample"
    "$sessions" "$sample" >"$tmp/sessions.build.csv"
    [ -s "$tmp/sessions.deb.csv" ] || fail "packaged tessary-sessions printed nothing"
    cmp "$tmp/sessions.deb.csv" "$tmp/sessions.build.csv" ||
      fail "packaged and built tessary-sessions disagree"
    echo "packaged tessary-sessions: $(wc -l <"$tmp/sessions.deb.csv") lines, same as the built one"
    [ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
         "$tmp/staged/usr/bin/tessary" --version)" = "tessary $version" ] ||
      fail "packaged tessary --version does not print \"tessary $version\""

    # The list of logs the program starts with: only the sample log.
    mkdir -p "$tmp/config/Vondrel"
    printf '[General]\nLog0=%s\n' "$sample" >"$tmp/config/Vondrel/Tessary.conf"
    mkdir -m 700 "$tmp/runtime"
    XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/runtime" \
      xvfb-run -a -n $((100 + RANDOM % 400)) -s "-screen 0 1024x768x24" \
      bash "$0" gui-run "$tmp/staged/usr/bin/tessary"
    ;;
  lintian)
    deb=$(the_deb "$1")
    # An override (usr/share/lintian/overrides/tessary) needs its reason on
    # the comment line above it.
    overrides=$(dpkg-deb --fsys-tarfile "$deb" |
                tar -xO ./usr/share/lintian/overrides/tessary 2>/dev/null || true)
    unexplained=$(awk '/^#/ { reason = 1; next } NF && !reason { print } { reason = 0 }' \
                  <<<"$overrides")
    [ -z "$unexplained" ] || fail "lintian overrides without a reason above them: $unexplained"
    # Every tag is shown, down to the pedantic ones; errors and warnings
    # fail. Lintian's exit status: 2 for a tag named by --fail-on, 1 when it
    # could not run.
    new_tmp
    rc=0
    lintian --pedantic --display-info --show-overrides --fail-on error,warning "$deb" \
      >"$tmp/lintian.log" || rc=$?
    cat "$tmp/lintian.log"
    [ "$rc" -ne 1 ] || fail "lintian could not check $deb"
    [ "$rc" -eq 0 ] && ! grep -Eq '^[EW]: ' "$tmp/lintian.log" ||
      fail "lintian reports errors or warnings: $(grep -E '^[EW]: ' "$tmp/lintian.log" | tr '\n' ' ')"
    # Its notes on hardening too (an override, shown as O:, has its reason).
    ! grep -Eq '^[EWIP]: [^ ]+ hardening-' "$tmp/lintian.log" ||
      fail "lintian finds the build not hardened: $(grep -E '^[EWIP]: [^ ]+ hardening-' "$tmp/lintian.log" | tr '\n' ' ')"
    echo "lintian: no errors or warnings"
    ;;
  gui-run)
    gui_run "$1"
    ;;
  *)
    fail "unknown mode '$mode'"
    ;;
esac
