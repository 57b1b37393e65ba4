#!/usr/bin/env bash
# Printing from the real screens in a terminal (tmux), the printer a PDF file
# (--printer=pdf:...): the received-mail browser's "印刷(P)" prints the list
# of mail_files/RECMAIL.FIL, the viewer's "印刷(P)" the mail shown.  Each
# printout is a PDF of its own whose text (pdftotext) is the printout's
# lines in order, and TMP.FIL holds exactly the last printout.
#
# usage: printing.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init printing "$@"
need_command tmux
need_command python3
need_command pdftotext
need_front_end
[ -e "$build/posmikan-print.so" ] || skip "this build has no printing module (Pango or cairo missing)"
[ -e "$here/mail_files/RECMAIL.FIL" ] || skip "no received-mail fixture"

cp "$top"/data/demo/* "$work/"
cp "$here"/mail_files/* "$work/"
chmod 600 "$work/LPARAM.FIL"
write_runner
show_on_fail+=("$work/TMP.FIL")

tm new-session -d -s "$target" -x 100 -y 32 \
  "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 POSMIKAN_PRINTER=pdf:print-%Y%m%d-%H%M%S.pdf bash $work/run.sh"
wait_for "処理選択"

# The PDF files printed so far, oldest first.
printouts() { (cd "$work" && ls -1tr print-*.pdf 2>/dev/null) || true; }
count() { printouts | wc -l; }
at_least() { [ "$(count)" -ge "$1" ]; }
# Compares a PDF's text with the lines of TMP.FIL (Shift-JIS, CR LF): the
# same lines in the same order, runs of blanks counted as one.
check_printout() {
  python3 - "$work/$1" "$work/TMP.FIL" <<'EOF'
import re, subprocess, sys
pdf, tmp = sys.argv[1], sys.argv[2]
def tidy(lines):
    lines = [re.sub(" +", " ", l.replace("\f", "")).strip() for l in lines]
    while lines and not lines[-1]:
        lines.pop()
    return lines
text = subprocess.run(["pdftotext", "-layout", "-enc", "UTF-8", pdf, "-"], capture_output=True, check=True).stdout
printed = tidy(text.decode("utf-8").split("\n"))
# The printer's lines: up to each CR, an LF after it skipped.
wanted = tidy(open(tmp, "rb").read().decode("cp932").replace("\r\n", "\r").split("\r"))
if printed != wanted:
    sys.exit("the PDF says\n  %s\nTMP.FIL says\n  %s" % ("\n  ".join(printed), "\n  ".join(wanted)))
EOF
}

echo "f･3, item 2, RET: the list of RECMAIL.FIL"
key F3
wait_for "保存受信メール検索"
key Down Enter
wait_for "参照するファイル名を指定して下さい。"
key Enter
wait_for "メール数 :   2 通"

echo "印刷(P) on the list: a PDF of the heading, the titles and the mails, newest first"
key Home
key -l P
poll 10 at_least 1 || fail "no PDF was printed"
wait_for "キーでメールを選択して下さい。"
list_pdf=$(printouts | tail -1)
check_printout "$list_pdf" || fail "the list's PDF is not TMP.FIL"
python3 - "$work/TMP.FIL" "$(date +%F)" <<'EOF' || fail "TMP.FIL is not the list"
import sys
lines = open(sys.argv[1], "rb").read().decode("cp932").split("\r\n")
assert lines[-1] == "" and len(lines) == 7, lines
assert lines[0] == "  メールファイル名 :  RECMAIL.FIL" + " " * 10 + "日付 :  " + sys.argv[2], lines[0]
assert lines[1] == lines[3] == "-" * 75
assert lines[2] == "  User-ID  発信者名" + " " * 10 + "日  付    タイトル", lines[2]
assert lines[4].startswith(" PMK00003  鈴木花子") and "資料送付のお知らせ" in lines[4], lines[4]
assert lines[5].startswith(" PMK00002  山田太郎") and "会議の件" in lines[5], lines[5]
EOF

echo "RET, then 印刷(P) in the viewer: a PDF of the mail's lines"
key Enter
wait_for "ご依頼の資料をお送りします。"
key Home
key -l P
poll 10 at_least 2 || fail "no second PDF was printed"
wait_for "ご依頼の資料をお送りします。"
mail_pdf=$(printouts | tail -1)
[ "$mail_pdf" != "$list_pdf" ] || fail "the second printout replaced the first"
check_printout "$mail_pdf" || fail "the mail's PDF is not TMP.FIL"
python3 - "$work/TMP.FIL" "$work/RECMAIL.FIL" <<'EOF' || fail "TMP.FIL is not the mail as the viewer holds it"
import sys
tmp = open(sys.argv[1], "rb").read()
mail = open(sys.argv[2], "rb").read().split(b"\x03")[1]
# The viewer's lines keep the CR of each line end, not the LF.
assert tmp == mail.replace(b"\n", b""), (tmp, mail)
EOF
wait_gone "■■■　印刷処理中　■■■" 10

echo "ESC, ESC, f･5, RET: the end"
key Escape
wait_for "発信者氏名"
key Escape
wait_for "保存受信メール検索"
key F5
wait_for "プログラムを終了しますか"
key Enter
wait_for "posmikan exited"
[ "$(cat "$work/status")" = "posmikan exited 0" ] || fail "$(cat "$work/status")"
[ ! -s "$work/stderr" ] || fail "unexpected output on stderr"
echo "PASS ($list_pdf, $mail_pdf)"
