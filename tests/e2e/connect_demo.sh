#!/usr/bin/env bash
# Connecting in the demo directory, in tmux: f･2, "NIFTY-Serve接続 ", set 1,
# the diagram up to "アクセス可", terminal mode with the host's prompt, the
# log-out, and the wrong password of set 3 (message 17).  First on the
# built-in host simulator, then on build/hostsim over a real pty.
# Usage: connect_demo.sh <posmikan> <build-dir>
set -euo pipefail
posmikan="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
build="$(cd "$2" && pwd)"
top="$(cd "$(dirname "$0")/../.." && pwd)"
if "$posmikan" --help 2>&1 | grep -q "not built yet"; then
  echo "skipped: this build of posmikan has no start-up and front end yet"
  exit 0
fi

work="$(mktemp -d /tmp/pmk-e2e-connect-XXXXXX)"
socks=()
sock=""
sim_pid=""
cleanup() {
  for s in "${socks[@]}"; do tmux -L "$s" kill-server 2>/dev/null || true; done
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
pane() { tmux -L "$sock" capture-pane -p -t pmk 2>/dev/null; }
fail() {
  echo "FAIL ($what): $*" >&2
  echo "--- pane:" >&2
  pane >&2 || true
  exit 1
}
# Waits up to $2 seconds (default 10) for a text in the pane; looks often,
# for texts that stand only a moment.
wait_for() {
  local text=$1 seconds=${2:-10} i
  for ((i = 0; i < seconds * 50; i++)); do
    if pane | grep -qF -- "$text"; then return 0; fi
    sleep 0.02
  done
  fail "the pane never showed \"$text\""
}
key() { tmux -L "$sock" send-keys -t pmk "$@"; }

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
  sock="pmk-e2e-connect-$$-${#socks[@]}"
  socks+=("$sock")
  tmux -L "$sock" -f /dev/null -u new-session -d -s pmk -x 100 -y 30 \
    "cd '$dir' && LANG=C.UTF-8 LC_ALL=C.UTF-8 '$posmikan' $line; echo EXITED \$?; sleep 30"
  wait_for "Posmikan" 10
  key F2
  wait_for "NIFTY-Serve接続" 10
  key Enter
  wait_for "東京アクセスポイント" 10
  key Enter
  # The diagram follows the connection; the menu comes back when it is done.
  wait_for "アクセス可" 20
  wait_for "ターミナルモード" 20
  if pane | grep -qF "システムメッセージ"; then fail "a message after a good log-in"; fi
  # Terminal mode on the line left up: RET brings the host's prompt.
  key Down Down Enter
  wait_for "ﾀｰﾐﾅﾙ ﾓｰﾄﾞ" 10
  sleep 0.3
  key Enter
  wait_for "＞" 10
  # Back to the menu: log out.
  key F2
  wait_for "NIFTY-Serve接続" 10
  key Up Enter
  # The modem's report of the dropped line reaches LOG.FIL; then the menu
  # knows the line is down: a second log-out says so (message 15).
  for ((i = 0; i < 500; i++)); do
    grep -qaF "NO CARRIER" "$dir/LOG.FIL" 2>/dev/null && break
    sleep 0.02
  done
  grep -qaF "NO CARRIER" "$dir/LOG.FIL" || fail "no log-out on the line"
  sleep 0.3
  key Up Enter
  wait_for "ＮＩＦＴＹと接続されていません。" 10
  key Enter
  # Set 3: the wrong password ends with message 17, and the line is hung up.
  wait_for "NIFTY-Serve接続" 10
  key Enter
  wait_for "東京（誤パスワード）" 10
  key Down Down Enter
  wait_for "パスワードが誤っています。" 30
  key Enter
  wait_for "NIFTY-Serve接続" 10
  key Up Enter
  wait_for "ＮＩＦＴＹと接続されていません。" 10
  key Enter
  # Leave the program.
  key F5
  wait_for "プログラムを終了しますか" 10
  key Enter
  wait_for "EXITED 0" 10
  # Nothing of ours wrote a password anywhere but LPARAM.FIL.
  # (hostsim/ is the far side: the simulated host keeps its members there.)
  if grep -rqaE "SAKURA01|WRONG999" --exclude=LPARAM.FIL --exclude-dir=hostsim "$dir"; then
    fail "a password outside LPARAM.FIL: $(grep -rlaE "SAKURA01|WRONG999" --exclude=LPARAM.FIL --exclude-dir=hostsim "$dir")"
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
sim_pid=$!
for ((i = 0; i < 100; i++)); do [ -s "$work/hostsim.out" ] && break; sleep 0.05; done
pty="$(head -1 "$work/hostsim.out")"
[ -c "$pty" ] || fail "hostsim --pty printed no pty path (got \"$pty\")"
visit "$work/pty" "--line=tty:$pty"
echo "ok ($what)"
echo PASS
