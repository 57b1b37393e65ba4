#!/usr/bin/env python3
"""Start-up time of Posmikan beside dialog, measured the same way for both.

Each side is started in a fresh pty of 80 x 24 (TERM=xterm-256color); the
time runs from just before the fork to the last byte the program wrote
before it fell silent for the quiet time (its first complete screen).  A
cursor-position question (ESC [ 6 n) is answered at once, as a terminal
would.  The sides alternate run by run, so that both see the same machine;
the script prints the minimum, median and maximum of each and their ratio.

Usage: scripts/bench_startup.py [--runs N] [--quiet-ms MS] [POSMIKAN]
POSMIKAN defaults to build/posmikan; it runs in a scratch copy of data/demo.
"""
import argparse
import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import sys
import tempfile
import termios
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_once(argv, cwd, quiet):
    t0 = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.environ["TERM"] = "xterm-256color"
        os.environ["LANG"] = os.environ["LC_ALL"] = "C.UTF-8"
        os.execvp(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    last = t0
    total = 0
    tail = b""
    while True:
        r, _, _ = select.select([fd], [], [], quiet)
        if not r:
            break
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        last = time.perf_counter()
        total += len(data)
        tail = (tail + data)[-16:]
        if b"\x1b[6n" in tail:
            os.write(fd, b"\x1b[1;3R")
            tail = b""
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    os.close(fd)
    return (last - t0) * 1000.0, total


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--quiet-ms", type=float, default=300.0)
    ap.add_argument("posmikan", nargs="?", default=os.path.join(TOP, "build", "posmikan"))
    a = ap.parse_args()
    if not shutil.which("dialog"):
        sys.exit("bench_startup: dialog is not installed (apt-get install dialog)")
    posmikan = os.path.abspath(a.posmikan)
    work = tempfile.mkdtemp(prefix="pmk-startup-")
    try:
        demo = os.path.join(work, "demo")
        shutil.copytree(os.path.join(TOP, "data", "demo"), demo)
        sides = [
            ("posmikan (first screen)", [posmikan], demo),
            ("dialog --msgbox", ["dialog", "--msgbox", "Posmikan start-up benchmark", "8", "40"], work),
            ("posmikan --version", [posmikan, "--version"], work),
            ("dialog --version", ["dialog", "--version"], work),
        ]
        times = {name: [] for name, _, _ in sides}
        sizes = {}
        run_once(sides[0][1], demo, a.quiet_ms / 1000)  # the world of the built-in simulator, made once
        for _ in range(a.runs):
            for name, argv, cwd in sides:
                ms, n = run_once(argv, cwd, a.quiet_ms / 1000)
                times[name].append(ms)
                sizes[name] = n
        print(f"start-up to the last byte before {a.quiet_ms:.0f} ms of silence, {a.runs} runs, pty 80x24")
        for name, _, _ in sides:
            t = times[name]
            print(f"  {name:26s} min {min(t):7.1f}  median {statistics.median(t):7.1f}  max {max(t):7.1f} ms"
                  f"  ({sizes[name]} bytes)")
        r1 = statistics.median(times[sides[0][0]]) / statistics.median(times[sides[1][0]])
        r2 = statistics.median(times[sides[2][0]]) / statistics.median(times[sides[3][0]])
        print(f"  ratio of medians: first screen {r1:.2f}x dialog --msgbox, --version {r2:.2f}x dialog --version")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
