#!/usr/bin/env bash
# Reading mail in the demo directory, in tmux: log in with set 1,
# "電子メール管理　", the list of the 12 demo mails scrolled to the last, the
# download of a text mail, the viewer, and the saving into RECMAIL.FIL,
# whose bytes are then checked.  First on the built-in host simulator, then
# on build/hostsim over a real pty at the real 2400 bit/s (--pace) with a
# short mail of its own.
# Usage: mail_demo.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init mail "$@"
need_command tmux python3
need_front_end
poll_interval=0.02

make_demo_dir() {
  mkdir -p "$1"
  cp "$top"/data/demo/* "$1/"
  chmod 600 "$1/LPARAM.FIL"
}

# check_saved FILE NAME USER-ID DATE TIME TITLE TEXT-LINE...: FILE holds
# exactly one mail in the received-mail layout: the header line with the
# sender's name (columns 5-20), User-ID (23-30), date (41-48) and time
# (50-54), the title line, the service's blank line, the text.
check_saved() {
  python3 - "$@" <<'PY' || fail "$1 is not the mail expected"
import sys
path, name, user, date, time, title, *text = sys.argv[1:]
data = open(path, "rb").read()
sj = lambda s: s.encode("cp932")
header = sj("発：") + sj(name).ljust(16) + sj("（") + user.encode() + sj("）") + sj("　日時：") + \
    date.encode() + b" " + time.encode()
expected = header + b"\r\n" + sj("　　件名：" + title) + b"\r\n" + b"\r\n" + \
    b"".join(sj(t) + b"\r\n" for t in text)
if data != expected:
    print("got:     ", data, "\nexpected:", expected, file=sys.stderr)
    sys.exit(1)
line1 = data.split(b"\r\n")[0]
assert line1[4:20] == sj(name).ljust(16) and line1[22:30] == user.encode()
assert line1[40:48] == date.encode() and line1[49:54] == time.encode()
assert b"\x03" not in data
PY
}

# start DIR LINE-OPTION: the program in a fresh tmux server.
start() {
  new_socket
  tm new-session -d -s "$target" -x 100 -y 30 \
    "cd '$1' && LANG=C.UTF-8 LC_ALL=C.UTF-8 '$posmikan' $2 2>'$1/stderr'; echo EXITED \$?; sleep 30"
  show_on_fail+=("$1/stderr")
  wait_for "Posmikan" 10
}

# log_in SECONDS: f･2, set 1, until the menu is back.
log_in() {
  key F2
  wait_for "NIFTY-Serve接続" 10
  key Enter
  wait_for "東京アクセスポイント" 10
  key Enter
  wait_logged_in "$1"
  if on_screen "システムメッセージ"; then fail "a message after a good log-in"; fi
}

# The list, the download and the saving of the mail the bar is moved to
# with DOWNS presses of ↓.  $1: seconds a step of the dialogue may take.
read_and_save() {
  local wait=$1 downs=$2 title=$3 text=$4
  key Down Enter
  wait_for "受信メール一覧の表示" "$wait"
  key Enter
  wait_for "で受信するメールを選択して下さい。" "$wait"
  local n
  for ((n = 0; n < downs; n++)); do key Down; done
  wait_for "$title" 10
  key Enter
  wait_for "メール行数" "$wait"
  wait_for "$text" 10
  screen >"$work/viewer.txt"
  key Enter
  wait_for "メールを保存するファイル名を指定して下さい。" 10
  key Enter
  wait_for "保存処理が終了しました。" 10
  key Enter
  wait_for "で受信するメールを選択して下さい。" 10
  key Escape
  wait_mode "ﾒｰﾙ ｻｰﾋﾞｽ" 10
  key Escape
  wait_mode "ﾒﾆｭｰ 選択" 10
}

# log_out_and_end: "ログアウト      ", then f･5 and RET.
log_out_and_end() {
  key Up Enter
  poll "$1" grep -qsaF "NO CARRIER" "$2/LOG.FIL" || fail "no log-out on the line"
  key F5
  wait_for "プログラムを終了しますか" 10
  key Enter
  wait_for "EXITED 0" 10
}

what="built-in simulator"
make_demo_dir "$work/demo"
start "$work/demo" ""
log_in 20
key Down Enter
wait_for "受信メール一覧の表示" 10
key Enter
wait_for "受信メール数：12" 10
# Twelve mails: the first page shows 1 to 9; ↓ from the ninth row scrolls
# by one entry, so that the last page shows 4 to 12.
wait_for "ﾊﾟｿｺﾝ通信の集まり" 10
for ((n = 0; n < 11; n++)); do key Down; done
wait_for "四月になりました" 10
wait_gone "ご入会ありがとうございます" 10
[[ "$(row 6)" == *" 4 紅葉　花子"* ]] || fail "the last page does not start with mail 4: $(row 6)"
[[ "$(row 14)" == *"12 紅葉　花子"* ]] || fail "the last page does not end with mail 12: $(row 14)"
key Escape
wait_mode "ﾒｰﾙ ｻｰﾋﾞｽ" 10
key Escape
wait_mode "ﾒﾆｭｰ 選択" 10
# Now the last mail: down to it, download, view, save.
read_and_save 10 11 "四月になりました" "新年度ですね。"
grep -qF "ｴｲﾌﾟﾘﾙﾌｰﾙの冗談メールではありません（笑）。" "$work/viewer.txt" || fail "the viewer lacks the text"
check_saved "$work/demo/RECMAIL.FIL" "紅葉　花子" PMK00002 96/04/01 08:05 "四月になりました" \
  "新年度ですね。今年もよろしくお願いいたします。" "ｴｲﾌﾟﾘﾙﾌｰﾙの冗談メールではありません（笑）。"
cmp -s "$work/demo/RECMAIL.FIL" "$work/demo/RECWK.FIL" || fail "RECMAIL.FIL is not RECWK.FIL"
# The mail text went to the mail file, not to the log.
if grep -qaF "$(printf '%s' "新年度ですね" | iconv -f UTF-8 -t CP932)" "$work/demo/LOG.FIL"; then
  fail "the downloaded text is in LOG.FIL"
fi
log_out_and_end 10 "$work/demo"
echo "ok ($what)"

what="hostsim --pty --pace"
make_demo_dir "$work/pty"
mkdir -p "$work/world/mail"
cat >"$work/world/world.txt" <<'WORLD'
access 03-5471-0001 connect mnp
user PMK00001 SAKURA01 デモ　太郎
WORLD
cat >"$work/world/mail/PMK00001.txt" <<'MAIL'
Id: M0000101
From: PMK00002
Name: 紅葉　花子
Date: 96/04/05 19:30
Subject: 短いメール
Kind: text
Read: no

ゆっくり届きます。

２４００ｂｐｓ
.

Id: M0000102
From: PMK00002
Name: 紅葉　花子
Date: 96/04/06 08:00
Subject: タブ	入りの題名
Kind: text
Read: no

モデムの記録です。
NO CARRIER
以上で－ダウンロード終了－です。
before	tab
最後の行
.
MAIL
"$build/hostsim" --pty --pace --world "$work/world" >"$work/hostsim.out" 2>"$work/hostsim.err" &
track $!
show_on_fail+=("$work/hostsim.err")
poll 5 test -s "$work/hostsim.out" || true
pty="$(head -1 "$work/hostsim.out")"
[ -c "$pty" ] || fail "hostsim --pty printed no pty path (got \"$pty\")"
start "$work/pty" "--line=tty:$pty"
log_in 60
read_and_save 30 0 "短いメール" "ゆっくり届きます。"
check_saved "$work/pty/RECMAIL.FIL" "紅葉　花子" PMK00002 96/04/05 19:30 "短いメール" \
  "ゆっくり届きます。" "" "２４００ｂｐｓ"
# A mail another member may send: a TAB in its title (the identifier keeps
# its columns), a modem log's "NO CARRIER", the end text inside a line, a
# TAB in the text.  A pty has no carrier line: only the modem's own report
# after "OFF" ends the connection, and the mail's one must not.
mv "$work/pty/RECMAIL.FIL" "$work/pty/FIRST.FIL"
read_and_save 30 1 "入りの題名" "NO CARRIER"
check_saved "$work/pty/RECMAIL.FIL" "紅葉　花子" PMK00002 96/04/06 08:00 $'タブ\t入りの題名' \
  "モデムの記録です。" "NO CARRIER" "以上で－ダウンロード終了－です。" $'before\ttab' "最後の行"
log_out_and_end 30 "$work/pty"
echo "ok ($what)"
echo PASS
