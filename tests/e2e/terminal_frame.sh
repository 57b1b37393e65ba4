#!/usr/bin/env bash
# The real program in an 80 x 24 tmux pane: the frame as the user reads it,
# f･4 and its box, ESC at the exit question, f･5 and RET ending the program
# with the terminal given back, and no CPU used while idle.
# Usage: terminal_frame.sh <path-to-posmikan> <build-dir>
set -euo pipefail
posmikan=$(realpath "$1")
export LC_ALL=C.UTF-8 LANG=C.UTF-8
sock="pmk-e2e-frame-$$-$RANDOM"
work=$(mktemp -d)
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "---- pane ----" >&2
  tmux -L "$sock" capture-pane -p -t e2e >&2 || true
  exit 1
}

pane() { tmux -L "$sock" capture-pane -p -t e2e; }
row() { pane | sed -n "$1p"; }

# Waits (at most about 5 s) until the pane shows a text.
wait_for() {
  for _ in $(seq 50); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "the pane never showed \"$1\""
}
wait_gone() {
  for _ in $(seq 50); do
    pane | grep -qF -- "$1" || return 0
    sleep 0.1
  done
  fail "\"$1\" stayed on the pane"
}

# The terminal column (1-based) where a text starts on a row, counting
# full-width characters as two columns as the terminal shows them.
column_of() {
  local line prefix
  line=$(row "$1")
  [[ "$line" == *"$2"* ]] || fail "row $1 does not hold \"$2\": \"$line\""
  prefix=${line%%"$2"*}
  echo $(($(printf '%s' "$prefix" | wc -L) + 1))
}
expect_at() {  # row column text
  local got
  got=$(column_of "$1" "$3")
  [ "$got" -eq "$2" ] || fail "\"$3\" is at row $1 column $got, not $2"
}

tmux -L "$sock" -f /dev/null new-session -d -s e2e -x 80 -y 24 \
  "cd '$work' && '$posmikan'; echo \"EXIT=\$?\"; stty -a | tr ' ;' '\n\n' | grep -E '^-?(icanon|echo)\$' | tr '\n' ' '; echo; sleep 60"
tmux -L "$sock" set-option -g status off >/dev/null
wait_for "Posmikan (1.50)"
wait_for "HELP"

today=$(date +%Y-%m-%d)
expect_at 1 2 "Posmikan (1.50)"
expect_at 1 33 "Ｚｅｐｈｙｒｉｏ"
expect_at 1 70 "$today"
expect_at 2 2 "f･1 ﾀｰﾐﾅﾙ ﾓｰﾄﾞ"
expect_at 2 18 "f･2 ﾒﾆｭｰ ﾓｰﾄﾞ"
expect_at 2 34 "f･3 ﾛｰｶﾙ 処理"
expect_at 2 50 "f･4 環境設定"
expect_at 2 66 "f･5 終  了"
expect_at 3 2 "処理選択"
expect_at 20 1 "ESC"
expect_at 20 5 "取消"
expect_at 20 30 "HELP"
expect_at 20 35 "操作案内"
expect_at 21 1 "F1-10/Alt+1-0=f･1-10"
[ -e "$work/LOG.FIL" ] || fail "LOG.FIL was not created"

# Idle at the selection: no CPU (clock ticks of 10 ms over 3 s).
pid=$(tmux -L "$sock" list-panes -t e2e -F '#{pane_pid}')
prog=$(pgrep -P "$pid" -f posmikan | head -1)
[ -n "$prog" ] || fail "no posmikan process under the pane"
ticks() { awk '{print $14 + $15}' "/proc/$prog/stat"; }
before=$(ticks)
sleep 3
after=$(ticks)
[ $((after - before)) -le 3 ] || fail "idle for 3 s used $((after - before)) ticks of CPU"

# Too small a terminal gets a message; a resize back redraws the frame.
tmux -L "$sock" resize-window -t e2e -x 60 -y 15
wait_for "Posmikan needs a terminal of at least 80 columns"
tmux -L "$sock" resize-window -t e2e -x 80 -y 24
wait_for "Ｚｅｐｈｙｒｉｏ"
wait_for "操作案内"
expect_at 2 66 "f･5 終  了"
expect_at 20 35 "操作案内"

# f･4: the settings menu with its two items; ESC returns to the selection.
tmux -L "$sock" send-keys -t e2e F4
wait_for "メール管理簿の設定"
expect_at 6 5 "通信環境の設定"
tmux -L "$sock" send-keys -t e2e Escape
wait_gone "メール管理簿の設定"

# f･5 and ESC: back to the selection, at once.
tmux -L "$sock" send-keys -t e2e F5
wait_for "プログラムを終了しますか"
expect_at 9 22 "プログラムを終了しますか　？"
expect_at 10 27 "[RET] : はい"
expect_at 11 27 "[ESC] : いいえ"
tmux -L "$sock" send-keys -t e2e Escape
wait_gone "プログラムを終了しますか"
expect_at 3 2 "処理選択"

# The second bindings: Alt+5 is f･5.  RET ends the program.
tmux -L "$sock" send-keys -t e2e M-5
wait_for "プログラムを終了しますか"
tmux -L "$sock" send-keys -t e2e Enter
wait_for "EXIT=0"
pane | grep -q "Posmikan (1.50)" && fail "the frame is still on the screen after the end"
stty_line=$(pane | grep -E 'icanon' || true)
[[ "$stty_line" == *"icanon"* && "$stty_line" != *"-icanon"* && "$stty_line" != *"-echo "* ]] ||
  fail "the terminal modes were not restored: $stty_line"
[ "$(tmux -L "$sock" display -p -t e2e '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
[ "$(tmux -L "$sock" display -p -t e2e '#{cursor_flag}')" = 1 ] || fail "the cursor is still hidden"
echo "ok"
