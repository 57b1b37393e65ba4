#!/usr/bin/env bash
# Terminal mode's scrollback in an 80 x 24 tmux pane on the built-in host
# simulator: a log-in typed by hand and the host's long mail list, paged back
# with Shift+PgUp and Alt+PgUp and forward with Shift+PgDn; row 19 says how
# far back; a line typed while looking back brings the live area back and
# reaches the host once; f･3 leaves from the view that is back, and the next
# visit starts live with the last one's rows still to look back at.
# Usage: terminal_scrollback.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init scrollback "$@"
need_command tmux
need_front_end
export LC_ALL=C.UTF-8 LANG=C.UTF-8

mkdir -p "$work/run"
cp "$top"/data/demo/* "$work/run/"
chmod 600 "$work/run/LPARAM.FIL"
show_on_fail+=("$work/run/LOG.FIL")
tm new-session -d -s "$target" -x 80 -y 24 \
  "cd '$work/run' && '$posmikan' --line=sim; echo EXITED \$?; sleep 30"
tm set-option -g status off >/dev/null
wait_for "Posmikan (1.50)"
wait_for "HELP"
expect_at 22 17 "Shift/Alt+PgUp/PgDn=scrollback"

what="log-in typed in terminal mode"
key F1
wait_for "ﾀｰﾐﾅﾙ ﾓｰﾄﾞ"
sleep 0.3
type_line() {
  key -l "$1"
  key Enter
}
type_line "ATDT0354710001"
wait_for "CONNECT" 10
type_line " P"
wait_for "HOST NAME" 10
type_line "C NIF"
wait_for "Connection-ID" 10
type_line "SVC"
wait_for "User-ID" 10
type_line "PMK00001"
wait_for "Password" 10
type_line "SAKURA01"
wait_for "ＴＯＰ ＞" 10
type_line "GO MAIL"
wait_for "ＭＡＩＬ ＞" 10
type_line "LIST"
wait_for "M0000012" 10
wait_for "ＭＡＩＬ ＞" 10
sleep 0.5
if on_screen "過去の表示"; then fail "row 19 speaks of the scrollback in the live view"; fi

what="paging back"
key S-PPage
wait_for "過去の表示"
row 19 | grep -q "過去の表示 15行前" || fail "row 19 after one page: $(row 19)"
wait_for "あなた宛メールの受信数は 12 通です。"
if off_screen "ＭＡＩＬ ＞LIST"; then fail "a page back does not show the line typed before the list"; fi
# Alt+PgUp is the second key for the same, for terminals that keep
# Shift+PgUp for themselves; far enough back, the log-in shows.
for _ in 1 2 3 4 5 6; do key M-PPage; done
wait_for "CONNECT"
wait_for "ATDT0354710001"
key S-NPage
wait_gone "ATDT0354710001"
back=$(row 19 | sed -n 's/.*過去の表示 \([0-9]*\)行前.*/\1/p')
[ -n "$back" ] && [ "$back" -gt 15 ] || fail "row 19 after paging forward: $(row 19)"

what="typing while looking back"
log_before=$(wc -c <"$work/run/LOG.FIL")
type_line "TOP"
wait_gone "過去の表示"
wait_for "ＴＯＰ ＞" 10
sleep 0.3
poll 10 grep -qaF "ＭＡＩＬ ＞TOP" <(iconv -f CP932 -t UTF-8 "$work/run/LOG.FIL") ||
  fail "the host's echo of TOP is not in LOG.FIL"
[ "$(wc -c <"$work/run/LOG.FIL")" -gt "$log_before" ] || fail "nothing logged after TOP"
# The host echoed TOP once: the line was sent once, the paging keys never.
n=$(iconv -f CP932 -t UTF-8 "$work/run/LOG.FIL" | grep -c "ＭＡＩＬ ＞TOP")
[ "$n" -eq 1 ] || fail "the host saw TOP $n times"
if iconv -f CP932 -t UTF-8 "$work/run/LOG.FIL" | grep -q "コマンドが違います"; then
  fail "something else than the typed lines reached the host"
fi

what="leaving from the view that is back, and the next visit"
key S-PPage
wait_for "過去の表示"
key F3
wait_for "ﾛｰｶﾙ 処理"
wait_gone "過去の表示"
key Escape
key F1
wait_for "ﾀｰﾐﾅﾙ ﾓｰﾄﾞ"
sleep 0.3
if on_screen "ＴＯＰ ＞"; then fail "the next visit does not start with a cleared area"; fi
key S-PPage
wait_for "ＴＯＰ ＞"
wait_for "過去の表示"
key F5
wait_for "終了しますか" 10
key Enter
wait_for "EXITED 0" 10
