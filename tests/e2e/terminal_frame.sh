#!/usr/bin/env bash
# The real program in an 80 x 24 tmux pane: the frame as the user reads it,
# f･4 and its box, ESC at the exit question, f･5 and RET ending the program
# with the terminal given back, and no CPU used while idle.
# Usage: terminal_frame.sh <path-to-posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init frame "$@"
need_command tmux
need_front_end
export LC_ALL=C.UTF-8 LANG=C.UTF-8

tm new-session -d -s "$target" -x 80 -y 24 \
  "cd '$work' && '$posmikan'; echo \"EXIT=\$?\"; $show_modes; sleep 60"
tm set-option -g status off >/dev/null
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
prog=$(program_pid)
[ -n "$prog" ] || fail "no posmikan process under the pane"
ticks() { awk '{print $14 + $15}' "/proc/$prog/stat"; }
before=$(ticks)
sleep 3
after=$(ticks)
[ $((after - before)) -le 3 ] || fail "idle for 3 s used $((after - before)) ticks of CPU"

# Too small a terminal gets a message; a resize back redraws the frame.
tm resize-window -t "$target" -x 60 -y 15
wait_for "Posmikan needs a terminal of at least 80 columns"
tm resize-window -t "$target" -x 80 -y 24
wait_for "Ｚｅｐｈｙｒｉｏ"
wait_for "操作案内"
expect_at 2 66 "f･5 終  了"
expect_at 20 35 "操作案内"

# f･4: the settings menu with its two items; ESC returns to the selection.
key F4
wait_for "メール管理簿の設定"
expect_at 6 5 "通信環境の設定"
key Escape
wait_gone "メール管理簿の設定"

# f･5 and ESC: back to the selection, at once.
key F5
wait_for "プログラムを終了しますか"
expect_at 9 22 "プログラムを終了しますか　？"
expect_at 10 27 "[RET] : はい"
expect_at 11 27 "[ESC] : いいえ"
key Escape
wait_gone "プログラムを終了しますか"
expect_at 3 2 "処理選択"

# The second bindings: Alt+5 is f･5.  RET ends the program.
key M-5
wait_for "プログラムを終了しますか"
key Enter
wait_for "EXIT=0"
wait_for "icanon"  # the shell prints the modes a moment after the status
on_screen "Posmikan (1.50)" && fail "the frame is still on the screen after the end"
stty_line=$(screen | grep -E 'icanon' || true)
modes_restored "$stty_line" || fail "the terminal modes were not restored: $stty_line"
expect_screen_given_back
echo "ok"
