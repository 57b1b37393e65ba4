#!/usr/bin/env bash
# Replying in tmux from the demo directory on the built-in simulator: the
# demo's first mail (from PMK00002, "はじめまして") is downloaded and saved
# into RECMAIL.FIL; f･3, item 2 shows it; HOME, "返信(R)" opens the editor on
# the reply (destination PMK00002, "Re: はじめまして", the text quoted); it is
# saved into SNDMAIL.FIL, then sent with "電子メールを送信する", and the
# simulator's mailbox of PMK00002 holds it.
# Usage: reply_demo.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init reply "$@"
need_command tmux iconv
need_front_end

dir="$work/demo"
mkdir -p "$dir"
cp "$top"/data/demo/* "$dir/"
chmod 600 "$dir/LPARAM.FIL"
show_on_fail=("$dir/LOG.FIL")
text_of() { iconv -f CP932 -t UTF-8 "$1"; }

tm new-session -d -s "$target" -x 100 -y 30 \
  "cd '$dir' && LANG=C.UTF-8 LC_ALL=C.UTF-8 '$posmikan'; echo EXITED \$?; sleep 30"
wait_for "Posmikan" 10

# From the mode selection to the connection menu, logged in.
log_in() {
  key F2
  wait_for "NIFTY-Serve接続" 10
  key Enter
  wait_for "東京アクセスポイント" 10
  key Enter
  # The steady sign of a log-in: the menu back with the connection up (the
  # menu's items are there before it too, and the User-ID is on the line
  # before the log-in is over).
  wait_logged_in 30
  grep -qsaF "PMK00001" "$dir/LOG.FIL" || fail "no log-in on the line"
}

what="downloading and saving the mail from PMK00002"
log_in
key Down Enter
wait_for "受信メール一覧の表示" 30
key Enter
wait_for "で受信するメールを選択して下さい。" 30
wait_for "はじめまして" 10
key Enter
wait_for "メール行数" 30
key Enter
wait_for "メールを保存するファイル名を指定して下さい。" 10
key Enter
wait_for "保存処理が終了しました。" 10
key Enter
wait_for "で受信するメールを選択して下さい。" 10
key Escape
wait_for "受信メール一覧の表示" 10
echo "ok ($what)"

what="replying from the received-mail browser"
key F3
wait_for "保存受信メール検索" 10
key Down Enter
wait_for "参照するファイル名を指定して下さい。" 10
key Enter
wait_for "はじめまして" 10
key Enter
wait_for "メール行数" 10
key Home
wait_for "返信(R)" 5
key R
wait_for "作成するファイル名を指定して下さい。" 10
key Enter
wait_for "Re: はじめまして" 5
wait_for "PMK00002" 5
wait_for "紅葉　花子さん（PMK00002）の 96/03/18 20:15 のメール：" 5
key Home
wait_for "保存(S)" 5
key S
# Back in the browser's list, at the answered mail.
wait_for "発信者氏名" 10
wait_for "はじめまして" 5
text_of "$dir/SNDMAIL.FIL" | grep -q "^ＴＯ：PMK00002" || fail "the reply is not addressed to PMK00002"
text_of "$dir/SNDMAIL.FIL" | grep -q "^ＳＵＢ：Re: はじめまして" || fail "the reply's subject"
text_of "$dir/SNDMAIL.FIL" | grep -q "^> " || fail "the reply quotes nothing"
key Escape
wait_for "保存受信メール検索" 10
key Escape
wait_mode "処理選択" 10
echo "ok ($what)"

what="sending the reply"
key F2
wait_for "電子メール管理" 10
key Down Enter
wait_for "電子メールを送信する" 30
key Down Enter
wait_for "送信するメールのファイル名を指定して下さい。" 10
key Enter
wait_for "未送信メール   1 通" 10
key Enter
wait_for "ﾘﾀｰﾝ" 10
key Enter
wait_for "送信処理が終了しました。" 30
key Enter
poll 10 grep -qs "Re: はじめまして" "$dir/hostsim/mail/PMK00002.txt" ||
  fail "the simulator's mailbox of PMK00002 has no reply"
grep -qF "> " "$dir/hostsim/mail/PMK00002.txt" || fail "the quote did not arrive"
echo "ok ($what)"
echo PASS
