#!/usr/bin/env bash
# Connecting in the demo directory, in tmux: f･2, "NIFTY-Serve接続 ", set 1,
# the menu back with the connection up, terminal mode with the host's
# prompt, and the log-out.  First on the built-in host simulator, then on
# build/hostsim over a real pty.  (The wrong password of set 3 is
# wrong_password.sh, run beside this one: its wait is 20 real seconds.)
# Usage: connect_demo.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init connect "$@"
need_command tmux
need_front_end

# A demo directory as scripts/demo.sh prepares it.
make_demo_dir() {
  mkdir -p "$1"
  cp "$top"/data/demo/* "$1/"
  chmod 600 "$1/LPARAM.FIL"
}

# The whole visit.  $1: the directory, $2: the --line option.
visit() {
  local dir=$1 line=$2
  # A tmux server of its own for each visit (private socket).
  new_socket
  tm new-session -d -s "$target" -x 100 -y 30 \
    "cd '$dir' && LANG=C.UTF-8 LC_ALL=C.UTF-8 '$posmikan' $line; echo EXITED \$?; sleep 30"
  wait_for "Posmikan" 10
  key F2
  wait_for "NIFTY-Serve接続" 10
  key Enter
  wait_for "東京アクセスポイント" 10
  key Enter
  # The diagram follows the connection; the menu comes back when it is done.
  wait_logged_in 20
  if on_screen "システムメッセージ"; then fail "a message after a good log-in"; fi
  # Terminal mode on the line left up: RET brings the host's prompt.
  key Down Down Enter
  wait_mode "ﾀｰﾐﾅﾙ ﾓｰﾄﾞ" 10
  key Enter
  wait_for "＞" 10
  # Back to the menu: log out.
  key F2
  wait_mode "ﾒﾆｭｰ 選択" 10
  key Up Enter
  # The modem's report of the dropped line reaches LOG.FIL; then the menu
  # knows the line is down: a second log-out says so (message 15).  (The
  # menu reads that key only when the log-out is over.)
  poll 10 grep -qsaF "NO CARRIER" "$dir/LOG.FIL" || fail "no log-out on the line"
  key Up Enter
  wait_for "ＮＩＦＴＹと接続されていません。" 10
  key Enter
  wait_gone "ＮＩＦＴＹと接続されていません。" 10
  # Leave the program.
  key F5
  wait_for "プログラムを終了しますか" 10
  key Enter
  wait_for "EXITED 0" 10
  # Nothing of ours wrote a password anywhere but LPARAM.FIL.
  # (hostsim/ is the far side: the simulated host keeps its members there.)
  if grep -rqaE "SAKURA01" --exclude=LPARAM.FIL --exclude-dir=hostsim "$dir"; then
    fail "a password outside LPARAM.FIL: $(grep -rlaE "SAKURA01" --exclude=LPARAM.FIL --exclude-dir=hostsim "$dir")"
  fi
  cmp -s "$dir/LPARAM.FIL" "$top/data/demo/LPARAM.FIL" || fail "LPARAM.FIL changed"
}

what="built-in simulator"
make_demo_dir "$work/demo"
visit "$work/demo" ""
echo "ok ($what)"

what="hostsim --pty"
make_demo_dir "$work/pty"
"$build/hostsim" --pty --world "$work/world" >"$work/hostsim.out" 2>"$work/hostsim.err" &
track $!
poll 5 test -s "$work/hostsim.out" || true
pty="$(head -1 "$work/hostsim.out")"
[ -c "$pty" ] || fail "hostsim --pty printed no pty path (got \"$pty\")"
visit "$work/pty" "--line=tty:$pty"
echo "ok ($what)"
echo PASS
