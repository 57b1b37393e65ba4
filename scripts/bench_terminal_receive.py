#!/usr/bin/env python3
"""Receiving a stream on a serial line: Posmikan's terminal mode beside
picocom and cat, each reading the same kind of line in the same way.

For every side the line is a fresh pty: the program opens its slave as its
serial port, and a sender thread writes the stream into its master as fast
as the program takes it.  Every program writes to a terminal of its own,
another pty (80 x 24) whose master is drained at once.  The stream is mixed
ASCII and Shift-JIS text in CR LF lines, closed by an end marker.  The time
runs from the first byte sent to the last byte consumed: for cat and picocom
the end marker seen on their terminal; for Posmikan every byte in LOG.FIL and
the end marker on its terminal (which it draws with cursor moves, so its
output is played into a screen of 24 x 80 cells and the marker looked for on
it).
The sides alternate run by run; the script prints min, median and max of
each and the throughput of the medians.

--also OTHER runs a second Posmikan (another build) as a side of its own,
interleaved with the first, so that two builds compare on the same load.

Usage: scripts/bench_terminal_receive.py [--runs N] [--megabytes M ...] [--also OTHER] [POSMIKAN]
"""
import argparse
import codecs
import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import unicodedata

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARKER = b"@@END-OF-STREAM@@"


def stream(megabytes):
    line_no = 0
    out = bytearray()
    kanji = "ニフティサーブの電子メールです。日本語と ASCII が混ざった行。".encode("cp932")
    kana = "ﾊﾝｶｸ ｶﾀｶﾅ".encode("cp932")
    target = int(megabytes * 1024 * 1024)
    while len(out) < target:
        line_no += 1
        out += b"%06d: " % line_no
        out += kanji if line_no % 2 else b"The quick brown fox jumps over the lazy dog. "
        out += kana if line_no % 3 == 0 else b""
        out += b"\r\n"
    del out[target:]
    return bytes(out) + b"\r\n" + MARKER + b"\r\n"


class ScreenModel:
    """Just enough of a terminal for Posmikan's output: cursor moves (CSI H),
    clearing (CSI J), UTF-8 text; other sequences are skipped."""

    def __init__(self, rows=24, cols=80):
        self.rows, self.cols = rows, cols
        self.cells = [[" "] * cols for _ in range(rows)]
        self.row = self.col = 0
        self.pending = b""
        self.text = codecs.getincrementaldecoder("utf-8")("replace")

    def put(self, ch):
        if 0 <= self.row < self.rows and 0 <= self.col < self.cols:
            self.cells[self.row][self.col] = ch
        self.col += 2 if unicodedata.east_asian_width(ch) in "WF" else 1

    def feed(self, data):
        b = self.pending + data
        i = 0
        n = len(b)
        while i < n:
            c = b[i]
            if c == 0x1B:
                if i + 1 >= n:
                    break
                if b[i + 1] == ord("["):
                    j = i + 2
                    while j < n and 0x30 <= b[j] <= 0x3F:
                        j += 1
                    while j < n and 0x20 <= b[j] <= 0x2F:
                        j += 1
                    if j >= n:
                        break
                    params, final = b[i + 2:j].decode("ascii", "replace"), chr(b[j])
                    if final == "H":
                        parts = (params.split(";") + ["", ""])[:2]
                        self.row = int(parts[0] or 1) - 1
                        self.col = int(parts[1] or 1) - 1
                    elif final == "J" and params == "2":
                        self.cells = [[" "] * self.cols for _ in range(self.rows)]
                    i = j + 1
                elif b[i + 1] in b"()":
                    if i + 2 >= n:
                        break
                    i += 3
                else:
                    i += 2
            elif c < 0x20:
                if c == 0x0D:
                    self.col = 0
                elif c == 0x0A:
                    self.row += 1
                i += 1
            else:
                j = i
                while j < n and b[j] >= 0x20 and b[j] != 0x1B:
                    j += 1
                for ch in self.text.decode(b[i:j]):
                    self.put(ch)
                i = j
        self.pending = b[i:]

    def shows(self, text):
        return any(text in "".join(r) for r in self.cells)


def open_line():
    master, slave = pty.openpty()
    tty.setraw(slave)
    name = os.ttyname(slave)
    return master, slave, name


def start_in_pty(argv, cwd):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.environ["TERM"] = "xterm-256color"
        os.environ["LANG"] = os.environ["LC_ALL"] = "C.UTF-8"
        os.execvp(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    return pid, fd


def drain(fd, seconds, until=None):
    """Reads the program's terminal for a while; True when `until` shows."""
    end = time.perf_counter() + seconds
    seen = b""
    while time.perf_counter() < end:
        r, _, _ = select.select([fd], [], [], max(0.0, end - time.perf_counter()))
        if not r:
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:
            return False
        seen = (seen + data)[-4096:]
        if until and until in seen:
            return True
    return False


def send_all(fd, data, started):
    view = memoryview(data)
    started.append(time.perf_counter())
    while view:
        try:
            n = os.write(fd, view[:65536])
        except BlockingIOError:
            select.select([], [fd], [])
            continue
        except OSError:
            return
        view = view[n:]


def run_side(side, data, work, posmikan):
    line_master, line_slave, line_name = open_line()
    log = os.path.join(work, "LOG.FIL")
    if side.startswith("posmikan"):
        argv = [posmikan, "--line=tty:" + line_name, "--ambiguous=narrow", "--colours=256"]
    elif side == "picocom":
        argv = ["picocom", "--quiet", "--baud", "2400", "--noreset", "--nolock", line_name]
    else:
        argv = ["cat", line_name]
    pid, screen = start_in_pty(argv, work)
    os.close(line_slave)
    try:
        if side.startswith("posmikan"):
            drain(screen, 0.5)
            os.write(screen, b"\x1bOP")  # F1: terminal mode
            drain(screen, 0.5)
            base = os.path.getsize(log) if os.path.exists(log) else 0
        else:
            drain(screen, 0.3)
        started = []
        sender = threading.Thread(target=send_all, args=(line_master, data, started))
        sender.start()
        seen = b""
        done_at = None
        model = ScreenModel()
        marker = MARKER.decode("ascii")
        deadline = time.perf_counter() + 120
        while time.perf_counter() < deadline:
            r, _, _ = select.select([screen], [], [], 0.005)
            chunk = b""
            if r:
                try:
                    chunk = os.read(screen, 65536)
                except OSError:
                    break
                seen = (seen + chunk)[-64:]
            if side.startswith("posmikan"):
                if chunk:
                    model.feed(chunk)
                if (os.path.exists(log) and os.path.getsize(log) - base >= len(data)
                        and model.shows(marker)):
                    done_at = time.perf_counter()
                    break
            elif MARKER in seen:
                done_at = time.perf_counter()
                break
        sender.join(timeout=5)
        if done_at is None or not started:
            raise RuntimeError(f"{side}: the stream never arrived whole")
        return done_at - started[0]
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(screen)
        os.close(line_master)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--megabytes", type=float, nargs="*", default=[1, 8])
    ap.add_argument("--also", help="a second Posmikan to run beside the first")
    ap.add_argument("posmikan", nargs="?", default=os.path.join(TOP, "build", "posmikan"))
    a = ap.parse_args()
    for tool in ("picocom", "cat"):
        if not shutil.which(tool):
            sys.exit(f"bench_terminal_receive: {tool} is not installed")
    posmikan = os.path.abspath(a.posmikan)
    work = tempfile.mkdtemp(prefix="pmk-receive-")
    try:
        for f in os.listdir(os.path.join(TOP, "data", "demo")):
            shutil.copy(os.path.join(TOP, "data", "demo", f), work)
        sides = ["posmikan", "picocom", "cat"] + (["posmikan-2"] if a.also else [])
        binary = {"posmikan": posmikan, "posmikan-2": os.path.abspath(a.also) if a.also else None}
        for mb in a.megabytes:
            data = stream(mb)
            times = {s: [] for s in sides}
            for _ in range(a.runs):
                for s in sides:
                    times[s].append(run_side(s, data, work, binary.get(s)))
            print(f"{mb:g} MB of mixed ASCII and Shift-JIS CR LF lines over a pty line, {a.runs} runs")
            med = {}
            for s in sides:
                t = times[s]
                med[s] = statistics.median(t)
                print(f"  {s:10s} min {min(t)*1000:8.1f}  median {med[s]*1000:8.1f}  max {max(t)*1000:8.1f} ms"
                      f"  ({len(data) / med[s] / 1e6:6.1f} MB/s)")
            print(f"  posmikan: {med['cat'] / med['posmikan']:.2f}x cat, {med['picocom'] / med['posmikan']:.2f}x picocom"
                  " (above 1: faster)")
            if a.also:
                print(f"  posmikan-2 ({a.also}): {med['cat'] / med['posmikan-2']:.2f}x cat,"
                      f" {(med['posmikan-2'] / med['posmikan'] - 1) * 100:+.1f}% time beside posmikan")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
