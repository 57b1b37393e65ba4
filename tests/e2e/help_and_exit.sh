#!/usr/bin/env bash
# The exit question and the help panel of the mode selection in a real
# terminal (tmux): f･5 then ESC and f･5 then a letter return to the
# selection; HELP shows the five function-key lines and f･1 pressed on the
# panel only closes it; f･5 then RET ends the program with the terminal
# given back as it was.
#
# usage: help_and_exit.sh <posmikan> <build-dir>
set -euo pipefail
posmikan=$(realpath "$1")
build=$2
top="$(cd "$(dirname "$0")/../.." && pwd)"

command -v tmux >/dev/null || { echo "skipped: tmux is not installed"; exit 77; }
if "$posmikan" --version 2>&1 | grep -q "not built yet"; then
  echo "skipped: this posmikan has no terminal front end yet"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pmk-e2e-help.XXXXXX")
sock="pmk-e2e-help-$$"
tm() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp "$top/data/template/LPARAM.FIL" "$work/LPARAM.FIL"
chmod 600 "$work/LPARAM.FIL"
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
# Waits at most 10 s for a text to be on screen (or, with "!", to be gone).
wait_for() {
  local want=$1 gone=0
  if [ "$want" = "!" ]; then
    gone=1
    want=$2
  fi
  for _ in $(seq 100); do
    if screen | grep -qF -- "$want"; then
      [ $gone -eq 0 ] && return 0
    else
      [ $gone -eq 1 ] && return 0
    fi
    sleep 0.1
  done
  if [ $gone -eq 0 ]; then fail "\"$want\" did not appear"; else fail "\"$want\" did not go away"; fi
}

tm new-session -d -s e2e -x 100 -y 32 "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 bash $work/run.sh"
wait_for "Posmikan (1.50)"
wait_for "処理選択"

question="プログラムを終了しますか"
echo "f･5, then ESC: back at the selection"
tm send-keys -t e2e F5
wait_for "$question"
tm send-keys -t e2e Escape
wait_for ! "$question"
wait_for "処理選択"

echo "f･5, then a letter: back at the selection"
tm send-keys -t e2e F5
wait_for "$question"
tm send-keys -t e2e -l y
wait_for ! "$question"
wait_for "処理選択"

echo "HELP: the five function-key lines"
tm send-keys -t e2e End
wait_for "ファンクションキーを押して処理を選択します。"
for line in "f･1 ：通常のパソコン通信ソフトと同様にコマンドを入力し、" \
  "f･2 ：ＮＩＦＴＹへの接続、電子メールの送受信をメニューに" \
  "f･3 ：ファイルに保存している受信メールの参照、送信メール" \
  "f･4 ：FENICSの電話番号、ＩＤ、パスワード等の設定を行いま" \
  "f･5 ：プログラムを終了します。" \
  "何かキーを押すと処理選択画面に戻ります。"; do
  screen | grep -qF -- "$line" || fail "the help panel lacks \"$line\""
done

echo "f･1 on the panel only closes it"
tm send-keys -t e2e F1
wait_for ! "ファンクションキーを押して処理を選択します。"
sleep 0.5
screen | grep -qF "処理選択" || fail "the selection is gone after f･1 on the help panel"
[ "$(screen | grep -cF 'ﾀｰﾐﾅﾙ ﾓｰﾄﾞ')" -eq 1 ] || fail "f･1 on the help panel started terminal mode"

echo "f･5, then RET: the program ends and the terminal is restored"
tm send-keys -t e2e F5
wait_for "$question"
tm send-keys -t e2e Enter
wait_for "posmikan exited"
[ "$(cat "$work/status")" = "posmikan exited 0" ] || fail "$(cat "$work/status")"
cmp -s "$work/stty-before" "$work/stty-after" || fail "terminal modes differ after the end: $(diff "$work/stty-before" "$work/stty-after")"
[ "$(tm display-message -p -t e2e '#{alternate_on}')" = "0" ] || fail "the terminal was left on the alternate screen"
[ "$(tm display-message -p -t e2e '#{cursor_flag}')" = "1" ] || fail "the cursor was left hidden"
screen | grep -qF "処理選択" && fail "the program's screen is still shown"
[ ! -s "$work/stderr" ] || fail "unexpected output on stderr"
[ -e "$work/LOG.FIL" ] || fail "LOG.FIL was not created at start-up"
echo "PASS"
