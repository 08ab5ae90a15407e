#!/usr/bin/env bash
# Started short of memory, at limits from too little for Qt to start to
# enough for the windows but not for the table, the program says so and
# ends with 1, or runs on (an error box, or the rows): never an abort or a
# crash.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
# A sanitizer's shadow memory does not fit under any such limit.
if grep -q __asan_init "$TESSARY" || grep -q __tsan_init "$TESSARY"; then
  echo "SKIP: a sanitizer build cannot run under a memory limit" >&2
  exit 77
fi

# About 90 MB of sessions: its table does not fit under the lower limits.
log=$WORK/big.log
cp "$SOURCE_DIR/examples/sample.log" "$WORK/part"
for _ in 1 2 3 4 5 6 7 8 9 10 11 12; do cat "$WORK/part" "$WORK/part" >"$WORK/twice" && mv "$WORK/twice" "$WORK/part"; done
for _ in 1 2 3 4 5 6 7 8 9 10; do cat "$WORK/part"; done >"$log"
rm "$WORK/part"

# One start under `limit` KiB of address space, killed after a while if it
# runs on: prints its exit status, and its error text when it ended with 1.
start() {
  local limit=$1 out=$WORK/err.$1.$2
  (
    ulimit -v "$limit"
    exec timeout -s KILL 5 "$TESSARY" "$log" >/dev/null 2>"$out"
  )
  local status=$?
  echo "$status"
  [ "$status" = 1 ] && cat "$out"
}

for limit in 80000 100000 130000 160000 200000 260000; do
  pids=()
  for i in 1 2 3 4 5 6; do
    start "$limit" "$i" >"$WORK/status.$limit.$i" 2>/dev/null &
    pids+=($!)
  done
  wait "${pids[@]}"
  for i in 1 2 3 4 5 6; do
    status=$(head -n 1 "$WORK/status.$limit.$i")
    case $status in
      137) ;; # ran on until killed
      1) grep -q "not enough memory" "$WORK/status.$limit.$i" ||
        e2e_fail "under $limit KiB it ended with 1 without a word of memory: $(tail -n 3 "$WORK/status.$limit.$i")" ;;
      *) e2e_fail "under $limit KiB start $i ended with status $status: $(tail -n 5 "$WORK/err.$limit.$i")" ;;
    esac
  done
  e2e_log "under $limit KiB: $(cut -d' ' -f1 <(head -qn 1 "$WORK"/status."$limit".*) | sort | uniq -c | tr '\n' ' ')"
done
