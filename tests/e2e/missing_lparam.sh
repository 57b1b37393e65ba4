#!/usr/bin/env bash
# A working directory without LPARAM.FIL, in a real terminal (tmux): the mode
# selection works; the condition sets of f･4 show message 2, and after a key
# the program ends with the terminal given back and a one-line reason on
# stderr.  Nothing creates LPARAM.FIL.
#
# usage: missing_lparam.sh <posmikan> <build-dir>
set -euo pipefail
posmikan=$(realpath "$1")

command -v tmux >/dev/null || { echo "skipped: tmux is not installed"; exit 77; }
if "$posmikan" --version 2>&1 | grep -q "not built yet"; then
  echo "skipped: this posmikan has no terminal front end yet"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pmk-e2e-lparam.XXXXXX")
sock="pmk-e2e-lparam-$$"
tm() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/run.sh" <<RUN
cd "$work"
stty -a >stty-before
"$posmikan" 2>stderr
echo "posmikan exited \$?" >status
stty -a >stty-after
echo "posmikan exited"
exec sleep 120
RUN

fail() {
  echo "FAIL: $*"
  echo "---- screen ----"
  tm capture-pane -p -t e2e 2>/dev/null || true
  echo "---- stderr ----"
  cat "$work/stderr" 2>/dev/null || true
  exit 1
}
screen() { tm capture-pane -p -t e2e; }
# Waits at most 10 s for a text to be on screen.
wait_for() {
  for _ in $(seq 100); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "\"$1\" did not appear"
}

tm new-session -d -s e2e -x 100 -y 32 "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 bash $work/run.sh"
wait_for "処理選択"

echo "f･4, the condition sets: message 2"
tm send-keys -t e2e F4
wait_for "メール管理簿の設定"
tm send-keys -t e2e Enter
wait_for "通信条件設定ファイル(LPARAM.FIL)"
wait_for "が見つかりません。"

echo "a key: the program ends, the terminal restored, the reason on stderr"
tm send-keys -t e2e Escape
wait_for "posmikan exited"
status=$(cat "$work/status")
[ "$status" != "posmikan exited 0" ] || fail "the program ended with status 0"
cmp -s "$work/stty-before" "$work/stty-after" || fail "terminal modes differ after the end"
[ "$(tm display-message -p -t e2e '#{alternate_on}')" = "0" ] || fail "the terminal was left on the alternate screen"
[ "$(tm display-message -p -t e2e '#{cursor_flag}')" = "1" ] || fail "the cursor was left hidden"
grep -q "LPARAM.FIL" "$work/stderr" || fail "no reason naming LPARAM.FIL on stderr"
[ "$(grep -c "LPARAM.FIL" "$work/stderr")" -eq 1 ] || fail "the reason is not one line"
[ ! -e "$work/LPARAM.FIL" ] || fail "LPARAM.FIL was created"
echo "PASS ($status; $(grep LPARAM.FIL "$work/stderr"))"
