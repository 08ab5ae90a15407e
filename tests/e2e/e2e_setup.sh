#!/usr/bin/env bash
# The first start of the real program with no store: the prompt, the Setup
# dialog, a typed path added and confirmed, the log loaded and stored; then
# the "Setup" button empties the list and the store.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

store=$XDG_CONFIG_HOME/Vondrel/Tessary.conf
log=$SOURCE_DIR/examples/sample.log

e2e_start
prompt=$(e2e_wait_box)
e2e_screenshot prompt
e2e_key "$prompt" Return
e2e_wait_gone "$prompt"
setup=$(e2e_wait_window Setup)
[ "$(e2e_size "$setup")" = 322x169 ] || e2e_fail "Setup size $(e2e_size "$setup"), not 322x169"
e2e_type "$setup" "$log"  # the focus is in the edit box
e2e_click "$setup" 268 20  # "Add": left 224, top 8, 89 x 25
e2e_screenshot setup-added
e2e_click "$setup" 268 84  # "Ok": top 72
e2e_wait_gone "$setup"
main=$(e2e_wait_main)
[ "$(e2e_size "$main")" = 421x304 ] || e2e_fail "main window size $(e2e_size "$main")"
[ -z "$(e2e_find_box)" ] || e2e_fail "an error box opened"
grep -qxF "Log0=$log" "$store" || e2e_fail "the store does not hold Log0=$log: $(cat "$store" 2>&1)"
# The first session is selected: "LOG" shows it, so the grid was filled.
e2e_click "$main" 302 285  # "LOG": left 266, top 275, 73 x 21
viewer=$(e2e_wait_window Log)
e2e_key "$viewer" Return  # "CLOSE" has the focus
e2e_wait_gone "$viewer"
e2e_log "first start: prompt, Setup, the typed log loaded and stored"

e2e_click "$main" 221 285  # "Setup": left 185, top 275
setup=$(e2e_wait_window Setup)
e2e_click "$setup" 40 46  # the one entry of the list: left 8, top 40
e2e_click "$setup" 268 52  # "Delete": top 40
e2e_click "$setup" 268 84  # "Ok"
e2e_wait_gone "$setup"
box=$(e2e_wait_box)  # the empty list: "Cannot open file "
e2e_key "$box" Return
e2e_wait_gone "$box"
if grep -q '^Log' "$store"; then e2e_fail "Log values left in the store: $(cat "$store")"; fi
e2e_click "$main" 382 285  # "OK"
e2e_wait_exit
e2e_log "Setup emptied the list and the store"
