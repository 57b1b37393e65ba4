#!/usr/bin/env bash
# Terminal mode through telnet: posmikan --line=telnet:127.0.0.1:<port> in
# tmux against a loopback telnet server of the test's own.
# Usage: terminal_telnet.sh <posmikan> <build-dir>
set -euo pipefail
source "$(dirname "$0")/terminal_common.bash"
run_terminal_test telnet "$1" "$2"
