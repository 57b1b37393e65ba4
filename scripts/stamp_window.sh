#!/usr/bin/env bash
# How long a delivered mail stays unstamped: the program sends one mail of
# the demo over the built-in simulator at 2400 bit/s (--line=sim,pace), in
# tmux, and the script compares the times the files were last written:
#   stored   hostsim/mail/PMK00002.txt   the simulator has taken the mail
#   stamped  SNDMAIL.FIL                 the sending stamp is on disk
#   prompt   LOG.FIL                     the service's prompt has arrived
#                                        (read before any key is pressed)
# A program killed between "stored" and "stamped" leaves a delivered mail
# unsent in its file; the stamp must come before the prompt.
# Usage: scripts/stamp_window.sh [POSMIKAN] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tests/e2e/lib.bash
source tests/e2e/lib.bash
e2e_init stampwin "${1:-build/posmikan}" build
runs=${2:-3}
need_command tmux iconv awk stat

seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

for run in $(seq "$runs"); do
  dir="$work/run$run"
  mkdir -p "$dir"
  cp "$top"/data/demo/* "$dir/"
  chmod 600 "$dir/LPARAM.FIL"
  printf '#S 1996-04-0110:00:00%29s\r\nＴＯ：PMK00002\r\nＳＵＢ：窓\r\n一行目\r\n二行目\r\n' "" |
    iconv -f UTF-8 -t CP932 >"$dir/SNDMAIL.FIL"
  target="run$run"
  tm new-session -d -s "$target" -x 100 -y 30 \
    "cd '$dir' && LANG=C.UTF-8 LC_ALL=C.UTF-8 '$posmikan' --line=sim,pace; sleep 30"
  wait_for "Posmikan" 10
  key F2
  wait_for "NIFTY-Serve接続" 10
  key Enter
  wait_for "東京アクセスポイント" 10
  key Enter
  wait_for "電子メール管理" 60
  key Down Enter
  wait_for "電子メールを送信する" 60
  key Down Enter
  wait_for "送信するメールのファイル名を指定して下さい。" 10
  key Enter
  wait_for "未送信メール" 10
  key Enter
  wait_for "ﾘﾀｰﾝ" 10
  key Enter
  wait_for "送信処理が終了しました。" 60
  stored=$(stat -c %.3Y "$dir/hostsim/mail/PMK00002.txt")
  stamped=$(stat -c %.3Y "$dir/SNDMAIL.FIL")
  prompt=$(stat -c %.3Y "$dir/LOG.FIL")
  echo "run $run: stamped $(seconds_between "$stored" "$stamped") s and prompt in" \
    "$(seconds_between "$stored" "$prompt") s after the simulator stored the mail"
  tm kill-session -t "$target"
done
