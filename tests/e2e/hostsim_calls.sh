#!/bin/bash
# build/hostsim --listen as a host several callers share: members added with
# `hostsim user add`, two calls at once exchanging a mail, a third over
# --max-calls turned away (BUSY raw, a "host is full" line on telnet), the
# access log without a password, and the load script with 16 callers.
# Invoked as: bash hostsim_calls.sh <posmikan> <build-dir>
set -euo pipefail
# shellcheck source=tests/e2e/lib.bash
source "$(dirname "$0")/lib.bash"
e2e_init hostsim-calls "$@"
need_command python3
HOSTSIM="$build/hostsim"
world="$work/world"
show_on_fail+=("$work/access.log" "$work/calls.out")

printf 'Alpha123\n' | "$HOSTSIM" user add ALP00001 "阿部　一" --password-stdin --world "$world" > /dev/null
printf 'Bravo456\n' | "$HOSTSIM" user add BRV00002 "馬場　二" --password-stdin --world "$world" > /dev/null
[ "$(stat -c %a "$world/world.txt")" = 600 ] || fail "world.txt is not 0600"
grep -q "Alpha123" "$world/world.txt" && fail "a password in the clear in world.txt"
grep -q 'user ALP00001 \$y\$' "$world/world.txt" || fail "no yescrypt hash in world.txt"

for mode in raw telnet; do
  flag=""; [ "$mode" = telnet ] && flag="--telnet"
  "$HOSTSIM" --listen 127.0.0.1:0 $flag --max-calls=2 --connect-delay=0.1 --world "$world" \
    --log "$work/access.log" > "$work/listen.$mode.out" 2> "$work/listen.$mode.err" &
  SIM_PID=$!
  track "$SIM_PID"
  poll 5 test -s "$work/listen.$mode.out" || true
  PORT=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/listen.$mode.out")
  [ -n "$PORT" ] || fail "hostsim --listen printed no port"
  python3 - "$PORT" "$mode" > "$work/calls.out" 2>&1 <<'PY' || fail "$mode: the calls failed: $(tail -5 "$work/calls.out")"
import socket, sys, time
port, mode = int(sys.argv[1]), sys.argv[2]
J = lambda s: s.encode("cp932")

class Call:
    def __init__(self):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buf = b""
    def expect(self, text, seconds=10):
        end = time.monotonic() + seconds
        while text not in self.buf:
            if time.monotonic() > end:
                raise SystemExit("no %r; got %r" % (text, self.buf[-200:]))
            self.s.settimeout(max(0.05, end - time.monotonic()))
            chunk = self.s.recv(65536)
            if not chunk:
                raise SystemExit("closed waiting for %r; got %r" % (text, self.buf[-200:]))
            # telnet: drop the option negotiation (IAC and two bytes)
            while b"\xff" in chunk and mode == "telnet":
                at = chunk.index(b"\xff")
                chunk = chunk[:at] + chunk[at + 3:]
            self.buf += chunk
        self.buf = self.buf[self.buf.index(text) + len(text):]
    def say(self, text):
        self.s.sendall((text if isinstance(text, bytes) else J(text)) + b"\r")
    def log_in(self, user, password):
        for send, want in [("ATZ", b"OK"), ("ATDT0354710001", b"CONNECT"), (" P", b"HOST NAME"),
                           ("C NIF", b"Connection-ID  --->"), ("SVC", b"User-ID  --->"),
                           (user, b"Password --->"), (password, J("ＴＯＰ ＞")), ("GO MAIL", J("ＭＡＩＬ ＞"))]:
            self.say(send)
            self.expect(want)

a, b = Call(), Call()
a.log_in("ALP00001", "alpha123")
b.log_in("BRV00002", "BRAVO456")
# A third caller while two calls are up: turned away and let go.
c = socket.create_connection(("127.0.0.1", port), timeout=10)
got = b""
while True:
    chunk = c.recv(4096)
    if not chunk:
        break
    got += chunk
want = b"BUSY" if mode == "raw" else b"The host is full"
if want not in got:
    raise SystemExit("the third caller got %r" % got)
print("third caller:", got.strip())
a.say("2"); a.expect(J("本文"))
for line in ["TO: BRV00002", "SUB: hello from a", "one line", "/POST"]:
    a.say(line)
a.expect(J("メールを送信しました。"))
b.say("LIST"); b.expect(J("受信数は"))
b.expect(b"hello from a")
b.say("BYE"); b.expect(b"HOST NAME?")
b.say("OFF"); b.expect(b"NO CARRIER")
a.say("BYE"); a.expect(b"HOST NAME?")
print("ok")
PY
  stop "$SIM_PID"
  echo "$mode: $(tail -1 "$work/calls.out")"
done
grep -q " ALP00001 login" "$work/access.log" || fail "no log-in in the access log"
grep -q " ALP00001 sent M" "$work/access.log" || fail "no mail sent in the access log"
grep -q "busy: the host is full" "$work/access.log" || fail "the turned-away call is not in the access log"
grep -qi "alpha123\|bravo456" "$work/access.log" && fail "a password in the access log"

# The load script, small: 16 callers, 3 mails each, every mail delivered once.
python3 "$top/scripts/hostsim_load.py" --hostsim "$HOSTSIM" --callers 16 --mails 3 --time-limit 120 \
  > "$work/load.out" 2>&1 || fail "load: $(cat "$work/load.out")"
cat "$work/load.out"
echo "PASS"
