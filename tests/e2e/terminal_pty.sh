#!/usr/bin/env bash
# Terminal mode on a pty: posmikan --line=tty:<slave> in tmux, the test
# holding the master.  Usage: terminal_pty.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init pty "$@"
need_command tmux python3
need_front_end
run_terminal_test pty
