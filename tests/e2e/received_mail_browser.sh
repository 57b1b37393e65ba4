#!/usr/bin/env bash
# The received-mail browser in a real terminal (tmux), from the demo
# directory: two mails of the built-in host simulator downloaded and saved
# into RECMAIL.FIL (the newest one first, so that the list's order is not
# the file's), then f･3, item 2, RET on the default file lists both,
# newest first; RET shows the newest in the viewer; "複写(C)" copies it to
# OLDMAIL.FIL, a second registered file picked with HELP, byte for byte;
# "削除(D)" marks it deleted and the list shrinks by one.
#
# usage: received_mail_browser.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init browser "$@"
need_command tmux
need_command python3
need_front_end

cp "$top"/data/demo/* "$work/"
# The register with OLDMAIL.FIL beside the two system files, and that file.
cp "$here"/mail_files/MAILDIR.FIL "$here"/mail_files/OLDMAIL.FIL "$work/"
chmod 600 "$work/LPARAM.FIL"
write_runner

tm new-session -d -s "$target" -x 100 -y 32 "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 bash $work/run.sh"
wait_for "Posmikan (1.50)"
wait_for "処理選択"

# The line of the screen that holds a text (1-based), or 0.
line_of() { screen | grep -nF "$1" | head -1 | cut -d: -f1 || echo 0; }

# download_and_save DOWNS TITLE: from the connection menu, "電子メール管理",
# the mail list, ↓ DOWNS times, the download, the viewer, saving into the
# default file, and back to the connection menu.
download_and_save() {
  key Down Enter
  wait_for "受信メール一覧の表示"
  key Enter
  wait_for "で受信するメールを選択して下さい。"
  local n
  for ((n = 0; n < $1; n++)); do key Down; done
  wait_for "$2"
  key Enter
  wait_for "メール行数"
  key Enter
  wait_for "メールを保存するファイル名を指定して下さい。"
  key Enter
  wait_for "保存処理が終了しました。"
  key Enter
  wait_for "で受信するメールを選択して下さい。"
  key Escape
  wait_mode "ﾒｰﾙ ｻｰﾋﾞｽ"
  key Escape
  wait_mode "ﾒﾆｭｰ 選択"
}

echo "f･2, set 1: two mails downloaded and saved, the newer first; log-out"
key F2
wait_for "NIFTY-Serve接続"
key Enter
wait_for "東京アクセスポイント"
key Enter
wait_logged_in 20
download_and_save 11 "四月になりました"
download_and_save 2 "ﾊﾟｿｺﾝ通信の集まり"
key Up Enter
poll 10 grep -qsaF "NO CARRIER" "$work/LOG.FIL" || fail "no log-out on the line"
key Escape
wait_mode "処理選択"
python3 - "$work" <<'EOF' || fail "RECMAIL.FIL does not hold the two mails"
import sys
mails = open(sys.argv[1] + "/RECMAIL.FIL", "rb").read().split(b"\x03")
assert len(mails) == 2 and b"96/04/01" in mails[0] and b"96/03/20" in mails[1], mails
EOF

echo "f･3, item 2, RET on the default file: both mails, newest first"
key F3
wait_for "保存受信メール検索"
key Down Enter
wait_for "参照するファイル名を指定して下さい。"
key Enter
wait_for "発信者氏名"
wait_for "メール数 :   2 通"
newer=$(line_of "四月になりました")
older=$(line_of "ﾊﾟｿｺﾝ通信の集まり")
if [ "$newer" -eq 0 ] || [ "$older" -le "$newer" ]; then fail "not newest first (rows $newer and $older)"; fi
on_screen "紅葉　花子       PMK00002 96/04/01 四月になりました" || fail "the newest mail's row"
on_screen "ファイル名 : RECMAIL.FIL" || fail "the file name in the header"

echo "RET: the newest mail in the viewer, ESC back to the list"
key Enter
wait_for "メール行数 :"
wait_for "新年度ですね。"
key Escape
wait_for "発信者氏名"

echo "複写(C): the mail copied to the second registered file, picked with HELP"
key Home
key -l C
wait_for "メールを複写するファイル名を指定して下さい。"
key End
wait_for "古い受信メール"
key Down Enter
wait_gone "古い受信メール"
wait_for "OLDMAIL.FIL"
key Enter
wait_gone "メールを複写するファイル名を指定して下さい。"
wait_for "キーでメールを選択して下さい。"
python3 - "$work" "$here/mail_files" <<'EOF' || fail "OLDMAIL.FIL does not hold the copy byte for byte"
import sys
work, fixtures = sys.argv[1], sys.argv[2]
newest = open(work + "/RECMAIL.FIL", "rb").read().split(b"\x03")[0]
before = open(fixtures + "/OLDMAIL.FIL", "rb").read()
after = open(work + "/OLDMAIL.FIL", "rb").read()
assert after == before + b"\x03" + newest, after
EOF

echo "削除(D): the question, RET deletes, the list shrinks by one"
key Home
key -l D
wait_for "メールを削除しますか？"
key Enter
wait_for "メール数 :   1 通"
off_screen "四月になりました" || fail "the deleted mail is still listed"
on_screen "ﾊﾟｿｺﾝ通信の集まり" || fail "the other mail is gone"
python3 - "$work" <<'EOF' || fail "the newest mail is not marked deleted in RECMAIL.FIL"
import sys
mails = open(sys.argv[1] + "/RECMAIL.FIL", "rb").read().split(b"\x03")
assert mails[0].startswith(b"#D ") and not mails[1].startswith(b"#D "), mails
EOF

echo "ESC: back to the local menu; f･5 and RET end the program"
key Escape
wait_for "保存受信メール検索"
key F5
wait_for "プログラムを終了しますか"
key Enter
wait_for "posmikan exited"
[ "$(cat "$work/status")" = "posmikan exited 0" ] || fail "$(cat "$work/status")"
[ ! -s "$work/stderr" ] || fail "unexpected output on stderr"
echo "PASS"
