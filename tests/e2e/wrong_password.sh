#!/usr/bin/env bash
# The wrong password of set 3 in the demo directory, in tmux, on build/hostsim
# over a real pty: f･2, "NIFTY-Serve接続 ", set 3; the host's "Password ERROR"
# ends the log-in with message 17 after its 20-second wait, the line is hung
# up (a log-out then says the line is down, message 15), and the password
# is written nowhere but LPARAM.FIL.  Apart from connect_demo.sh, so that
# ctest runs the two side by side.
# Usage: wrong_password.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init wrongpw "$@"
need_command tmux
need_front_end

dir="$work/demo"
mkdir -p "$dir"
cp "$top"/data/demo/* "$dir/"
chmod 600 "$dir/LPARAM.FIL"
show_on_fail+=("$dir/LOG.FIL" "$work/hostsim.err")

"$build/hostsim" --pty --world "$work/world" >"$work/hostsim.out" 2>"$work/hostsim.err" &
track $!
poll 5 test -s "$work/hostsim.out" || true
pty="$(head -1 "$work/hostsim.out")"
[ -c "$pty" ] || fail "hostsim --pty printed no pty path (got \"$pty\")"

tm new-session -d -s "$target" -x 100 -y 30 \
  "cd '$dir' && LANG=C.UTF-8 LC_ALL=C.UTF-8 '$posmikan' --line=tty:$pty; echo EXITED \$?; sleep 30"
wait_for "Posmikan" 10
key F2
wait_for "NIFTY-Serve接続" 10
key Enter
wait_for "東京（誤パスワード）" 10
key Down Down Enter
wait_for "パスワードが誤っています。" 30
grep -qaF "Password ERROR" "$dir/LOG.FIL" || fail "the host's answer is not in LOG.FIL"
key Enter
wait_gone "パスワードが誤っています。" 10
wait_mode "ﾒﾆｭｰ 選択" 10
key Up Enter
wait_for "ＮＩＦＴＹと接続されていません。" 10
key Enter
wait_gone "ＮＩＦＴＹと接続されていません。" 10
key F5
wait_for "プログラムを終了しますか" 10
key Enter
wait_for "EXITED 0" 10
# Nothing of ours wrote the password anywhere but LPARAM.FIL.
# (hostsim/ is the far side: the simulated host keeps its members there.)
if grep -rqaE "WRONG999" --exclude=LPARAM.FIL --exclude-dir=hostsim "$dir"; then
  fail "the password outside LPARAM.FIL: $(grep -rlaE "WRONG999" --exclude=LPARAM.FIL --exclude-dir=hostsim "$dir")"
fi
grep -rqaE "WRONG999" "$work/hostsim.out" "$work/hostsim.err" && fail "hostsim reported the password"
cmp -s "$dir/LPARAM.FIL" "$top/data/demo/LPARAM.FIL" || fail "LPARAM.FIL changed"
echo PASS
