#!/usr/bin/env bash
# Regenerates the pictures of the main screens in docs/ with the program
# itself: each one a headless run that plays a key script (--keys) and writes
# the screen it ends on (--screenshot).  Usage: scripts/screenshots.sh [posmikan]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(realpath "${1:-$top/build/posmikan}")"
docs="$top/docs"
mkdir -p "$docs"

# A scratch working directory with the template condition sets, so that the
# run neither needs nor touches the user's files.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The demo directory's files: condition sets and command lists for the
# built-in host simulator, which the connection screens talk to.
cp "$top"/data/demo/* "$work/"
chmod 600 "$work/LPARAM.FIL"
cd "$work"

shot() {
  local name="$1"
  shift
  "$bin" --screenshot="$docs/$name.png" "$@"
  echo "docs/$name.png"
}

shot mode-selection
shot message-99 --keys="F5"
shot settings-menu --keys="F4"
shot condition-sets --keys="F4 RET"
shot help --keys="HELP"
shot menu-mode --keys="F2"
shot terminal-mode --keys="F1"
shot mode-selection-b /B
shot connect-sets --keys="F2 RET"
shot connect-busy --keys="F2 RET DW RET"
shot terminal-online --keys="F2 RET RET F1 RET"
# Terminal mode's scrollback: the mail list typed for in terminal mode, a
# page back.  The blanks typed after LIST (sent, and shown as nothing) give
# the host the moment it takes to answer before the page key.
shot terminal-scrollback --keys="F2 RET RET F1 'GO MAIL' RET 'LIST' RET '      ' SHIFT+PGUP"
# Reading mail: the list of the demo mailbox, a downloaded mail in the
# viewer, and the question for the mail file.
shot mail-list --keys="F2 RET RET DW RET RET"
shot mail-viewer --keys="F2 RET RET DW RET RET RET"
shot mail-save --keys="F2 RET RET DW RET RET RET RET"

# Local processing, the User-ID directory and the mail register, in a
# directory of their own with a few entries in ID.FIL and MAILDIR.FIL.
mkdir "$work/local"
cp "$top"/data/demo/* "$work/local/"
cd "$work/local"
iconv -f UTF-8 -t CP932 <<'FILE' | sed 's/$/\r/' >ID.FIL
"AAB01234","青木　一郎","大学の同期"
"ABC12345","秋山","ＰＣ－９８仲間"
"AKE00771","あけみ","パソ通の先輩"
"PMK00001","デモ利用者","自分"
FILE
iconv -f UTF-8 -t CP932 <<'FILE' | sed 's/$/\r/' >MAILDIR.FIL
"RECMAIL.FIL","R",1,"システム受信メールファイル","",""
"SNDMAIL.FIL","S",1,"システム送信メールファイル","",""
"OLDMAIL.FIL","R",0,"去年の受信メール","",""
"FORUM.FIL","R",1,"フォーラム関係","",""
FILE
shot local-menu --keys="F3"
shot id-directory --keys="F3 DW DW RET DW"
shot id-entry --keys="F3 DW DW RET HOME 'I' 'AKI05678' RET '秋田' RET"
shot mail-register --keys="F4 DW RET DW DW DW DW"

# The received-mail browser, in a directory of its own holding two saved
# mails and a second registered received-mail file.
mkdir "$work/browser"
cp "$top"/data/demo/* "$top"/tests/e2e/mail_files/* "$work/browser/"
chmod 600 "$work/browser/LPARAM.FIL"
cd "$work/browser"
shot received-mail-question --keys="F3 DW RET"
shot received-mail-list --keys="F3 DW RET RET"
shot received-mail-viewer --keys="F3 DW RET RET RET"
shot received-mail-order --keys="F3 DW RET RET HOME 'S'"
shot received-mail-delete --keys="F3 DW RET RET HOME 'D'"
shot reply-editor --keys="F3 DW RET RET RET HOME 'R' RET"

# The integrated search, in a directory of its own with the three registered
# files of the end-to-end test: received and send mail searched, one not.
mkdir "$work/search"
cp "$top"/data/demo/* "$top"/tests/e2e/search_files/* "$work/search/"
cd "$work/search"
shot search-results --keys="F3 DW DW DW RET 'PMK00002' RET RET RET RET"

# Writing a mail offline and the confirmation before sending it, each in a
# directory of its own from the demo files (no SNDMAIL.FIL yet).
send_keys="F3 RET RET 'PMK00002' RET 'ごあいさつ' RET 'はじめまして。紅葉さんのメールを拝見しました。' RET 'これからよろしくお願いします。'"
mkdir "$work/send-editor" "$work/send-confirm"
cp "$top"/data/demo/* "$work/send-editor/"
cp "$top"/data/demo/* "$work/send-confirm/"
cd "$work/send-editor"
shot send-editor --keys="$send_keys RET"
cd "$work/send-confirm"
shot send-confirm --keys="$send_keys HOME 'S' ESC F2 RET RET DW RET DW RET RET RET"
