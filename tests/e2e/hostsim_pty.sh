#!/bin/bash
# build/hostsim on a pty and on a loopback TCP port (raw and telnet), talked
# to by socat as an ordinary terminal program would: modem, access point,
# log-in and log-out.  Invoked as: bash hostsim_pty.sh <posmikan> <build-dir>
set -u
export LC_ALL=C
HOSTSIM="$2/hostsim"
WORK=$(mktemp -d /tmp/hostsim_e2e.XXXXXX)
SIM_PID=""
SOCAT_PID=""
cleanup() {
  [ -n "$SOCAT_PID" ] && kill "$SOCAT_PID" 2>/dev/null
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- received:"; cat -v "$WORK/rx" 2>/dev/null | tail -20; exit 1; }

# Waits until the bytes received so far contain TEXT (within SECONDS).
expect() {
  local text="$1" seconds="$2" i
  for ((i = 0; i < seconds * 20; i++)); do
    if grep -qaF -- "$text" "$WORK/rx" 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  fail "no \"$text\" within $seconds s"
}
# Sends a line ended by CR, after the text before it has been seen.
say() { printf '%s\r' "$1" >&"$TO"; }

# A log-in and log-out over whatever socat is connected to.
session() {
  : > "$WORK/rx"
  say "ATZ"; expect "OK" 5
  say "ATDT03-5471-0001"; expect "CONNECT 2400/REL" 10
  say " P"; expect "HOST NAME" 5
  say "C NIF"; expect "Connection-ID  --->" 5
  say "SVC"; expect "User-ID  --->" 5
  say "PMK00001"; expect "Password --->" 5
  say "SAKURA01"; expect $'\x81\x84' 5   # the prompt, Shift-JIS
  if grep -qaF "SAKURA01" "$WORK/rx"; then fail "the password was echoed"; fi
  say "BYE"; expect "HOST NAME?" 5
  say "OFF"; expect "NO CARRIER" 5
}


# --- on a pty
"$HOSTSIM" --pty --connect-delay=0.2 --world "$WORK/world" > "$WORK/pty.out" 2> "$WORK/pty.err" &
SIM_PID=$!
for ((i = 0; i < 100; i++)); do [ -s "$WORK/pty.out" ] && break; sleep 0.05; done
PTY=$(head -1 "$WORK/pty.out")
[ -c "$PTY" ] || fail "hostsim --pty printed no pty path (got \"$PTY\")"
[ -f "$WORK/world/world.txt" ] || fail "no demo world created"
mkfifo "$WORK/tx"
socat -T 30 STDIO "FILE:$PTY,raw,echo=0" < "$WORK/tx" > "$WORK/rx" 2>/dev/null &
SOCAT_PID=$!
exec {TO}> "$WORK/tx"
session
exec {TO}>&-
wait "$SOCAT_PID" 2>/dev/null; SOCAT_PID=""
kill "$SIM_PID"; wait "$SIM_PID" 2>/dev/null; SIM_PID=""
echo "pty: ok"

# --- on a loopback TCP port, raw, then telnet
for mode in raw telnet; do
  flag=""; [ "$mode" = telnet ] && flag="--telnet"
  "$HOSTSIM" --listen 127.0.0.1:0 $flag --connect-delay=0.2 --world "$WORK/world" > "$WORK/tcp.$mode.out" 2> "$WORK/tcp.$mode.err" &
  SIM_PID=$!
  for ((i = 0; i < 100; i++)); do [ -s "$WORK/tcp.$mode.out" ] && break; sleep 0.05; done
  PORT=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$WORK/tcp.$mode.out")
  [ -n "$PORT" ] || fail "hostsim --listen printed no port ($(cat "$WORK/tcp.$mode.out" "$WORK/tcp.$mode.err"))"
  rm -f "$WORK/tx"; mkfifo "$WORK/tx"
  socat -T 30 STDIO "TCP:127.0.0.1:$PORT" < "$WORK/tx" > "$WORK/rx" 2>/dev/null &
  SOCAT_PID=$!
  exec {TO}> "$WORK/tx"
  session
  if [ "$mode" = telnet ]; then
    # IAC WILL ECHO, IAC WILL BINARY, IAC DO BINARY, IAC WILL SGA were offered.
    for offer in $'\xff\xfb\x01' $'\xff\xfb\x00' $'\xff\xfd\x00' $'\xff\xfb\x03'; do
      grep -qaF -- "$offer" "$WORK/rx" || fail "telnet offer missing: $(printf '%s' "$offer" | od -An -tx1)"
    done
  elif grep -qa $'\xff' "$WORK/rx"; then
    fail "raw mode sent telnet bytes"
  fi
  exec {TO}>&-
  wait "$SOCAT_PID" 2>/dev/null; SOCAT_PID=""
  kill "$SIM_PID"; wait "$SIM_PID" 2>/dev/null; SIM_PID=""
  echo "tcp $mode: ok"
done
echo "PASS"
