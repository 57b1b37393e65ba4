#!/usr/bin/env bash
# The integrated search in a real terminal (tmux), from a directory with
# three registered mail files: RECMAIL.FIL (received, searched), SNDMAIL.FIL
# (send mail, searched) and OLDMAIL.FIL (received, search flag 0).  f･3,
# item 4, a User-ID, RET through the fields: the counts; RET lists the
# matches newest first; RET on one shows it in the viewer; a key goes back
# to the list, ESC leaves.  No mail file is written or created on the way.
#
# usage: integrated_search.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init search "$@"
need_command tmux
need_front_end

cp "$here"/search_files/* "$work/"
cp "$top/data/demo/LPARAM.FIL" "$work/LPARAM.FIL"
chmod 600 "$work/LPARAM.FIL"
(cd "$work" && md5sum ./*.FIL >"$work/before")
write_runner
show_on_fail=("$work/stderr")

tm new-session -d -s "$target" -x 100 -y 32 "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 bash $work/run.sh"
wait_for "処理選択"

echo "f･3, item 4: the condition screen"
key F3
wait_for "統合メール検索"
key Down Down Down Enter
wait_for "検索条件の設定"
wait_for "（未入力は全ＩＤ）"

echo "a User-ID, RET through the fields: the counts"
key -l PMK00002
key Enter Enter Enter
wait_for "検索結果を表示しますか？"
# Four mails of PMK00002 among the seven of the two searched files; the
# mail of OLDMAIL.FIL (flag 0) is neither counted nor found.
screen | grep -E '総メール数　　　 +7( |$)' >/dev/null || fail "the total is not 7"
screen | grep -E '条件該当メール数 +4( |$)' >/dev/null || fail "the matches are not 4"

echo "RET: the matches, newest first"
key Enter
wait_for "ﾘﾀｰﾝ"
wait_for "PMK00002"
dates=$(screen | grep -oE '96/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}' | tr '\n' ' ')
[ "$dates" = "96/04/12 21:40 96/04/10 09:12 96/04/02 08:30 96/04/01 10:23 " ] || fail "the list is not newest first: $dates"
on_screen "送信" || fail "no send mail in the list"
off_screen "去年のメール" || fail "a mail of the file with flag 0 is listed"
on_screen "PMK00002 山田太郎" || fail "the addressee's name from the directory is not shown"

echo "DW, HELP: the file name and the whole title of the second mail"
key Down End
wait_for "何かキーを押して下さい。"
on_screen "RECMAIL.FIL" || fail "HELP does not show the file name"
on_screen "会議の議事録（第二回）と次回の日程の件" || fail "HELP does not show the whole title"
key Space
wait_gone "何かキーを押して下さい。"

echo "RET: the second mail in the viewer"
key Enter
wait_for "議事録をお送りします。"
wait_for "何かキーを押すとメール一覧へ戻ります。"
on_screen "次回は四月二十四日です。" || fail "the viewer lacks the mail's last line"

echo "a key: back to the list; ESC leaves the search"
key Enter
wait_for "ﾘﾀｰﾝ"
wait_gone "議事録をお送りします。"
on_screen "96/04/12 21:40" || fail "the list is not shown again"
key Escape
wait_gone "ﾘﾀｰﾝ"
wait_for "統合メール検索"

echo "ESC, f･5, RET: the program ends; no mail file changed"
key Escape
wait_for "処理選択"
key F5
wait_for "プログラムを終了しますか"
key Enter
wait_for "posmikan exited"
[ "$(cat "$work/status")" = "posmikan exited 0" ] || fail "$(cat "$work/status")"
[ ! -s "$work/stderr" ] || fail "unexpected output on stderr"
(cd "$work" && md5sum ./*.FIL | grep -v -e LOG.FIL) >"$work/after"
grep -v -e LOG.FIL "$work/before" | diff - "$work/after" >/dev/null || fail "the files changed: $(diff "$work/before" "$work/after")"
echo "PASS"
