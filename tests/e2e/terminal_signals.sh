#!/usr/bin/env bash
# Every way out by a signal gives the terminal back: INT, TERM, HUP, and a
# crash (SEGV, ABRT).  The signal then ends the program as it would have.
# Usage: terminal_signals.sh <path-to-posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init signals "$@"
need_command tmux
need_front_end
export LC_ALL=C.UTF-8 LANG=C.UTF-8

tm start-server
for sig in INT TERM HUP SEGV ABRT; do
  # A session for each signal.
  target=$sig what=$sig
  tm new-session -d -s "$sig" -x 80 -y 24 \
    "cd '$work' && ulimit -c 0 && '$posmikan'; echo \"STATUS=\$?\"; $show_modes; sleep 60"
  wait_for "Posmikan (1.50)"
  prog=$(program_pid)
  [ -n "$prog" ] || fail "no posmikan process"
  kill -s "$sig" "$prog"
  wait_for "STATUS="
  wait_for "icanon"  # the shell prints the modes a moment after the status
  status=$(screen | grep -o 'STATUS=[0-9]*' | cut -d= -f2)
  want=$((128 + $(kill -l "$sig")))
  [ "$status" -eq "$want" ] || fail "exit status $status, not $want"
  modes=$(screen | grep -E 'icanon' || true)
  modes_restored "$modes" || fail "modes not restored: $modes"
  on_screen "Posmikan (1.50)" && fail "the frame is still on the screen"
  expect_screen_given_back
done
echo "ok"
