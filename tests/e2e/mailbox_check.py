#!/usr/bin/env python3
"""Writes fixture mail files in CP932, exports them with posmikan and reads
the results with Python's own mailbox and email packages.

Usage: mailbox_check.py POSMIKAN WORKDIR [--fixtures-only]
Exit status 0 when every header and body decodes to the expected text.
With --fixtures-only it writes RECMAIL.FIL and SNDMAIL.FIL and stops (the
README's picture of neomutt is made from them)."""
import email.policy
import mailbox
import os
import subprocess
import sys

posmikan, work = sys.argv[1], sys.argv[2]
os.chdir(work)


def cp932(text):
    return text.encode("cp932")


def received(name, user_id, date, title, body):
    name_col = cp932(name).ljust(16)[:16]
    header = cp932("発：") + name_col + cp932("（") + user_id.encode().ljust(8) + cp932("）") + \
        cp932("　日時：") + date.encode() + b" 10:23\r\n"
    subject = cp932("　　件名：") + cp932(title) + b"\r\n"
    return header + subject + cp932(body)


def send(created, sent, to, subject, body):
    head = b"#S " + created.encode() + ((b" " + sent.encode() + b" " * 10) if sent else b" " * 29)
    assert len(head) == 50
    mail = head + b"\r\n"
    mail += cp932("ＴＯ：") + to.encode() + b"\r\n"
    mail += cp932("ＳＵＢ：") + cp932(subject) + b"\r\n"
    return mail + cp932(body)


rec = [
    ("山田　太郎", "PMK00002", "94/07/01", "会議の件について", "来週の会議は①の部屋です。\r\nFrom the desk of ﾔﾏﾀﾞ\r\n"),
    ("ｽｽﾞｷ", "PMK00003", "99/12/31", "年末のご挨拶", "良いお年を。\r\n"),
]
with open("RECMAIL.FIL", "wb") as f:
    f.write(b"\x03".join(received(*r) for r in rec))
with open("SNDMAIL.FIL", "wb") as f:
    f.write(send("2003-01-0509:00:00", "", "PMK00002,PMK00004", "お返事", "了解しました。\r\n") + b"\x03" +
            send("1996-04-0112:00:00", "1996-04-0208:30:00", "PMK00005", "送信済み", "送りました。\r\n"))

if sys.argv[3:] == ["--fixtures-only"]:
    sys.exit(0)

expected = {
    "会議の件について": ("山田　太郎", "PMK00002@niftyserve.or.jp", "来週の会議は①の部屋です。\nFrom the desk of ﾔﾏﾀﾞ\n", 1994),
    "年末のご挨拶": ("ｽｽﾞｷ", "PMK00003@niftyserve.or.jp", "良いお年を。\n", 1999),
    "お返事": (None, "PMK00002@niftyserve.or.jp", "了解しました。\n", 2003),
    "送信済み": (None, "PMK00005@niftyserve.or.jp", "送りました。\n", 1996),
}
failures = []


def check(msg, where, quoted):
    subject = str(msg["subject"])
    if subject not in expected:
        failures.append(f"{where}: unexpected subject {subject!r}")
        return
    name, addr, body, year = expected.pop(subject)
    if name is not None:
        sender = msg["from"].addresses[0]
        if (sender.display_name, sender.addr_spec) != (name, addr):
            failures.append(f"{where}: From {sender.display_name!r} {sender.addr_spec!r}")
    else:
        if addr not in [a.addr_spec for a in msg["to"].addresses]:
            failures.append(f"{where}: To {msg['to']!r}")
    if msg["date"].datetime.year != year:
        failures.append(f"{where}: Date {msg['date']!r}")
    got = msg.get_content()
    if quoted:
        # An mbox quotes a body line starting "From "; Python's reader leaves
        # the quote in place (mboxrd readers take one ">" off).
        body = body.replace("\nFrom ", "\n>From ")
    if got != body:
        failures.append(f"{where}: body {got!r}")


for charset in ("utf-8", "iso-2022-jp"):
    for fmt in ("mbox", "maildir"):
        out = f"out-{charset}.{fmt}"
        subprocess.run([posmikan, "export", f"--format={fmt}", f"--charset={charset}", "-o", out,
                        "RECMAIL.FIL", "SNDMAIL.FIL"], check=True)
        box = mailbox.mbox(out) if fmt == "mbox" else mailbox.Maildir(out, create=False)
        saved = dict(expected)
        count = 0
        for key in box.keys():
            raw = box.get_bytes(key)
            msg = email.message_from_bytes(raw, policy=email.policy.default)
            check(msg, out, fmt == "mbox")
            count += 1
        if count != 4:
            failures.append(f"{out}: {count} mails")
        expected.update(saved)
        if fmt == "maildir":
            flags = sorted(m.get_flags() for m in box)
            if flags != sorted(["S", "S", "DS", "S"]):
                failures.append(f"{out}: flags {flags}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("mailbox: every export read back")
