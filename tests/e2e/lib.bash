# Helpers for the end-to-end scripts in this folder; each script sources it:
#
#   source "$(dirname "$0")/lib.bash"
#   e2e_init NAME "$@"          # NAME: a short word for the work dir and socket
#
# The model: a script drives the real program inside tmux and reads the
# screen back as text.  e2e_init makes a scratch directory ($work) and a tmux
# socket of the script's own ($sock: `tmux -L <unique> -f /dev/null`, so no
# user configuration or other test's server is touched), and installs a trap
# that on every way out (the end, a failed check, a signal) kills each tmux
# server the script started, stops the background processes it handed to
# `track` and removes $work.  Every wait polls at most a given number of
# seconds and then fails; nothing waits for ever.  A failure prints the
# screen and the files listed in $show_on_fail (the program's stderr, bytes
# received...) and exits 1; a missing tool or front end skips with exit 77.
#
# The tmux helpers work on the session $target (default "e2e") of the
# server on $sock; a script that uses several sessions or servers sets
# these two before the calls.

# shellcheck disable=SC2034  # the variables below are read by the scripts
# Set by e2e_init: the program (an absolute path), the build directory,
# the top of the source tree, this folder and the scratch directory.
posmikan=""
build=""
top=""
here=""
work=""
# The tmux server and session the helpers talk to.
sock=""
target=e2e
# The part of the script running, named in a failure message.
what=""
# Files shown (their last lines) when a check fails.
show_on_fail=()
# How often the waits look, in seconds.
poll_interval=0.05

e2e_socks=()
e2e_pids=()
e2e_name=""

# e2e_init NAME POSMIKAN [BUILD_DIR]
e2e_init() {
  e2e_name=$1
  posmikan=$(realpath "$2")
  build=$(realpath "${3:-.}")
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  top="$(cd "$here/../.." && pwd)"
  work=$(mktemp -d "${TMPDIR:-/tmp}/pmk-e2e-$e2e_name.XXXXXX")
  trap e2e_cleanup EXIT
  # A signal ends the script through exit, so that the EXIT trap runs.
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  new_socket
}

# Kills every tmux server and tracked process of this script, then removes
# $work.  Runs from the EXIT trap; never fails.
e2e_cleanup() {
  local s p
  # tmux leaves the socket file behind when its server is killed.
  for s in "${e2e_socks[@]}"; do
    tmux -L "$s" kill-server 2>/dev/null || true
    [ -S "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$s" ] && rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$s"
  done
  for p in "${e2e_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${e2e_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  [ -n "$work" ] && rm -rf "$work"
  return 0
}

# Makes $sock the name of a fresh private tmux socket, killed at the end.
new_socket() {
  sock="pmk-e2e-$e2e_name-$$-$RANDOM-${#e2e_socks[@]}"
  e2e_socks+=("$sock")
}

# track PID: a background process to stop at the end.
track() { e2e_pids+=("$1"); }
# stop PID: stops a tracked process now and waits for it.
stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  untrack "$1"
}
# untrack PID: a tracked process that has ended (after a wait for it), so
# that the end does not signal its number again.
untrack() {
  local p rest=()
  for p in "${e2e_pids[@]}"; do [ "$p" = "$1" ] || rest+=("$p"); done
  e2e_pids=("${rest[@]}")
}

skip() {
  echo "skipped: $*"
  exit 77
}
need_command() {
  local c
  for c in "$@"; do command -v "$c" >/dev/null || skip "$c is not installed"; done
}
# Skips when this build of posmikan has no terminal front end yet.
need_front_end() {
  if "$posmikan" --version 2>&1 | grep -q "not built yet"; then
    skip "this posmikan has no terminal front end yet"
  fi
}

# fail MESSAGE: prints it, the screen and the files of $show_on_fail; exits 1.
fail() {
  local f
  echo "FAIL${what:+ ($what)}: $*" >&2
  if tm has-session -t "$target" 2>/dev/null; then
    echo "---- screen ($target) ----" >&2
    screen >&2 2>/dev/null || true
  fi
  for f in "${show_on_fail[@]}"; do
    if [ -e "$f" ]; then
      echo "---- $(basename "$f") ----" >&2
      cat -v "$f" | tail -40 >&2 || true
    fi
  done
  exit 1
}

# poll SECONDS COMMAND...: runs COMMAND until it succeeds (0) or SECONDS
# have passed (1).
poll() {
  local deadline=$((${EPOCHREALTIME//[!0-9]/} + $1 * 1000000))
  shift
  while :; do
    "$@" && return 0
    ((${EPOCHREALTIME//[!0-9]/} < deadline)) || return 1
    sleep "$poll_interval"
  done
}

# The tmux command on this script's socket, without any configuration file.
tm() { tmux -u -L "$sock" -f /dev/null "$@"; }
key() { tm send-keys -t "$target" "$@"; }
screen() { tm capture-pane -p -t "$target"; }
row() { screen | sed -n "$1p"; }
# (No pipe into grep -q: under pipefail its early exit could fail the pipe.)
on_screen() { [[ "$(screen 2>/dev/null)" == *"$1"* ]]; }
off_screen() { ! on_screen "$1"; }
# The value of a tmux format for the session, e.g. '#{alternate_on}'.
pane_format() { tm display-message -p -t "$target" "$1"; }

# wait_for TEXT [SECONDS]: until the screen shows TEXT (default 10 s).
wait_for() { poll "${2:-10}" on_screen "$1" || fail "the screen never showed \"$1\""; }
# wait_gone TEXT [SECONDS]: until TEXT is no longer on the screen.
wait_gone() { poll "${2:-10}" off_screen "$1" || fail "\"$1\" stayed on the screen"; }
# wait_file PATH [SECONDS]: until PATH exists and is not empty.
wait_file() { poll "${2:-10}" test -s "$1" || fail "no $1"; }

# The mode box at the start of row 3 names the screen the program is in
# ("ﾒﾆｭｰ 選択", "接続処理", "ﾒｰﾙ ｻｰﾋﾞｽ", "メール一覧", "ﾀｰﾐﾅﾙ ﾓｰﾄﾞ"...).  It
# changes when a key has been handled, so a wait for it proves the key
# before it was taken; row 2's key bar names some of the same words, so a
# wait for the word anywhere on the screen would be met at once.
in_mode() { [[ "$(row 3 2>/dev/null)" == " $1"* ]]; }
# wait_mode NAME [SECONDS]: until the mode box shows NAME.
wait_mode() { poll "${2:-10}" in_mode "$1" || fail "the mode box never showed \"$1\" (row 3: \"$(row 3)\")"; }

# After a log-in: the connection is up and the menu is back, the steady
# end of the dialling and the log-in.  The mode box stays "接続処理" (a
# failed log-in goes back to "ﾒﾆｭｰ 選択"), the menu is shown, and neither the
# condition-set list, nor "接続処理中", nor the connection diagram (its
# "FENICS") is left.  The diagram's own texts ("アクセス可") stand only a
# moment and are checked on virtual time by the unit tests.
logged_in() {
  local s
  s=$(screen 2>/dev/null) || return 1
  [[ "$(sed -n 3p <<<"$s")" == " 接続処理"* && "$s" == *"ターミナルモード"* && "$s" != *"FENICS"* &&
    "$s" != *"接続処理中"* && "$s" != *"ｱｸｾｽﾎﾟｲﾝﾄ名称"* ]]
}
# wait_logged_in [SECONDS]: until logged_in (default 20 s).
wait_logged_in() { poll "${1:-20}" logged_in || fail "the menu never came back with the connection up (接続処理)"; }

# The terminal column (1-based) where TEXT starts on ROW, counting
# full-width characters as two columns as the terminal shows them.
column_of() {  # row text
  local line prefix
  line=$(row "$1")
  [[ "$line" == *"$2"* ]] || fail "row $1 does not hold \"$2\": \"$line\""
  prefix=${line%%"$2"*}
  echo $(($(printf '%s' "$prefix" | LC_ALL=C.UTF-8 wc -L) + 1))
}
expect_at() {  # row column text
  local got
  got=$(column_of "$1" "$3") || exit 1
  [ "$got" -eq "$2" ] || fail "\"$3\" is at row $1 column $got, not $2"
}

# The process id of the program run by the pane's shell.
program_pid() {
  local shell_pid
  shell_pid=$(tm list-panes -t "$target" -F '#{pane_pid}')
  pgrep -P "$shell_pid" -f posmikan | head -1 || true
}

# A pane command part that prints the terminal's icanon and echo modes on
# one line; modes_restored checks such a line.
show_modes="stty -a | tr ' ;' '\n\n' | grep -E '^-?(icanon|echo)\$' | tr '\n' ' '; echo"
modes_restored() {
  [[ "$1" == *"icanon"* && "$1" != *"-icanon"* && "$1" != *"-echo "* ]]
}
# The program has left the alternate screen and shown the cursor again.
expect_screen_given_back() {
  [ "$(pane_format '#{alternate_on}')" = 0 ] || fail "the terminal was left on the alternate screen"
  [ "$(pane_format '#{cursor_flag}')" = 1 ] || fail "the cursor was left hidden"
}

# Writes $work/run.sh, for a pane: in $work it runs posmikan with its stderr
# to $work/stderr, keeps the terminal modes before and after (stty-before,
# stty-after) and "posmikan exited STATUS" in $work/status; then it prints
# "posmikan exited" and stays, so that the screen can still be read.
write_runner() {
  cat >"$work/run.sh" <<RUN
cd "$work"
stty -a >stty-before
"$posmikan" 2>stderr
echo "posmikan exited \$?" >status
stty -a >stty-after
echo "posmikan exited"
exec sleep 120
RUN
  show_on_fail+=("$work/stderr")
}
# After run.sh: the terminal modes are as they were before the program.
expect_modes_unchanged() {
  cmp -s "$work/stty-before" "$work/stty-after" ||
    fail "terminal modes differ after the end: $(diff "$work/stty-before" "$work/stty-after")"
}

# ---- Terminal mode over a line (terminal_pty.sh, terminal_telnet.sh) ----
#
#   run_terminal_test KIND        KIND: pty or telnet
#
# Posmikan in tmux in terminal mode, with line_peer.py holding the far end
# of the line: what is typed reaches the line byte for byte, what comes shows
# as text (escape sequences not obeyed) and lands in LOG.FIL unchanged.
run_terminal_test() {
  local kind=$1 where line peer_pid
  what=$kind
  mkdir -p "$work/peer" "$work/run"
  python3 "$here/line_peer.py" "$kind" "$work/peer" &
  peer_pid=$!
  track "$peer_pid"
  wait_file "$work/peer/where"
  where="$(cat "$work/peer/where")"
  if [ "$kind" = pty ]; then line="tty:$where"; else line="telnet:127.0.0.1:$where"; fi

  # What the test types: ASCII, a CR, a full-width character (two Shift-JIS
  # bytes), Ctrl+J (LF) and Ctrl+@ (NUL).
  printf 'hello\r\x82\xa0\n\0' >"$work/peer/expect.tmp"
  mv "$work/peer/expect.tmp" "$work/peer/expect"

  tm new-session -d -s "$target" -x 100 -y 30 \
    "cd '$work/run' && LANG=C.UTF-8 LC_ALL=C.UTF-8 '$posmikan' --line=$line; echo EXITED \$?; sleep 30"
  wait_for "Posmikan" 10
  key F1
  wait_mode "ﾀｰﾐﾅﾙ ﾓｰﾄﾞ" 10
  key -l hello
  key Enter
  key -l "あ"
  key C-j
  key C-@
  wait_file "$work/peer/sent"
  # Received text shows as it should, all on one screen: Shift-JIS joined,
  # the escape sequence visible (its ESC as "[") and not obeyed (the screen
  # was not cleared, the status row is still there); over telnet the
  # server's echo of "hello" CR "あ" (the CR took the cursor back to column
  # 1, and the full-width character overwrote the first two columns).
  local wanted=("日本語のテキスト" "半角ｶﾅ全角カナEND" "[[2J[[31mRED[[0m" "IAC byte:")
  [ "$kind" = telnet ] && wanted+=("あllo")
  all_shown() {
    local pane w
    pane=$(screen) || return 1
    for w in "${wanted[@]}"; do [[ "$pane" == *"$w"* ]] || return 1; done
    [[ "$(sed -n 3p <<<"$pane")" == " ﾀｰﾐﾅﾙ ﾓｰﾄﾞ"* ]]
  }
  poll 10 all_shown || fail "the screen never showed all of: ${wanted[*]} (and the mode box ﾀｰﾐﾅﾙ ﾓｰﾄﾞ)"

  # Typed keys reach the line byte for byte.
  cmp -s "$work/peer/typed" "$work/peer/expect" ||
    fail "typed bytes differ: $(od -An -tx1 "$work/peer/typed")"
  if [ "$kind" = telnet ]; then
    local want
    for want in "DO 0" "WILL 0" "DO 1" "DO 3"; do
      grep -qx "$want" "$work/peer/options" || fail "the client never sent $want; it sent: $(tr '\n' ',' <"$work/peer/options")"
    done
  fi
  # The red of the sequence never reached the terminal.
  if tm capture-pane -p -e -t "$target" | grep -q $'\e\\[31mRED'; then fail "the escape sequence acted"; fi

  # Leave: f･5, RET at the question; LOG.FIL then holds exactly what came.
  key F5
  wait_for "プログラムを終了しますか" 10
  key Enter
  wait_for "EXITED 0" 10
  cmp -s "$work/run/LOG.FIL" "$work/peer/sent" ||
    fail "LOG.FIL differs from the bytes sent: $(od -An -c "$work/run/LOG.FIL" | head -20)"
  echo "ok ($kind)"
}
