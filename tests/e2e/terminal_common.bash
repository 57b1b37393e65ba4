# Shared by terminal_pty.sh and terminal_telnet.sh: Posmikan in tmux in
# terminal mode, with line_peer.py holding the far end of the line.
#
#   run_terminal_test KIND POSMIKAN BUILD_DIR     KIND: pty or telnet
#
# Every wait is bounded; the tmux server (on a private socket) and the peer
# are stopped on every way out.

run_terminal_test() {
  local kind=$1 posmikan
  posmikan="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
  if "$posmikan" --help 2>&1 | grep -q "not built yet"; then
    echo "skipped: this build of posmikan has no start-up and front end yet"
    return 0
  fi
  # Globals: the trap on EXIT runs after this function has returned.
  local here
  peer_pid=""
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  work="$(mktemp -d /tmp/pmk-e2e-$kind-XXXXXX)"
  sock="pmk-e2e-$kind-$$"
  cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    if [ -n "$peer_pid" ]; then kill "$peer_pid" 2>/dev/null || true; wait "$peer_pid" 2>/dev/null || true; fi
    rm -rf "$work"
  }
  trap cleanup EXIT
  fail() {
    echo "FAIL ($kind): $*" >&2
    echo "--- pane:" >&2
    tmux -L "$sock" capture-pane -p -t pmk 2>/dev/null >&2 || true
    exit 1
  }
  # Waits up to $2 seconds for a text in the pane.
  wait_for_pane() {
    local text=$1 seconds=${2:-10} i
    for ((i = 0; i < seconds * 20; i++)); do
      if tmux -L "$sock" capture-pane -p -t pmk 2>/dev/null | grep -qF -- "$text"; then return 0; fi
      sleep 0.05
    done
    fail "the pane never showed \"$text\""
  }
  wait_for_file() {
    local path=$1 i
    for ((i = 0; i < 200; i++)); do [ -s "$path" ] && return 0; sleep 0.05; done
    fail "no $path"
  }

  mkdir -p "$work/peer" "$work/run"
  python3 "$here/line_peer.py" "$kind" "$work/peer" &
  peer_pid=$!
  wait_for_file "$work/peer/where"
  local where line
  where="$(cat "$work/peer/where")"
  if [ "$kind" = pty ]; then line="tty:$where"; else line="telnet:127.0.0.1:$where"; fi

  # What the test types: ASCII, a CR, a full-width character (two Shift-JIS bytes).
  printf 'hello\r\x82\xa0' >"$work/peer/expect.tmp"
  mv "$work/peer/expect.tmp" "$work/peer/expect"

  tmux -L "$sock" -f /dev/null -u new-session -d -s pmk -x 100 -y 30 \
    "cd '$work/run' && LANG=C.UTF-8 LC_ALL=C.UTF-8 '$posmikan' --line=$line; echo EXITED \$?; sleep 30"
  wait_for_pane "Posmikan" 10
  tmux -L "$sock" send-keys -t pmk F1
  wait_for_pane "ﾀｰﾐﾅﾙ ﾓｰﾄﾞ" 10
  sleep 0.3
  tmux -L "$sock" send-keys -t pmk -l hello
  tmux -L "$sock" send-keys -t pmk Enter
  tmux -L "$sock" send-keys -t pmk -l "あ"
  wait_for_file "$work/peer/sent"
  wait_for_pane "END" 10
  sleep 0.3
  local pane
  pane="$(tmux -L "$sock" capture-pane -p -t pmk)"

  # Typed keys reach the line byte for byte.
  cmp -s "$work/peer/typed" "$work/peer/expect" ||
    fail "typed bytes differ: $(od -An -tx1 "$work/peer/typed")"
  # Received text shows as it should: Shift-JIS joined, the escape sequence
  # visible (its ESC as "[") and not obeyed: the screen was not cleared,
  # the status row is still there.
  grep -qF "日本語のテキスト" <<<"$pane" || fail "no Shift-JIS text in the pane"
  grep -qF "半角ｶﾅ全角カナEND" <<<"$pane" || fail "no half-width and full-width kana in the pane"
  grep -qF "[[2J[[31mRED[[0m" <<<"$pane" || fail "the escape sequence is not shown as text"
  grep -qF "ﾀｰﾐﾅﾙ ﾓｰﾄﾞ" <<<"$pane" || fail "the status row is gone"
  grep -qF "IAC byte:" <<<"$pane" || fail "no IAC line"
  if [ "$kind" = telnet ]; then
    # The server's echo of "hello" CR "あ": the CR took the cursor back to
    # column 1, and the full-width character overwrote the first two columns.
    grep -qF "あllo" <<<"$pane" || fail "the server's echo is not shown"
    for want in "DO 0" "WILL 0" "DO 1" "DO 3"; do
      grep -qx "$want" "$work/peer/options" || fail "the client never sent $want; it sent: $(tr '\n' ',' <"$work/peer/options")"
    done
  fi
  # The red of the sequence never reached the terminal.
  if tmux -L "$sock" capture-pane -p -e -t pmk | grep -q $'\e\\[31mRED'; then fail "the escape sequence acted"; fi

  # Leave: f･5, RET at the question; LOG.FIL then holds exactly what came.
  tmux -L "$sock" send-keys -t pmk F5
  sleep 0.5
  tmux -L "$sock" send-keys -t pmk Enter
  wait_for_pane "EXITED 0" 10
  cmp -s "$work/run/LOG.FIL" "$work/peer/sent" ||
    fail "LOG.FIL differs from the bytes sent: $(od -An -c "$work/run/LOG.FIL" | head -20)"
  echo "ok ($kind)"
}
