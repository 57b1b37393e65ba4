#!/usr/bin/env bash
# The exit question and the help panel of the mode selection in a real
# terminal (tmux): f･5 then ESC and f･5 then a letter return to the
# selection; HELP shows the five function-key lines and f･1 pressed on the
# panel only closes it; f･5 then RET ends the program with the terminal
# given back as it was.
#
# usage: help_and_exit.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init help "$@"
need_command tmux
need_front_end

cp "$top/data/template/LPARAM.FIL" "$work/LPARAM.FIL"
chmod 600 "$work/LPARAM.FIL"
write_runner

tm new-session -d -s "$target" -x 100 -y 32 "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 bash $work/run.sh"
wait_for "Posmikan (1.50)"
wait_for "処理選択"

question="プログラムを終了しますか"
echo "f･5, then ESC: back at the selection"
key F5
wait_for "$question"
key Escape
wait_gone "$question"
wait_for "処理選択"

echo "f･5, then a letter: back at the selection"
key F5
wait_for "$question"
key -l y
wait_gone "$question"
wait_for "処理選択"

echo "HELP: the five function-key lines"
key End
wait_for "ファンクションキーを押して処理を選択します。"
for line in "f･1 ：通常のパソコン通信ソフトと同様にコマンドを入力し、" \
  "f･2 ：ＮＩＦＴＹへの接続、電子メールの送受信をメニューに" \
  "f･3 ：ファイルに保存している受信メールの参照、送信メール" \
  "f･4 ：FENICSの電話番号、ＩＤ、パスワード等の設定を行いま" \
  "f･5 ：プログラムを終了します。" \
  "何かキーを押すと処理選択画面に戻ります。"; do
  on_screen "$line" || fail "the help panel lacks \"$line\""
done

echo "f･1 on the panel only closes it"
key F1
wait_gone "ファンクションキーを押して処理を選択します。"
# HELP once more: the panel comes back only at the selection, so its
# coming back shows that f･1 was taken and did not start terminal mode.
key End
wait_for "ファンクションキーを押して処理を選択します。"
in_mode "処理選択" || fail "the selection is gone after f･1 on the help panel: $(row 3)"
[ "$(screen | grep -cF 'ﾀｰﾐﾅﾙ ﾓｰﾄﾞ')" -eq 1 ] || fail "f･1 on the help panel started terminal mode"
key Escape
wait_gone "ファンクションキーを押して処理を選択します。"
wait_mode "処理選択"

echo "f･5, then RET: the program ends and the terminal is restored"
key F5
wait_for "$question"
key Enter
wait_for "posmikan exited"
[ "$(cat "$work/status")" = "posmikan exited 0" ] || fail "$(cat "$work/status")"
expect_modes_unchanged
expect_screen_given_back
on_screen "処理選択" && fail "the program's screen is still shown"
[ ! -s "$work/stderr" ] || fail "unexpected output on stderr"
[ -e "$work/LOG.FIL" ] || fail "LOG.FIL was not created at start-up"
echo "PASS"
