#!/usr/bin/env bash
# Every way out by a signal gives the terminal back: INT, TERM, HUP, and a
# crash (SEGV, ABRT).  The signal then ends the program as it would have.
# Usage: terminal_signals.sh <path-to-posmikan> <build-dir>
set -euo pipefail
posmikan=$(realpath "$1")
export LC_ALL=C.UTF-8 LANG=C.UTF-8
sock="pmk-e2e-signals-$$-$RANDOM"
work=$(mktemp -d)
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

pane() { tmux -L "$sock" capture-pane -p -t "$1"; }
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
wait_for() {  # session text
  for _ in $(seq 50); do
    pane "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  pane "$1" >&2 || true
  fail "session $1 never showed \"$2\""
}

tmux -L "$sock" -f /dev/null start-server
for sig in INT TERM HUP SEGV ABRT; do
  tmux -L "$sock" -f /dev/null new-session -d -s "$sig" -x 80 -y 24 \
    "cd '$work' && ulimit -c 0 && '$posmikan'; echo \"STATUS=\$?\"; stty -a | tr ' ;' '\n\n' | grep -E '^-?(icanon|echo)\$' | tr '\n' ' '; echo; sleep 60"
  wait_for "$sig" "Posmikan (1.50)"
  pid=$(tmux -L "$sock" list-panes -t "$sig" -F '#{pane_pid}')
  prog=$(pgrep -P "$pid" -f posmikan | head -1)
  [ -n "$prog" ] || fail "$sig: no posmikan process"
  kill -s "$sig" "$prog"
  wait_for "$sig" "STATUS="
  status=$(pane "$sig" | grep -o 'STATUS=[0-9]*' | cut -d= -f2)
  want=$((128 + $(kill -l "$sig")))
  [ "$status" -eq "$want" ] || fail "$sig: exit status $status, not $want"
  modes=$(pane "$sig" | grep -E 'icanon' || true)
  [[ "$modes" == *"icanon"* && "$modes" != *"-icanon"* && "$modes" != *"-echo "* ]] || fail "$sig: modes not restored: $modes"
  pane "$sig" | grep -q "Posmikan (1.50)" && fail "$sig: the frame is still on the screen"
  [ "$(tmux -L "$sock" display -p -t "$sig" '#{alternate_on}')" = 0 ] || fail "$sig: still on the alternate screen"
  [ "$(tmux -L "$sock" display -p -t "$sig" '#{cursor_flag}')" = 1 ] || fail "$sig: the cursor is still hidden"
done
echo "ok"
