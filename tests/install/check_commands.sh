#!/usr/bin/env bash
# The commands a user types.
#   check_commands.sh tessary TESSARY VERSION
#       tessary's --help, --version and wrong usage, all without a display
#   check_commands.sh readme SOURCE BUILD VERSION
#       every path in the commands of README.md's sh blocks is there: the
#       scripts and files of the tree, the programs in BUILD (the same layout
#       as build/release or build/bench), the package's name; scripts/run
#       builds the programs the README runs from its build, and those
#       commands run as written
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

new_tmp() {
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
}

# Runs TESSARY with ARGS; sets rc, out and err.
run() {
  rc=0
  "$@" >"$tmp/out" 2>"$tmp/err" || rc=$?
  out=$(cat "$tmp/out")
  err=$(cat "$tmp/err")
}

check_tessary() {
  local exe=$1 version=$2
  new_tmp
  # Neither needs a display: with none at all they still answer.
  local no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
  local arg
  for arg in --version -v; do
    run "${no_display[@]}" "$exe" "$arg"
    [ "$rc" -eq 0 ] || fail "tessary $arg exited with $rc: $err"
    [ "$out" = "tessary $version" ] || fail "tessary $arg printed '$out', not 'tessary $version'"
    [ -z "$err" ] || fail "tessary $arg wrote to stderr: $err"
  done
  for arg in --help -h; do
    run "${no_display[@]}" "$exe" "$arg"
    [ "$rc" -eq 0 ] || fail "tessary $arg exited with $rc: $err"
    [[ $out == "Usage: tessary "* ]] || fail "tessary $arg does not start with its usage: $out"
    grep -q -- '--version' <<<"$out" || fail "tessary $arg does not name --version"
    [ -z "$err" ] || fail "tessary $arg wrote to stderr: $err"
  done
  echo "tessary --version and --help: OK without a display"

  # Wrong usage is told before Qt looks for a display, past Qt's own
  # options and their values; anything else is a log to show.
  local wrong
  for wrong in "--bogus" "-x" "--version=2" "-style fusion --bogus" "--platform offscreen -q" \
               "a.log --bogus b.log"; do
    # shellcheck disable=SC2086  # the words of each case
    run "${no_display[@]}" "$exe" $wrong
    [ "$rc" -eq 2 ] || fail "tessary $wrong exited with $rc, not 2 (stderr: $err)"
    [ -z "$out" ] || fail "tessary $wrong wrote to stdout: $out"
    grep -q '^tessary: ' <<<"$err" || fail "tessary $wrong: no message on stderr: $err"
    grep -q -- "tessary --help" <<<"$err" || fail "tessary $wrong does not point to --help: $err"
  done
  run "${no_display[@]}" "$exe" --bogus
  grep -qF "Unknown option 'bogus'" <<<"$err" || fail "tessary --bogus does not name the option: $err"
  # Qt's own options are Qt's: they are not wrong usage, with a display or
  # without one.
  mkdir -m 700 "$tmp/runtime"
  export XDG_RUNTIME_DIR=$tmp/runtime
  run env QT_QPA_PLATFORM=minimal "$exe" -platform offscreen --version
  [ "$rc" -eq 0 ] && [ "$out" = "tessary $version" ] ||
    fail "tessary -platform offscreen --version: exit $rc, '$out', $err"
  local qt
  for qt in "-style fusion -reverse" "--style=fusion" "-qwindowtitle -dashed-"; do
    # shellcheck disable=SC2086  # the words of each case
    run "${no_display[@]}" "$exe" $qt --version
    [ "$rc" -eq 0 ] && [ "$out" = "tessary $version" ] ||
      fail "tessary $qt --version: exit $rc, '$out', $err"
  done
  echo "tessary wrong usage: exit 2 with a message"

  # Without a display: a sentence of what to set, and exit 1, not Qt's abort.
  local display
  for display in "" ":977"; do
    run env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" "$exe" "$tmp/a.log"
    [ "$rc" -eq 1 ] || fail "tessary with DISPLAY='$display' exited with $rc, not 1: $err"
    grep -q "^tessary: cannot show its windows" <<<"$err" &&
      grep -q "set DISPLAY" <<<"$err" && grep -q "xvfb-run" <<<"$err" ||
      fail "tessary with DISPLAY='$display' does not say what to do: $err"
  done
  # A platform asked for whose display is not set.
  local asked
  for asked in "QT_QPA_PLATFORM=wayland DISPLAY=:0" "QT_QPA_PLATFORM=xcb WAYLAND_DISPLAY=wayland-0"; do
    # shellcheck disable=SC2086  # the settings of each case
    run env -u DISPLAY -u WAYLAND_DISPLAY $asked "$exe" "$tmp/a.log"
    [ "$rc" -eq 1 ] && grep -q "xvfb-run" <<<"$err" ||
      fail "tessary with $asked exited with $rc: $err"
  done
  echo "tessary without a display: exit 1 with what to set"
}

# The README's sh blocks, one command a line (a line ending in "\" joined to
# the next), without comments.
readme_commands() {
  awk '/^```sh$/ { on = 1; next } /^```/ { on = 0 } on' "$1" |
    sed -e ':a' -e '/\\$/N; s/\\\n//; ta' |
    sed -e 's/[[:space:]]#.*$//' -e 's/[[:space:]]*$//' |
    grep -v '^$'
}

check_readme() {
  local source=$1 build=$2 version=$3
  cd "$source"
  new_tmp
  # What scripts/run builds, and where: the build the README starts from.
  local run_dir run_targets
  run_dir=$(grep -o -m 1 -- '-B [^ ]*' scripts/run | cut -d' ' -f2)
  run_targets=" $(grep -o -m 1 -- '--target [a-z -]*' scripts/run | cut -d' ' -f2-) "
  [ -n "$run_dir" ] && [ "$run_targets" != "  " ] ||
    fail "scripts/run names no build folder (-B) or no targets (--target)"
  echo "scripts/run builds${run_targets}in $run_dir"

  local commands checked=0 ran=0
  mapfile -t commands < <(readme_commands README.md)
  [ ${#commands[@]} -gt 0 ] || fail "no commands in README.md's sh blocks"
  # The paths scripts/run uses itself (the program it starts) count too.
  mapfile -t -O ${#commands[@]} commands < <(grep -o "$run_dir/[^ \"]*" scripts/run)

  local line word path rel program first
  local -a words
  for line in "${commands[@]}"; do
    read -r -a words <<<"$line"
    first=
    for word in "${words[@]}"; do
      # The word that is run: the first one past the variables set for it.
      local runs=0
      if [ -z "$first" ] && [[ $word != [A-Z_]*=* ]]; then
        first=$word
        runs=1
      fi
      # A path: the word without quotes, brackets or a leading "./".
      word=${word#\(}
      word=${word%\)}
      word=${word#./}
      [[ $word == *=* || $word == [-\$\"\']* || $word != */* ]] && continue
      if [[ $word == build/* ]]; then
        rel=${word#build/*/}
        [ "$rel" = "$word" ] && continue # a build folder, not a file in one
        path=${word%"/$rel"}
        case $rel in
          *.deb)
            [[ $rel =~ ^tessary_${version//./\\.}_[a-z0-9]+\.deb$ ]] ||
              fail "the README names the package $word: not tessary_${version}_<architecture>.deb"
            ;;
          *)
            [ -e "$build/$rel" ] || {
              # A folder this build does not make (the fuzzers need clang)
              # is checked where it is built.
              [ "$path" != "$run_dir" ] && [ ! -d "$build/$(dirname "$rel")" ] ||
                fail "the README names $word, but $build has no $rel"
              echo "not in this build: $word"
              continue
            }
            [ "$runs" = 0 ] || [ -x "$build/$rel" ] || fail "$word is not executable"
            if [ "$runs" = 1 ] && [ "$path" = "$run_dir" ]; then
              program=$(basename "$rel")
              [[ $run_targets == *" $program "* ]] ||
                fail "the README runs $word, but scripts/run does not build $program"
            fi
            ;;
        esac
      else
        # A file of the source tree (a script, an example, a seed folder).
        compgen -G "$word" >/dev/null || fail "the README names $word, which is not in the tree"
        [ "$runs" = 0 ] || [[ $word != scripts/* && $word != *.sh ]] || [ -x "$word" ] ||
          fail "the README runs $word, which is not executable"
      fi
      checked=$((checked + 1))
    done

    # Run the commands of scripts/run's build as the README writes them;
    # the window program is only asked for its usage.
    local i=0
    while [ $i -lt ${#words[@]} ] && [[ ${words[$i]} == [A-Z_]*=* ]]; do i=$((i + 1)); done
    program=${words[$i]:-}
    program=${program#./}
    [[ $program == build/*/* ]] || continue
    rel=${program#build/*/}
    path=${program%"/$rel"}
    [ "$path" = "$run_dir" ] || continue
    local command
    if [ "$(basename "$rel")" = tessary ]; then
      command="$build/$rel --help"
    else
      command="${line//"./$path/"/"$build/"}"
      command="${command//"$path/"/"$build/"}"
    fi
    echo "running: $command"
    rc=0
    QT_QPA_PLATFORM=offscreen timeout 60 bash -c "$command" >"$tmp/out" 2>"$tmp/err" || rc=$?
    [ "$rc" -eq 0 ] || { cat "$tmp/err"; fail "'$command' exited with $rc (README: $line)"; }
    [ -s "$tmp/out" ] || fail "'$command' printed nothing (README: $line)"
    ran=$((ran + 1))
  done
  echo "README: $checked paths there, $ran commands ran"
}

mode=${1:-}
shift || true
case "$mode" in
  tessary) check_tessary "$@" ;;
  readme) check_readme "$@" ;;
  *) fail "unknown mode '$mode'" ;;
esac
