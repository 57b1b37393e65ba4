#!/usr/bin/env python3
"""Load on a shared hostsim: C callers at once, each dialling, logging in,
sending M mails to members chosen at random, listing, downloading and
deleting some, and logging out.  Afterwards every mail the host said it sent
must be delivered exactly once: in its addressee's mailbox file now, or
downloaded and deleted by the addressee during the run.

Usage:
  hostsim_load.py --hostsim build/hostsim [--callers C] [--mails M]
                  [--max-calls N] [--servers K] [--seed S] [--keep DIR]
  hostsim_load.py --hostsim build/hostsim --kill-trials K [--callers C] [--mails M]

With --servers K, K hostsim processes serve the same world, the callers
taking turns between them.

It makes a world of C members (passwords hashed with `hostsim world
upgrade`) in a temporary directory, starts `hostsim --listen 127.0.0.1:0`
on it, and prints what it measured: mails sent, lost and duplicated, the
median and 99th-percentile time of a LIST answer, the server's peak RSS
and CPU seconds.  Exit status 0 when nothing was lost or duplicated.

With --kill-trials the server is killed with SIGKILL at a random moment of
each load run and started again on the same world; after every kill each
mailbox file must parse, every mail in it must be whole (its text carries
its own check line), and every mail whose sender saw the host's
"メールを送信しました。" must be there (or deleted by its addressee after
the addressee saw it).

  hostsim_load.py --hostsim build/hostsim --idle-calls 64 [--seconds 10]
  hostsim_load.py --hostsim build/hostsim --flood 64 [--seconds 10]

--idle-calls leaves N calls open and idle (half of them logged in) and
counts the server's CPU ticks over the seconds given; --flood sends random
bytes on N calls (half of them never reading) and reports the server's peak
RSS.

Only 127.0.0.1 is dialled; every wait has a time-out; the runs are bounded
by the counts given."""
import argparse
import asyncio
import hashlib
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SENT = "メールを送信しました。".encode("cp932")
PROMPT = "＞".encode("cp932")
DOWN_ASK = "開始".encode("cp932")
DELETE_ASK = "削除".encode("cp932")
COUNT_LINE = "受信数".encode("cp932")
NO_MAIL = "ありません".encode("cp932")
BODY_ASK = "本文".encode("cp932")
REFUSED = "送信されませんでした".encode("cp932")
STEP_TIMEOUT = 60.0


class CallFailed(Exception):
    pass


class Caller:
    def __init__(self, reader, writer):
        self.reader, self.writer = reader, writer
        self.buffer = b""

    async def expect(self, *texts, timeout=STEP_TIMEOUT):
        """Reads until one of texts is in the buffer; returns (text, bytes up to its end)."""
        deadline = time.monotonic() + timeout
        while True:
            for t in texts:
                at = self.buffer.find(t)
                if at >= 0:
                    got = self.buffer[:at + len(t)]
                    self.buffer = self.buffer[at + len(t):]
                    return t, got
            left = deadline - time.monotonic()
            if left <= 0:
                raise CallFailed("no %r within %.0f s (last: %r)" % (texts, timeout, self.buffer[-120:]))
            try:
                chunk = await asyncio.wait_for(self.reader.read(65536), left)
            except asyncio.TimeoutError:
                continue
            if not chunk:
                raise CallFailed("connection closed waiting for %r" % (texts,))
            self.buffer += chunk

    async def expect_prompt(self):
        """The host's prompt: a "＞" that ends what was sent (nothing after it)."""
        while True:
            _, got = await self.expect(PROMPT)
            self.prompt_time = time.monotonic()
            if not self.buffer:
                await asyncio.sleep(0.05)
                if not self.buffer:
                    return got

    def say(self, text):
        self.writer.write((text if isinstance(text, bytes) else text.encode("cp932")) + b"\r")


def token_lines(token, lines):
    """The text of a mail: numbered lines and a check line over them."""
    body = ["%s line %d of %d" % (token, k + 1, lines) for k in range(lines)]
    digest = hashlib.sha1("\n".join(body).encode()).hexdigest()[:12]
    return body + ["check %s %s" % (token, digest)]


def mail_is_whole(subject, body):
    m = re.match(r"^(L\d+-\d+-\d+)$", subject)
    if not m:
        return True  # not a mail of this script
    token = m.group(1)
    if not body or not body[-1].startswith("check %s " % token):
        return False
    digest = hashlib.sha1("\n".join(body[:-1]).encode()).hexdigest()[:12]
    return body[-1] == "check %s %s" % (token, digest)


async def one_caller(port, index, members, args, rng, record, list_times, run):
    user, password = members[index]
    reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), STEP_TIMEOUT)
    c = Caller(reader, writer)
    try:
        c.say("ATZ")
        await c.expect(b"OK")
        c.say("ATDT0354710001")
        what, _ = await c.expect(b"CONNECT", b"BUSY", b"NO CARRIER", b"ERROR")
        if what != b"CONNECT":
            raise CallFailed("dial: %r" % what)
        c.say(" P")
        await c.expect(b"HOST NAME")
        c.say("C NIF")
        await c.expect(b"Connection-ID  --->")
        c.say("SVC")
        await c.expect(b"User-ID  --->")
        c.say(user)
        await c.expect(b"Password --->")
        c.say(password)
        await c.expect_prompt()
        c.say("GO MAIL")
        await c.expect_prompt()
        for k in range(args.mails):
            to = members[rng.randrange(len(members))][0]
            token = "L%d-%d-%d" % (run, index, k)
            c.say("2")
            await c.expect(BODY_ASK)
            c.say("TO:" + to)
            c.say("SUB:" + token)
            for line in token_lines(token, rng.randrange(1, 8)):
                c.say(line)
            record["attempted"].append((token, to))
            c.say("/POST")
            what, _ = await c.expect(SENT, REFUSED)
            if what == SENT:
                record["confirmed"].append((token, to))
                await c.expect_prompt()
        t0 = time.monotonic()
        c.say("LIST")
        what, _ = await c.expect(COUNT_LINE, NO_MAIL)
        got = await c.expect_prompt()
        list_times.append(c.prompt_time - t0)
        listed = []
        for line in got.split(b"\r\n"):
            m = re.search(rb"(L\d+-\d+-\d+)\s+(M\d{7})\s*$", line)
            if m:
                listed.append((m.group(1).decode(), m.group(2).decode()))
        rng.shuffle(listed)
        for token, mail_id in listed[:3]:
            c.say("DOWN PROT:NON " + mail_id)
            await c.expect(DOWN_ASK)
            c.say("1")
            await c.expect(DELETE_ASK)
            if rng.random() < 0.5:
                record["delete_asked"].append(token)
                c.say("1")
            else:
                c.say("2")
            await c.expect_prompt()
        c.say("BYE")
        await c.expect(b"HOST NAME?")
        c.say("OFF")
        await c.expect(b"NO CARRIER")
        record["calls_ok"] += 1
    finally:
        writer.close()
        try:
            await asyncio.wait_for(writer.wait_closed(), 5)
        except Exception:
            pass


async def run_callers(ports, members, args, run, record, list_times, stop_after=None):
    """ports: one server's port, or a list of several servers' on the same world (callers take turns)."""
    ports = ports if isinstance(ports, list) else [ports]
    rng = random.Random(args.seed * 1000 + run)
    tasks = []
    for i in range(args.callers):
        r = random.Random(rng.random())
        port = ports[i % len(ports)]
        tasks.append(asyncio.ensure_future(one_caller(port, i, members, args, r, record, list_times, run)))
    if stop_after is not None:
        done, pending = await asyncio.wait(tasks, timeout=stop_after)
        return tasks
    results = await asyncio.gather(*tasks, return_exceptions=True)
    for r in results:
        if isinstance(r, Exception):
            record["errors"].append(repr(r))
    return tasks


def read_mailboxes(world):
    """Every mail in the world's mailbox files: {owner: [(id, subject, body)]}; raises on a file that does not parse."""
    boxes = {}
    mail_dir = os.path.join(world, "mail")
    for name in sorted(os.listdir(mail_dir)):
        if not name.endswith(".txt"):
            continue
        owner = name[:-4]
        lines = open(os.path.join(mail_dir, name), encoding="utf-8").read().split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        mails, i = [], 0
        while i < len(lines):
            if lines[i] == "" or lines[i].startswith("#"):
                i += 1
                continue
            head = {}
            while i < len(lines) and lines[i] != "":
                key, sep, value = lines[i].partition(":")
                if not sep:
                    raise ValueError("%s:%d: not a header line" % (name, i + 1))
                head[key.strip().lower()] = value.strip()
                i += 1
            if i >= len(lines):
                raise ValueError("%s: mail without text" % name)
            i += 1
            body = []
            while i < len(lines) and lines[i] != ".":
                body.append(lines[i][1:] if lines[i].startswith(".") else lines[i])
                i += 1
            if i >= len(lines):
                raise ValueError("%s: mail text not ended" % name)
            i += 1
            mails.append((head.get("id", ""), head.get("subject", ""), body))
        boxes[owner] = mails
    return boxes


def make_world(hostsim, world, count):
    subprocess.run([hostsim, "world", "new", "--world", world], check=True, stdout=subprocess.DEVNULL)
    members = [("LD%06d" % i, "PW%06d" % (i * 7919 % 1000000)) for i in range(count)]
    with open(os.path.join(world, "world.txt"), "a", encoding="utf-8") as f:
        for user, password in members:
            f.write("user %s %s 負荷%d\n" % (user, password, len(user)))
    subprocess.run([hostsim, "world", "upgrade", "--world", world], check=True, stdout=subprocess.DEVNULL)
    return members


def start_server(hostsim, world, max_calls, log):
    proc = subprocess.Popen([hostsim, "--listen", "127.0.0.1:0", "--world", world, "--connect-delay=0",
                             "--max-calls=%d" % max_calls, "--log", log],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = proc.stdout.readline().decode()
    m = re.match(r"listening on 127\.0\.0\.1:(\d+)", line)
    if not m:
        proc.kill()
        raise SystemExit("hostsim did not start: %r" % line)
    return proc, int(m.group(1))


def server_figures(pid):
    rss_kb = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                rss_kb = int(line.split()[1])
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = (int(fields[11]) + int(fields[12])) / ticks
    return rss_kb, cpu


def check_delivery(world, record):
    """(lost, duplicated, broken): confirmed mails missing, mails found twice, mails not whole."""
    boxes = read_mailboxes(world)
    found = {}
    broken = 0
    for owner, mails in boxes.items():
        for _, subject, body in mails:
            if re.match(r"^L\d+-\d+-\d+$", subject):
                found.setdefault(subject, []).append(owner)
                if not mail_is_whole(subject, body):
                    broken += 1
    deleted = set(record["delete_asked"])
    lost = 0
    for token, to in record["confirmed"]:
        where = found.get(token, [])
        if token in deleted:
            if where:
                pass  # a deletion asked for but cut off by the end of the run: still delivered once
        elif where != [to]:
            lost += 1
    duplicated = sum(1 for owners in found.values() if len(owners) > 1)
    attempted = {t for t, _ in record["attempted"]}
    strays = sum(1 for t in found if t not in attempted)
    return lost, duplicated + strays, broken


def new_record():
    return {"attempted": [], "confirmed": [], "delete_asked": [], "errors": [], "calls_ok": 0}


def percentile(values, p):
    if not values:
        return float("nan")
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]


def load_run(args):
    tmp = tempfile.mkdtemp(prefix="hostsim-load.")
    world = os.path.join(tmp, "world")
    try:
        members = make_world(args.hostsim, world, args.callers)
        servers = [start_server(args.hostsim, world, max(args.max_calls, args.callers),
                                os.path.join(tmp, "access%d.log" % k)) for k in range(args.servers)]
        record, list_times = new_record(), []
        t0 = time.monotonic()
        asyncio.run(asyncio.wait_for(run_callers([port for _, port in servers], members, args, 0, record, list_times),
                                     args.time_limit))
        wall = time.monotonic() - t0
        figures = [server_figures(proc.pid) for proc, _ in servers]
        rss_kb, cpu = max(f[0] for f in figures), sum(f[1] for f in figures)
        for proc, _ in servers:
            proc.send_signal(signal.SIGTERM)
            proc.wait(10)
        lost, duplicated, broken = check_delivery(world, record)
        print("callers %d, mails each %d%s: calls completed %d, mails sent %d, lost %d, duplicated %d, not whole %d"
              % (args.callers, args.mails, ", %d hostsim processes on one world" % args.servers if args.servers > 1
                 else "", record["calls_ok"], len(record["confirmed"]), lost, duplicated, broken))
        print("LIST answer: median %.1f ms, p99 %.1f ms (%d lists); run %.1f s; server peak RSS %.1f MB, CPU %.2f s"
              % (statistics.median(list_times) * 1000 if list_times else float("nan"),
                 percentile(list_times, 99) * 1000, len(list_times), wall, rss_kb / 1024.0, cpu))
        for e in record["errors"][:5]:
            print("error:", e)
        ok = lost == 0 and duplicated == 0 and broken == 0 and not record["errors"] \
            and record["calls_ok"] == args.callers and len(record["confirmed"]) == args.callers * args.mails
        if args.keep:
            shutil.copytree(tmp, args.keep, dirs_exist_ok=True)
        return 0 if ok else 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def kill_trials(args):
    tmp = tempfile.mkdtemp(prefix="hostsim-kill.")
    world = os.path.join(tmp, "world")
    rng = random.Random(args.seed)
    try:
        members = make_world(args.hostsim, world, args.callers)
        record = new_record()
        bad = 0
        for trial in range(args.kill_trials):
            proc, port = start_server(args.hostsim, world, max(args.max_calls, args.callers),
                                      os.path.join(tmp, "access.log"))
            when = rng.uniform(0.2, 3.0)

            async def trial_run():
                tasks = await run_callers(port, members, args, trial + 1, record, [], stop_after=when)
                proc.kill()  # SIGKILL, in the middle of whatever the calls were doing
                await asyncio.gather(*tasks, return_exceptions=True)

            asyncio.run(asyncio.wait_for(trial_run(), args.time_limit))
            proc.wait(10)
            try:
                lost, duplicated, broken = check_delivery(world, record)
            except ValueError as e:
                print("trial %d: a mailbox does not parse: %s" % (trial + 1, e))
                bad += 1
                continue
            if lost or duplicated or broken:
                bad += 1
            print("trial %d: killed after %.2f s; mails confirmed so far %d, lost %d, duplicated %d, not whole %d"
                  % (trial + 1, when, len(record["confirmed"]), lost, duplicated, broken))
        strays = [n for n in os.listdir(os.path.join(world, "mail")) if ".tmp" in n]
        print("kills %d, trials with a fault %d, mails confirmed %d, temporary files left by the last kill "
              "%d" % (args.kill_trials, bad, len(record["confirmed"]), len(strays)))
        return 0 if bad == 0 else 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def cpu_ticks(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def idle_and_flood(args):
    """--idle-calls: N calls connected (half dialled and logged in) and left
    idle; the server's CPU ticks over --seconds.  --flood: N callers sending
    random bytes for --seconds, reading nothing (half of them) or reading
    all; the server's peak RSS."""
    tmp = tempfile.mkdtemp(prefix="hostsim-idle.")
    world = os.path.join(tmp, "world")
    n = args.idle_calls or args.flood
    try:
        members = make_world(args.hostsim, world, 4)
        proc, port = start_server(args.hostsim, world, max(args.max_calls, n), os.path.join(tmp, "access.log"))
        rss_start, _ = server_figures(proc.pid)

        async def idle():
            calls = []
            for i in range(n):
                r, w = await asyncio.open_connection("127.0.0.1", port)
                c = Caller(r, w)
                calls.append(c)
                if i % 2 == 0:
                    user, password = members[i % len(members)]
                    for send, want in [("ATZ", b"OK"), ("ATDT0354710001", b"CONNECT"), (" P", b"HOST NAME"),
                                       ("C NIF", b"Connection-ID"), ("SVC", b"User-ID"), (user, b"Password"),
                                       (password, PROMPT)]:
                        c.say(send)
                        await c.expect(want)
            await asyncio.sleep(1)
            before = cpu_ticks(proc.pid)
            await asyncio.sleep(args.seconds)
            after = cpu_ticks(proc.pid)
            print("%d calls open (%d logged in), idle %.0f s: server CPU ticks %d (%d a second)"
                  % (n, (n + 1) // 2, args.seconds, after - before, os.sysconf("SC_CLK_TCK")))
            for c in calls:
                c.writer.close()
            return after - before

        async def flood():
            rng = random.Random(args.seed)
            stop = time.monotonic() + args.seconds
            sent = [0]

            async def one(i):
                r, w = await asyncio.open_connection("127.0.0.1", port)
                reader_task = None
                if i % 4 < 2:
                    # Logged in first: the flood reaches the host's prompt,
                    # or (every fourth) the text of a mail being written.
                    c = Caller(r, w)
                    user, password = members[i % len(members)]
                    steps = [("ATZ", b"OK"), ("ATDT0354710001", b"CONNECT"), (" P", b"HOST NAME"),
                             ("C NIF", b"Connection-ID"), ("SVC", b"User-ID"), (user, b"Password"),
                             (password, PROMPT), ("GO MAIL", PROMPT)]
                    if i % 4 == 0:
                        steps.append(("2", BODY_ASK))
                    for send, want in steps:
                        c.say(send)
                        await c.expect(want)
                if i % 2 == 1:
                    async def drain():
                        while await r.read(65536):
                            pass
                    reader_task = asyncio.ensure_future(drain())
                block_rng = random.Random(rng.random())
                try:
                    while time.monotonic() < stop:
                        block = bytes(block_rng.getrandbits(8) for _ in range(4096))
                        w.write(block)
                        try:
                            await asyncio.wait_for(w.drain(), 0.5)
                        except asyncio.TimeoutError:
                            pass  # the host stopped reading from a caller who reads nothing
                        sent[0] += len(block)
                except (ConnectionError, OSError):
                    pass
                w.close()
                if reader_task:
                    reader_task.cancel()

            await asyncio.gather(*(one(i) for i in range(n)), return_exceptions=True)
            rss, cpu = server_figures(proc.pid)
            print("%d floods of random bytes for %.0f s (%.1f MB sent; half the callers logged in first, "
                  "half never read): "
                  "server peak RSS %.1f MB (%.1f MB at start), CPU %.2f s"
                  % (n, args.seconds, sent[0] / 1e6, rss / 1024.0, rss_start / 1024.0, cpu))
            return rss

        result = asyncio.run(idle() if args.idle_calls else flood())
        alive = proc.poll() is None
        proc.send_signal(signal.SIGTERM)
        proc.wait(10)
        if not alive:
            print("the server died")
            return 1
        if args.idle_calls:
            return 0 if result == 0 else 1
        return 0 if result < 256 * 1024 else 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--hostsim", required=True)
    p.add_argument("--callers", type=int, default=16)
    p.add_argument("--mails", type=int, default=10)
    p.add_argument("--max-calls", type=int, default=64)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--servers", type=int, default=1, help="hostsim processes on the same world")
    p.add_argument("--kill-trials", type=int, default=0)
    p.add_argument("--time-limit", type=float, default=600)
    p.add_argument("--keep", help="copy the world and access log here afterwards")
    p.add_argument("--idle-calls", type=int, default=0, help="measure the CPU of N idle calls")
    p.add_argument("--flood", type=int, default=0, help="measure the memory under N floods of random bytes")
    p.add_argument("--seconds", type=float, default=10)
    args = p.parse_args()
    args.hostsim = os.path.abspath(args.hostsim)
    if args.idle_calls or args.flood:
        sys.exit(idle_and_flood(args))
    sys.exit(kill_trials(args) if args.kill_trials else load_run(args))


if __name__ == "__main__":
    main()
