#!/usr/bin/env python3
"""notmuch and mu (maildir-utils), two readers built on GMime, index the
Maildirs that mailbox_check.py exported and must show every subject and
every sender's name whole, each name with its own address.

Usage: gmime_readers.py WORKDIR
Reads WORKDIR/expected.json and the Maildirs WORKDIR/out-CHARSET.maildir.
Exit status 0 when both readers show every fixture right."""
import email.utils
import json
import os
import shutil
import subprocess
import sys

work = sys.argv[1]
with open(os.path.join(work, "expected.json")) as f:
    expected = json.load(f)
failures = []


def run(args, env):
    return subprocess.run(args, env=env, check=True, capture_output=True, text=True, timeout=120).stdout


def notmuch(root, env):
    """(subject, from) of every message as notmuch shows it."""
    env = dict(env, NOTMUCH_CONFIG=os.path.join(root, "notmuch-config"))
    with open(env["NOTMUCH_CONFIG"], "w") as f:
        f.write(f"[database]\npath={root}\n[new]\ntags=inbox;\n[search]\nexclude_tags=\n")
    run(["notmuch", "new", "--quiet"], env)
    shown = json.loads(run(["notmuch", "show", "--format=json", "--body=false", "*"], env))
    found = []

    def walk(x):
        if isinstance(x, list):
            for y in x:
                walk(y)
        elif isinstance(x, dict) and "headers" in x:
            found.append((x["headers"].get("Subject", ""), x["headers"].get("From", "")))

    walk(shown)
    # notmuch gives From as the header's decoded text: read it as a reader would.
    return [(s, email.utils.parseaddr(f) if f else None) for s, f in found]


def mu(root, env):
    home = os.path.join(root, "mu")
    run(["mu", "init", f"--muhome={home}", f"--maildir={os.path.join(root, 'mail')}"], env)
    run(["mu", "index", f"--muhome={home}"], env)
    found = []
    for m in json.loads(run(["mu", "find", f"--muhome={home}", "--format=json", ""], env)):
        sender = m.get(":from", [None])[0]
        found.append((m.get(":subject", ""), (sender.get(":name", ""), sender[":email"]) if sender else None))
    return found


for charset in ("utf-8", "iso-2022-jp"):
    root = os.path.join(work, f"gmime-{charset}")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    shutil.copytree(os.path.join(work, f"out-{charset}.maildir"), os.path.join(root, "mail"))
    env = dict(os.environ, HOME=root, LANG="C.UTF-8", LC_ALL="C.UTF-8", XDG_CACHE_HOME=os.path.join(root, "cache"))
    for reader, read in (("notmuch", notmuch), ("mu", mu)):
        where = f"{reader} {charset}"
        shown = read(root, env)
        subjects = sorted(s for s, _ in shown)
        if subjects != sorted(expected["subjects"]):
            failures.append(f"{where}: subjects {subjects}")
        names = {sender[0]: sender[1] for _, sender in shown if sender and sender[0]}
        if names != expected["from"]:
            failures.append(f"{where}: names {names}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("gmime readers: notmuch and mu show every subject and name whole")
