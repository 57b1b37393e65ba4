#!/usr/bin/env bash
# Terminal mode on a pty: posmikan --line=tty:<slave> in tmux, the test
# holding the master.  Usage: terminal_pty.sh <posmikan> <build-dir>
set -euo pipefail
source "$(dirname "$0")/terminal_common.bash"
run_terminal_test pty "$1" "$2"
