#!/usr/bin/env bash
# Writing mail offline and sending it, in tmux from the demo directory on the
# built-in simulator: two mails written with f･3, item 1 (to PMK00002 and to
# PMK00001, the demo user), saved into SNDMAIL.FIL; then f･2, log in,
# "電子メール管理　", "電子メールを送信する": the first mail is confirmed and
# sent, the simulator's world holds it in PMK00002's mailbox, the list shows
# it as sent (the unsent count one less, the unsent colour gone); then the
# second mail, to PMK00001, is sent: the stamp lands on it (the file
# otherwise unchanged byte for byte), no mail is left unsent, and it comes
# back in the online mail list.
#
# The first mail's body quotes lines with destination markers ("> ＴＯ：",
# "宛先：") that must not redirect it, and a line "/POST": the editor refuses
# to save that line as it stands, and once reworded it arrives as text.  A
# hand-written mail with a bare "/POST" line is refused by the sender before
# anything goes on the line, so the "BYE" after it never reaches the service.
# Usage: send_mail_demo.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init sendmail "$@"
need_command tmux iconv
need_front_end

dir="$work/demo"
mkdir -p "$dir"
cp "$top"/data/demo/* "$dir/"
chmod 600 "$dir/LPARAM.FIL"
show_on_fail=("$dir/LOG.FIL")

# The text of a Shift-JIS file, as UTF-8.
text_of() { iconv -f CP932 -t UTF-8 "$1"; }
# The screen row that holds TEXT, with its colours (tmux's SGR sequences).
coloured_row() { tm capture-pane -p -e -t "$target" | grep -F "$1" | head -1; }

tm new-session -d -s "$target" -x 100 -y 30 \
  "cd '$dir' && LANG=C.UTF-8 LC_ALL=C.UTF-8 '$posmikan'; echo EXITED \$?; sleep 30"
wait_for "Posmikan" 10

what="writing offline"
key F3
wait_for "簡易送信メール作成" 10
key Enter
wait_for "作成するファイル名を指定して下さい。" 10
key Enter
# A new SNDMAIL.FIL holds no mail: the form comes at once.
wait_for "END OF MAIL" 10
[ -e "$dir/SNDMAIL.FIL" ] || fail "SNDMAIL.FIL was not created"
key PMK00002 Enter
key "ごあいさつ" Enter
key "はじめまして。" Enter
key "> ＴＯ：PMK00001" Enter
key "転送の件は宛先：PMK00001 に送ってください。" Enter
key "/POST" Enter
key "よろしくお願いします。"
wait_for "よろしくお願いします。" 5
key Home
wait_for "保存(S)" 5
key S
# "/POST" alone would end the text at the service: not saved as it stands.
wait_for "本文に /POST だけの行があります。" 10
wait_for "（本文の 4 行目）" 5
[ ! -s "$dir/SNDMAIL.FIL" ] || fail "a mail with a bare /POST line was saved"
key Enter
wait_gone "本文に /POST だけの行があります。" 5
# The editor shows the line on its first body row, the cursor at its start.
key Right Right Right Right Right " と書くと本文が終わります。"
wait_for "/POST と書くと本文が終わります。" 5
key Home
wait_for "保存(S)" 5
key S
wait_for "簡易送信メール作成" 10
text_of "$dir/SNDMAIL.FIL" | grep -q "^ＴＯ：PMK00002" || fail "no destination line in SNDMAIL.FIL"
text_of "$dir/SNDMAIL.FIL" | grep -q "^はじめまして。" || fail "no body in SNDMAIL.FIL"

# The second mail: the file now has one, so its list comes first;
# "新規作成(N)" starts an empty form.
key Enter
wait_for "作成するファイル名を指定して下さい。" 10
key Enter
wait_for "未送信メール" 10
key Home
wait_for "新規作成(N)" 5
key N
wait_for "END OF MAIL" 10
key PMK00001 Enter
key "自分宛のテスト" Enter
key "自分に届くはずのメールです。"
wait_for "自分に届くはずのメールです。" 5
key Home
wait_for "保存(S)" 5
key S
wait_for "簡易送信メール作成" 10
[ "$(tr -cd '\003' <"$dir/SNDMAIL.FIL" | wc -c)" -eq 1 ] || fail "SNDMAIL.FIL does not hold two mails"
key Escape
wait_mode "処理選択" 10
echo "ok ($what)"

what="logging in"
key F2
wait_for "NIFTY-Serve接続" 10
key Enter
wait_for "東京アクセスポイント" 10
key Enter
wait_logged_in 30
key Down Enter
wait_mode "ﾒｰﾙ ｻｰﾋﾞｽ" 30
echo "ok ($what)"

what="sending the mail to PMK00002"
key Down Enter
wait_for "送信するメールのファイル名を指定して下さい。" 10
key Enter
wait_for "未送信メール   2 通" 10
sent_row=$(coloured_row "ごあいさつ")
key Enter
wait_for "ﾘﾀｰﾝ" 10
wait_for "はじめまして。" 5
key Enter
wait_for "送信処理が終了しました。" 30
key Enter
wait_gone "送信処理が終了しました。" 10
poll 10 grep -qs "ごあいさつ" "$dir/hostsim/mail/PMK00002.txt" ||
  fail "the simulator's world has no mail for PMK00002"
grep -q "はじめまして。" "$dir/hostsim/mail/PMK00002.txt" || fail "the mail's text did not arrive"
grep -q "/POST と書くと本文が終わります。" "$dir/hostsim/mail/PMK00002.txt" ||
  fail "the line beginning with /POST did not arrive as text"
grep -q "よろしくお願いします。" "$dir/hostsim/mail/PMK00002.txt" || fail "the mail arrived cut short"
grep -qF "> ＴＯ：PMK00001" "$dir/hostsim/mail/PMK00002.txt" || fail "the quoted destination line was dropped"
grep -qF "宛先：PMK00001 に送って" "$dir/hostsim/mail/PMK00002.txt" || fail "the line naming a destination was dropped"
! grep -qs "ごあいさつ" "$dir/hostsim/mail/PMK00001.txt" || fail "a body line redirected the mail to PMK00001"
header=$(head -c 50 "$dir/SNDMAIL.FIL")
[ "${header:24:8}" != "        " ] || fail "the mail is not stamped as sent: \"$header\""
# The time from the service storing the mail to its stamp on disk.
stored=$(stat -c %.3Y "$dir/hostsim/mail/PMK00002.txt")
stamped=$(stat -c %.3Y "$dir/SNDMAIL.FIL")
echo "stamp window: $(awk -v a="$stored" -v b="$stamped" 'BEGIN { printf "%.3f", b - a }') s after the service stored the mail"
cp "$dir/SNDMAIL.FIL" "$work/after-first"
echo "ok ($what)"

what="the list after sending"
wait_mode "ﾒｰﾙ ｻｰﾋﾞｽ" 10
key Down Enter
wait_for "送信するメールのファイル名を指定して下さい。" 10
key Enter
wait_for "未送信メール   1 通" 10
after_row=$(coloured_row "ごあいさつ")
[ "$sent_row" != "$after_row" ] || fail "the sent mail keeps the colour of an unsent one"
echo "ok ($what)"

what="sending the mail to PMK00001"
key Down Enter
wait_for "ﾘﾀｰﾝ" 10
wait_for "自分に届くはずのメールです。" 5
key Enter
wait_for "送信処理が終了しました。" 30
key Enter
wait_gone "送信処理が終了しました。" 10
# The stamp is on the second mail: its header's bytes 22-40 (" " and the
# date and time), and nothing else in the file changed.
python3 - "$work/after-first" "$dir/SNDMAIL.FIL" <<'PY' || fail "the second mail is not the one stamped"
import re, sys
before, after = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
second = before.index(b"\x03") + 1
assert len(after) == len(before), (before, after)
assert after[:second + 21] == before[:second + 21] and after[second + 40:] == before[second + 40:], (before, after)
assert before[second + 21:second + 40] == b" " * 19, before
assert re.fullmatch(rb" \d{4}-\d\d-\d\d\d\d:\d\d:\d\d", after[second + 21:second + 40]), after
PY
wait_mode "ﾒｰﾙ ｻｰﾋﾞｽ" 10
key Down Enter
wait_for "送信するメールのファイル名を指定して下さい。" 10
key Enter
wait_for "未送信メール   0 通" 10
key Escape
wait_gone "未送信メール" 10
wait_mode "ﾒｰﾙ ｻｰﾋﾞｽ" 10
echo "ok ($what)"

what="a hand-written mail with a bare /POST line"
# Written as a user would with an editor of their own: header, destination,
# subject, then the text.
hand="#S 1996-04-0109:00:00                             "
printf '%s\r\nＴＯ：PMK00002\r\nＳＵＢ：手書き\r\n一行目\r\n/POST\r\nBYE\r\n' "$hand" |
  iconv -f UTF-8 -t CP932 >"$dir/HAND.FIL"
cp "$dir/HAND.FIL" "$dir/HAND.before"
wait_for "電子メールを送信する" 10
key Down Enter
wait_for "送信するメールのファイル名を指定して下さい。" 10
key HAND.FIL Enter
wait_for "手書き" 10
key Enter
wait_for "ﾘﾀｰﾝ" 10
wait_for "一行目" 5
key Enter
wait_for "本文に /POST だけの行があります。" 10
wait_for "（本文の 2 行目）" 5
key Enter
wait_gone "本文に /POST だけの行があります。" 5
cmp -s "$dir/HAND.FIL" "$dir/HAND.before" || fail "the refused mail's file changed"
! grep -qs "手書き" "$dir/hostsim/mail/PMK00002.txt" || fail "the refused mail reached the service"
! grep -qa "^BYE" "$dir/LOG.FIL" || fail "the line after /POST went to the service"
echo "ok ($what)"

what="the mail to PMK00001 in the online list"
wait_mode "ﾒｰﾙ ｻｰﾋﾞｽ" 10
key Enter
wait_for "受信メール数：13" 30
# The new mail is the thirteenth: past the first page of nine.
for _ in $(seq 12); do key Down; done
wait_for "自分宛のテスト" 10
echo "ok ($what)"

what="leaving"
# Each ESC once the screen shows that the one before was taken.
key Escape
wait_mode "ﾒｰﾙ ｻｰﾋﾞｽ" 10
key Escape
wait_mode "ﾒﾆｭｰ 選択" 10
key Up Enter
poll 15 grep -qsaF "NO CARRIER" "$dir/LOG.FIL" || fail "no log-out on the line"
key F5
wait_for "プログラムを終了しますか" 10
key Enter
wait_for "EXITED 0" 10
echo "ok ($what)"
echo PASS
