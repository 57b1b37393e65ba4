#!/usr/bin/env bash
# Terminal mode through telnet: posmikan --line=telnet:127.0.0.1:<port> in
# tmux against a loopback telnet server of the test's own.
# Usage: terminal_telnet.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init telnet "$@"
need_command tmux python3
need_front_end
run_terminal_test telnet
