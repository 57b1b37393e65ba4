#!/usr/bin/env python3
"""`posmikan search` for one word beside `grep -c -F` of the word's
Shift-JIS bytes over the same files.

Twelve mail files of MEGABYTES each (six received-mail, six send-mail files,
registered in MAILDIR.FIL with the search flag 1) are written in DIRECTORY
(made once and used again).  Both commands run as whole processes on a warm
cache, alternating run by run so that both see the same machine; the
script prints the minimum, median and maximum of each, their ratio, and
the peak resident memory of the search.

Usage: scripts/bench_search.py [--runs N] [--megabytes M] [--word WORD]...
                               [--dir DIRECTORY] [POSMIKAN]

Each --word is timed in turn (default 例会).
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

WORDS = ["こんにちは", "会議", "の件ですが、", "よろしく", "お願いします。", "NIFTY-Serve", "パソコン通信",
         "ﾒｰﾙ", "明日", "資料", "送ります", "ＦＥＮＩＣＳ", "2400bps", "モデム", "了解です", "会費",
         "フォーラム", "オフ会", "MS-DOS", "ＰＣ－９８０１", "です。", "ます。", "ありがとう"]


def body(rng):
    lines = []
    for _ in range(rng.randint(3, 25)):
        line = ""
        while len(line.encode("cp932")) < rng.randint(20, 70):
            line += rng.choice(WORDS)
        lines.append(line)
    # About one mail in 200 speaks of the monthly meeting.
    if rng.randrange(200) == 0:
        lines.insert(rng.randrange(len(lines) + 1), "来月の例会は第二土曜日です。")
    return "".join(l + "\r\n" for l in lines).encode("cp932")


def received(rng, n):
    name = rng.choice(["山田太郎", "鈴木花子", "佐藤一郎", "ﾀﾅｶ"]).encode("cp932").ljust(16)
    uid = ("PMK%05d" % rng.randint(0, 99999)).encode()
    date = ("%02d/%02d/%02d" % (rng.choice([94, 95, 96, 97, 98, 99, 0, 1]), rng.randint(1, 12), rng.randint(1, 28)))
    l1 = b"    " + name + b"  " + uid + b" " * 10 + date.encode() + b" " + b"%02d:%02d" % (n % 24, n % 60)
    l2 = b"Subject : " + ("件名 %d " % n).encode("cp932") + rng.choice(WORDS[:8]).encode("cp932")
    return l1 + b"\r\n" + l2 + b"\r\n" + body(rng)


def send(rng, n):
    head = b"#S 19%02d-%02d-%02d%02d:%02d:%02d" % (rng.randint(94, 99), rng.randint(1, 12), rng.randint(1, 28),
                                                  n % 24, n % 60, n % 60) + b" " * 29
    to = "ＴＯ：PMK%05d" % rng.randint(0, 99999)
    sub = "ＳＵＢ：" + rng.choice(WORDS[:8]) + " %d" % n
    return head + b"\r\n" + to.encode("cp932") + b"\r\n" + sub.encode("cp932") + b"\r\n" + body(rng)


def make_files(directory, megabytes):
    os.makedirs(directory, exist_ok=True)
    names = ["RECV%02d.FIL" % i for i in range(6)] + ["SEND%02d.FIL" % i for i in range(6)]
    register = b""
    for i, name in enumerate(names):
        kind = "R" if name.startswith("RECV") else "S"
        register += ('"%s","%s",1,"","",""\r\n' % (name, kind)).encode()
        path = os.path.join(directory, name)
        if os.path.exists(path) and os.path.getsize(path) >= megabytes * 1000000:
            continue
        rng = random.Random(i)
        # A pool of mails repeated: large files are written quickly.
        pool = [(received if kind == "R" else send)(rng, n) for n in range(2000)]
        with open(path, "wb") as f:
            size, n = 0, 0
            while size < megabytes * 1000000:
                mail = pool[n % len(pool)]
                if n:
                    f.write(b"\x03")
                f.write(mail)
                size += len(mail) + 1
                n += 1
    with open(os.path.join(directory, "MAILDIR.FIL"), "wb") as f:
        f.write(register)
    return names


def timed(argv, cwd, env):
    """The wall time and the output of one run."""
    t0 = time.perf_counter()
    p = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    return time.perf_counter() - t0, p.stdout


def bench_word(word, a, posmikan, names, env_lc):
    search = [posmikan, "search", "--count", "--text=" + word]
    grep = ["grep", "-c", "-F", "--", word.encode("cp932")] + names
    for argv in (search, grep):  # warm the cache
        subprocess.run(argv, cwd=a.dir, stdout=subprocess.DEVNULL, env=env_lc)
    times = {"search": [], "grep": []}
    out = {}
    for _ in range(a.runs):
        for key, argv in (("search", search), ("grep", grep)):
            t, stdout = timed(argv, a.dir, env_lc)
            times[key].append(t)
            out[key] = stdout

    # The peak memory from GNU time: a child's own figure would also count
    # the Python process it was forked from.
    timed_run = subprocess.run(["/usr/bin/time", "-f", "%M"] + search, cwd=a.dir, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=env_lc)
    peak = int(timed_run.stderr.decode().strip().splitlines()[-1])
    total = sum(int(line.rsplit(b":", 1)[1]) for line in out["grep"].splitlines())
    print("files: 12 x %d MB in %s, word %s" % (a.megabytes, a.dir, word))
    print("search: %s mails; grep -c -F: %d lines" % (out["search"].decode().strip(), total))
    for key in ("search", "grep"):
        t = times[key]
        print("%-7s min %.3f s  median %.3f s  max %.3f s" % (key, min(t), statistics.median(t), max(t)))
    print("ratio of medians: %.2f" % (statistics.median(times["search"]) / statistics.median(times["grep"])))
    print("peak resident memory of the search: %d KiB" % peak)
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--megabytes", type=int, default=100)
    ap.add_argument("--word", action="append", help="repeatable; default 例会")
    ap.add_argument("--dir", default="/tmp/pmk-bench-search")
    ap.add_argument("posmikan", nargs="?", default=os.path.join(TOP, "build", "posmikan"))
    a = ap.parse_args()
    names = make_files(a.dir, a.megabytes)
    posmikan = os.path.abspath(a.posmikan)
    # grep reads bytes (the C locale): in a UTF-8 locale it would first check
    # that the Shift-JIS text is UTF-8.
    env_lc = dict(os.environ, LC_ALL="C")
    for i, word in enumerate(a.word or ["例会"]):
        if i:
            print()
        bench_word(word, a, posmikan, names, env_lc)


if __name__ == "__main__":
    sys.exit(main())
