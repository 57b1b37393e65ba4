#!/usr/bin/env bash
# A working directory without LPARAM.FIL, in a real terminal (tmux): the mode
# selection works; the condition sets of f･4 show message 2, and after a key
# the program ends with the terminal given back and a one-line reason on
# stderr.  Nothing creates LPARAM.FIL.
#
# usage: missing_lparam.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init lparam "$@"
need_command tmux
need_front_end
write_runner

tm new-session -d -s "$target" -x 100 -y 32 "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 bash $work/run.sh"
wait_for "処理選択"

echo "f･4, the condition sets: message 2"
key F4
wait_for "メール管理簿の設定"
key Enter
wait_for "通信条件設定ファイル(LPARAM.FIL)"
wait_for "が見つかりません。"

echo "a key: the program ends, the terminal restored, the reason on stderr"
key Escape
wait_for "posmikan exited"
status=$(cat "$work/status")
[ "$status" != "posmikan exited 0" ] || fail "the program ended with status 0"
expect_modes_unchanged
expect_screen_given_back
grep -q "LPARAM.FIL" "$work/stderr" || fail "no reason naming LPARAM.FIL on stderr"
[ "$(grep -c "LPARAM.FIL" "$work/stderr")" -eq 1 ] || fail "the reason is not one line"
[ ! -e "$work/LPARAM.FIL" ] || fail "LPARAM.FIL was created"
echo "PASS ($status; $(grep LPARAM.FIL "$work/stderr"))"
