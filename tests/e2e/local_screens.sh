#!/usr/bin/env bash
# Local processing and the mail register in a real terminal (tmux), from
# the demo directory: f･3 shows the four items; item 3 opens the User-ID
# directory, where an entry is added, updated and deleted, ID.FIL holding
# what the screens showed each time; f･4 item 2 edits the register and
# saves it; f･5 from the local menu leads to the exit question.  Then, with
# --companion, the fifth item hands over to a companion script by exec: the
# terminal is given back and the script receives the shared values.
#
# usage: local_screens.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init local "$@"
need_command tmux iconv
need_front_end

dir="$work/demo"
mkdir -p "$dir"
cp "$top"/data/demo/* "$dir/"
chmod 600 "$dir/LPARAM.FIL"
show_on_fail+=("$work/stderr")

# A file of the program's (Shift-JIS) as UTF-8.
utf8() { iconv -f CP932 -t UTF-8 "$1"; }
# The text padded with blanks to a width counted as the program counts it
# (a full-width character two columns).
pad() { printf '%s%*s' "$1" $(($2 - $(printf '%s' "$1" | iconv -f UTF-8 -t CP932 | wc -c))) ''; }
expect_file() {  # file expected-utf8-text
  local got
  got=$(utf8 "$dir/$1" | tr -d '\r')
  [ "$got" = "$2" ] || fail "$1 holds \"$got\", not \"$2\""
}

start() {  # options...
  new_socket
  tm new-session -d -s "$target" -x 100 -y 30 \
    "cd '$dir' && LANG=C.UTF-8 LC_ALL=C.UTF-8 '$posmikan' $* 2>'$work/stderr'; echo EXITED \$?; sleep 30"
  wait_for "処理選択"
}

what="local menu"
start
key F3
wait_for "簡易送信メール作成"
for item in "保存受信メール検索" "ＩＤ情報管理" "統合メール検索"; do
  on_screen "$item" || fail "the local menu lacks \"$item\""
done
on_screen "受信メール印刷" && fail "the companion's item without --companion"

what="directory: add"
key Down Down Enter
wait_for "ID情報管理"
wait_for "登録ＩＤ数：  0 件"
key Home
key -l I
wait_for " User ID"
key -l PMK00002
key Enter
key -l "山田"
key Enter
key -l friend
key Enter
wait_for "登録ＩＤ数：  1 件"
expect_file ID.FIL '"PMK00002","山田","friend"'
# The entry is listed under its first letter.
for _ in $(seq 15); do key Right; done
wait_for "PMK00002 $(pad "山田" 16) friend"

what="directory: update"
key Enter
wait_for " User ID"
key Enter
key -l "鈴木"
key Enter Enter
wait_for "PMK00002 $(pad "鈴木" 16) friend"
expect_file ID.FIL "\"$(pad PMK00002 45)\",\"$(pad "鈴木" 16)\",\"$(pad friend 20)\""

what="directory: delete"
key Home
key -l D
wait_for "User-ID を削除しますか？"
key Enter
wait_for "登録ＩＤ数：  0 件"
off_screen "PMK00002" || fail "the deleted entry is still listed"
expect_file ID.FIL ""
key Escape
wait_for "簡易送信メール作成"

what="register"
key Escape
wait_for "処理選択"
key F4
wait_for "メール管理簿の設定"
key Down Enter
# The demo directory has no register yet: message 35, and the defaults.
wait_for "自動作成を行います。"
key Enter
wait_for "操作案内"
on_screen "RECMAIL.FIL" || fail "the register does not show RECMAIL.FIL"
key Down Down
key -l OLD.FIL
key Enter
key -l 1
key Enter
key -l 1
key Enter
key -l "旧い受信メール"
key Enter
wait_for "OLD.FIL              受信 検索 旧い受信メール"
key Home
key -l W
wait_for "通信環境の設定"
blank="\"$(pad "" 20)\",\" \",0,\"$(pad "" 30)\",\"\",\"\""
want="\"$(pad RECMAIL.FIL 20)\",\"R\",1,\"$(pad システム受信メールファイル 30)\",\"\",\"\"
\"$(pad SNDMAIL.FIL 20)\",\"S\",1,\"$(pad システム送信メールファイル 30)\",\"\",\"\"
\"$(pad OLD.FIL 20)\",\"R\",1,\"$(pad 旧い受信メール 30)\",\"\",\"\""
for _ in $(seq 9); do want+=$'\n'"$blank"; done
expect_file MAILDIR.FIL "$want"

what="exit from the local menu"
key F3
wait_for "簡易送信メール作成"
key F5
wait_for "プログラムを終了しますか"
key Enter
wait_for "EXITED 0"
tm kill-server

what="companion"
cat >"$work/companion.sh" <<'SCRIPT'
#!/bin/sh
{
  env | grep '^POSMIKAN_' | sort
  echo "log-open=$(ls -l /proc/$$/fd | grep -c 'LOG.FIL')"
  stty -a | tr ' ;' '\n\n' | grep -E '^-?icanon$'
} >received.txt
echo "COMPANION RAN"
SCRIPT
chmod 755 "$work/companion.sh"
start "--companion=$work/companion.sh"
key F3
wait_for "受信メール印刷"
key Up Enter
wait_for "COMPANION RAN"
wait_for "EXITED 0"
expect_screen_given_back
r=$(cat "$dir/received.txt")
for want in "POSMIKAN_COMPANION=$work/companion.sh" POSMIKAN_COMPANION_FLAG=1 POSMIKAN_MODE_CODE=3000 \
  POSMIKAN_ALT_PALETTE=0 POSMIKAN_LINE=sim POSMIKAN_LINE_STATE=0 "POSMIKAN_PROGRAM=$posmikan" \
  log-open=0 icanon; do
  grep -qxF "$want" <<<"$r" || fail "the companion did not receive $want: $r"
done
tm kill-server

what="missing companion"
start "--companion=$work/no-such-companion"
key F3
wait_for "受信メール印刷"
key Up Enter
# ESC then leaves the local menu for the selection: had a message come for
# the missing companion, the ESC would only have closed it.
key Escape
poll 10 in_mode "処理選択" || fail "not back at the selection after the missing companion (a message?): $(row 3)"
off_screen "システムメッセージ" || fail "a message for a missing companion"
key F3
wait_for "簡易送信メール作成"
off_screen "受信メール印刷" || fail "the companion's item came back after the flag was cleared"
key F5
wait_for "プログラムを終了しますか"
key Enter
wait_for "EXITED 0"
[ ! -s "$work/stderr" ] || fail "unexpected output on stderr: $(cat "$work/stderr")"
echo "PASS"
