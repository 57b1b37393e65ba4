#!/bin/bash
# build/hostsim on a pty and on a loopback TCP port (raw and telnet), talked
# to by socat as an ordinary terminal program would: modem, access point,
# log-in and log-out.  Invoked as: bash hostsim_pty.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init hostsim "$@"
need_command socat
export LC_ALL=C
HOSTSIM="$build/hostsim"
show_on_fail+=("$work/rx")

# The bytes received since the last `forget` (socat keeps writing at its own
# offset, so the file is never cut; what came before is skipped instead).
seen_from=0
forget() { seen_from=$(stat -c %s "$work/rx"); }
received() { tail -c +$((seen_from + 1)) "$work/rx"; }
has_received() { grep -aF -- "$1" <(received) >/dev/null; }
# Waits until the bytes received since the last forget contain TEXT (within
# SECONDS).
expect() { poll "$2" has_received "$1" || fail "no \"$1\" within $2 s"; }
# Sends a line ended by CR, after the text before it has been seen.
say() { printf '%s\r' "$1" >&"$TO"; }

# A log-in and log-out over whatever socat is connected to.
session() {
  seen_from=0
  say "ATZ"; expect "OK" 5
  say "ATDT03-5471-0001"; expect "CONNECT 2400/REL" 10
  say " P"; expect "HOST NAME" 5
  say "C NIF"; expect "Connection-ID  --->" 5
  say "SVC"; expect "User-ID  --->" 5
  say "PMK00001"; expect "Password --->" 5
  say "SAKURA01"; expect $'\x81\x84' 5   # the prompt, Shift-JIS
  if grep -qaF "SAKURA01" "$work/rx"; then fail "the password was echoed"; fi
  # The network's prompt came once before the log-in: only a new one counts.
  forget
  say "BYE"; expect "HOST NAME?" 5
  say "OFF"; expect "NO CARRIER" 5
}
# Closes the line to socat and waits for it to go.
hang_up() {
  exec {TO}>&-
  wait "$SOCAT_PID" 2>/dev/null || true
  untrack "$SOCAT_PID"
}


# --- on a pty
"$HOSTSIM" --pty --connect-delay=0.2 --world "$work/world" > "$work/pty.out" 2> "$work/pty.err" &
SIM_PID=$!
track "$SIM_PID"
poll 5 test -s "$work/pty.out" || true
PTY=$(head -1 "$work/pty.out")
[ -c "$PTY" ] || fail "hostsim --pty printed no pty path (got \"$PTY\")"
[ -f "$work/world/world.txt" ] || fail "no demo world created"
mkfifo "$work/tx"
socat -T 30 STDIO "FILE:$PTY,raw,echo=0" < "$work/tx" > "$work/rx" 2>/dev/null &
SOCAT_PID=$!
track "$SOCAT_PID"
exec {TO}> "$work/tx"
session
hang_up
stop "$SIM_PID"
echo "pty: ok"

# --- on a loopback TCP port, raw, then telnet
for mode in raw telnet; do
  flag=""; [ "$mode" = telnet ] && flag="--telnet"
  "$HOSTSIM" --listen 127.0.0.1:0 $flag --connect-delay=0.2 --world "$work/world" > "$work/tcp.$mode.out" 2> "$work/tcp.$mode.err" &
  SIM_PID=$!
  track "$SIM_PID"
  poll 5 test -s "$work/tcp.$mode.out" || true
  PORT=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/tcp.$mode.out")
  [ -n "$PORT" ] || fail "hostsim --listen printed no port ($(cat "$work/tcp.$mode.out" "$work/tcp.$mode.err"))"
  rm -f "$work/tx"; mkfifo "$work/tx"
  socat -T 30 STDIO "TCP:127.0.0.1:$PORT" < "$work/tx" > "$work/rx" 2>/dev/null &
  SOCAT_PID=$!
  track "$SOCAT_PID"
  exec {TO}> "$work/tx"
  session
  if [ "$mode" = telnet ]; then
    # IAC WILL ECHO, IAC WILL BINARY, IAC DO BINARY, IAC WILL SGA were offered.
    for offer in $'\xff\xfb\x01' $'\xff\xfb\x00' $'\xff\xfd\x00' $'\xff\xfb\x03'; do
      grep -qaF -- "$offer" "$work/rx" || fail "telnet offer missing: $(printf '%s' "$offer" | od -An -tx1)"
    done
  elif grep -qa $'\xff' "$work/rx"; then
    fail "raw mode sent telnet bytes"
  fi
  hang_up
  stop "$SIM_PID"
  echo "tcp $mode: ok"
done
echo "PASS"
