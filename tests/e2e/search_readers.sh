#!/usr/bin/env bash
# posmikan search on the export's fixture mails, its output read back by
# programs nobody here wrote: Python's mailbox parses the found mails as
# an mbox (the same messages the export writes), Python's csv the TSV; and
# the exit statuses a shell script tests.
# Usage: search_readers.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init search "$@"
need_command python3

what="fixtures"
python3 "$here/mailbox_check.py" "$posmikan" "$work" --fixtures-only
cd "$work"

what="exit statuses"
"$posmikan" search --text=会議 >/dev/null || fail "a match did not give 0"
set +e
"$posmikan" search --text=ありません >/dev/null
[ $? -eq 1 ] || fail "no match did not give 1"
"$posmikan" search --since=991399 >/dev/null 2>&1
[ $? -eq 2 ] || fail "a bad date did not give 2"
set -e
[ "$("$posmikan" search --count)" = 7 ] || fail "--count of every mail is not 7"
[ "$("$posmikan" search --count --text=ヤマダ)" = 1 ] || fail "ヤマダ does not find ﾔﾏﾀﾞ"

what="mbox"
"$posmikan" search --text=会議 --format=mbox -o found.mbox
"$posmikan" export -o all.mbox RECMAIL.FIL 2>/dev/null
python3 - <<'PY' || fail "Python's mailbox did not read the found mails as the export's"
import mailbox, email.policy
found = [m for m in mailbox.mbox("found.mbox", factory=None)]
assert len(found) == 1, len(found)
msg = email.message_from_bytes(found[0].as_bytes(), policy=email.policy.default)
assert str(msg["subject"]) == "会議の件について", msg["subject"]
assert msg["from"].addresses[0].display_name == "山田　太郎"
exported = {m["message-id"]: m.as_bytes() for m in mailbox.mbox("all.mbox")}
assert found[0].as_bytes() == exported[found[0]["message-id"]], "not the export's message"
PY

what="tsv"
"$posmikan" search --format=tsv -o found.tsv
python3 - <<'PY' || fail "the TSV did not read back"
import csv
rows = list(csv.reader(open("found.tsv", encoding="utf-8"), delimiter="\t"))
assert all(len(r) == 8 for r in rows), rows
assert [r[5] for r in rows] == ["宛先いろいろ", "お返事", "年末のご挨拶", "送信済み", "会議の件について",
                               "4/13 例会のお知らせと会費の納入について",
                               "Re: 新年度の例会のお知らせと会費の納入に"], [r[5] for r in rows]
assert rows[1][:3] == ["2003-01-05", "09:00", "S"], rows[1]
assert rows[4][3:5] == ["PMK00002", "山田　太郎"] and rows[4][6:] == ["RECMAIL.FIL", "1"], rows[4]
assert rows[6][0] == "", rows[6]  # a date that cannot be read: an empty field, at the end
PY
echo "search: ok"
