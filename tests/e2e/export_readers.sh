#!/usr/bin/env bash
# Exported mail read by programs nobody here wrote: Python's mailbox and
# email packages parse the mbox and the Maildir (UTF-8 and ISO-2022-JP) and
# find no defect in any header, notmuch and mu (both on GMime) index the
# Maildirs and show every subject and name whole, and neomutt opens the
# mbox in tmux and lists the Japanese subjects.
# Usage: export_readers.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init export "$@"
need_command python3 tmux neomutt notmuch mu

what="python mailbox"
python3 "$here/mailbox_check.py" "$posmikan" "$work" || fail "Python's mailbox could not read the export back"

what="notmuch and mu"
python3 "$here/gmime_readers.py" "$work" || fail "notmuch or mu showed a subject or name cut or wrong"

what="neomutt"
mkdir -p "$work/Mail"
cat >"$work/muttrc" <<RC
set folder=$work/Mail
set mbox_type=mbox
set sort=date
set index_format="%4C %-10.10d %-20.20n %s"
set date_format="%y-%m-%d"
set charset=utf-8
set spoolfile=""
set record=""
set postponed=""
RC
tm new-session -d -s "$target" -x 100 -y 20 \
  "cd '$work' && HOME='$work' LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color neomutt -n -F '$work/muttrc' -R -f '$work/out-utf-8.mbox'"
wait_for "会議の件について" 15
wait_for "年末のご挨拶"
wait_for "山田"
wait_for "お返事"
wait_for "Re: 新年度の例会のお知らせと会費の納入に"
wait_for "4/13 例会のお知らせと会費の納入について"
key q
echo "export: ok"
