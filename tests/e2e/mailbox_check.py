#!/usr/bin/env python3
"""Writes fixture mail files in CP932, exports them with posmikan and reads
the results with Python's own mailbox and email packages.

Usage: mailbox_check.py POSMIKAN WORKDIR [--fixtures-only]
Exit status 0 when every header and body decodes to the expected text and
Python's email parser (policy.default) finds no defect in any header.
With --fixtures-only it writes RECMAIL.FIL and SNDMAIL.FIL and stops (the
README's picture of neomutt is made from them).  It also writes
expected.json, the subjects and names that every reader must show whole
(tests/e2e/gmime_readers.py reads it)."""
import email.policy
import json
import mailbox
import os
import email.utils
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
    mail += cp932("ＴＯ：") + cp932(to) + b"\r\n"
    mail += cp932("ＳＵＢ：") + cp932(subject) + b"\r\n"
    return mail + cp932(body)


# A body line longer than a message may hold (998 octets).
long_line = "あいうえお" * 120
rec = [
    ("山田　太郎", "PMK00002", "94/07/01", "会議の件について", "来週の会議は①の部屋です。\r\nFrom the desk of ﾔﾏﾀﾞ\r\n"),
    ("ｽｽﾞｷ", "PMK00003", "99/12/31", "年末のご挨拶", "良いお年を。\r\n"),
    # A subject starting with ASCII, cut at its 40 bytes; an ASCII name with
    # commas, quotes and parentheses; a date that cannot be read (it takes
    # the date of the mail before); JIS X 0208 signs CP932 decodes to
    # full-width forms.
    ('Smith, "J" (x)', "PMK00006", "9x/01/01", "Re: 新年度の例会のお知らせと会費の納入に", "～－∥￢―￠￡\r\n"),
    # A name that holds an address, a User-ID that holds "@", a line too
    # long for 8bit.
    ('"q" <x@evil.jp>', "x@evil.j", "94/04/13", "4/13 例会のお知らせと会費の納入について", long_line + "\r\n"),
]
with open("RECMAIL.FIL", "wb") as f:
    f.write(b"\x03".join(received(*r) for r in rec))
with open("SNDMAIL.FIL", "wb") as f:
    f.write(send("2003-01-0509:00:00", "", "PMK00002,PMK00004", "お返事", "了解しました。\r\n") + b"\x03" +
            send("1996-04-0112:00:00", "1996-04-0208:30:00", "PMK00005", "送信済み", "送りました。\r\n") + b"\x03" +
            # Japanese commas, an Internet address and a name that is no address.
            send("2003-01-0610:00:00", "", "taro@example.jp，山田さん、PMK00007", "宛先いろいろ", "各位\r\n"))

# subject: (From name or None, an address of From or To, body, year, the
# charset of the ISO-2022-JP export)
expected = {
    "会議の件について": ("山田　太郎", "PMK00002@niftyserve.or.jp", "来週の会議は①の部屋です。\nFrom the desk of ﾔﾏﾀﾞ\n", 1994,
                     "utf-8"),
    "年末のご挨拶": ("ｽｽﾞｷ", "PMK00003@niftyserve.or.jp", "良いお年を。\n", 1999, "iso-2022-jp"),
    "Re: 新年度の例会のお知らせと会費の納入に": ('Smith, "J" (x)', "PMK00006@niftyserve.or.jp", "～－∥￢―￠￡\n", 1999,
                                 "iso-2022-jp"),
    "4/13 例会のお知らせと会費の納入について": ('"q" <x@evil.jp>', "x=40evil.j@niftyserve.or.jp", long_line + "\n", 1994,
                                "iso-2022-jp"),
    "お返事": (None, "PMK00002@niftyserve.or.jp", "了解しました。\n", 2003, "iso-2022-jp"),
    "送信済み": (None, "PMK00005@niftyserve.or.jp", "送りました。\n", 1996, "iso-2022-jp"),
    "宛先いろいろ": (None, "taro@example.jp", "各位\n", 2003, "iso-2022-jp"),
}
to_lists = {"宛先いろいろ": ["taro@example.jp", "PMK00007@niftyserve.or.jp"]}
with open("expected.json", "w") as f:
    json.dump({"subjects": sorted(expected), "from": {v[0]: v[1] for v in expected.values() if v[0]}}, f,
              ensure_ascii=False)

if sys.argv[3:] == ["--fixtures-only"]:
    sys.exit(0)

failures = []


def defects(msg, where):
    """Python's strict parse of every header: no defect anywhere."""
    if msg.defects:
        failures.append(f"{where}: message defects {msg.defects}")
    for name in msg.keys():
        for value in msg.get_all(name):
            if value.defects:
                failures.append(f"{where}: {name}: {value!r}: {value.defects}")


def check(msg, where, quoted, charset):
    subject = str(msg["subject"])
    if subject not in expected:
        failures.append(f"{where}: unexpected subject {subject!r}")
        return
    defects(msg, f"{where} {subject}")
    name, addr, body, year, jis_charset = expected.pop(subject)
    if name is not None:
        if len(msg["from"].addresses) != 1:
            failures.append(f"{where}: From {msg['from']!r} is not one address")
        sender = msg["from"].addresses[0]
        if (sender.display_name, sender.addr_spec) != (name, addr):
            failures.append(f"{where}: From {sender.display_name!r} {sender.addr_spec!r}")
        # The older parser, that many programs still use, reads it alike.
        if email.utils.parseaddr(str(msg["from"]))[1] != addr:
            failures.append(f"{where}: parseaddr reads From {msg['from']!r} as another address")
    else:
        got_to = [a.addr_spec for a in msg["to"].addresses]
        if got_to != to_lists.get(subject, got_to) or addr not in got_to:
            failures.append(f"{where}: To {msg['to']!r}")
    if msg["date"] is None or msg["date"].datetime.year != year:
        failures.append(f"{where}: Date {msg['date']!r}")
    if charset == "iso-2022-jp" and msg.get_content_charset() != jis_charset:
        failures.append(f"{where} {subject}: charset {msg.get_content_charset()}")
    got = msg.get_content()
    if msg.get_content_charset() == "iso-2022-jp":
        # The same JIS X 0208 codes that CP932 reads as full-width forms.
        body = body.translate(str.maketrans("～－∥￢￠￡", "〜−‖¬¢£"))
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
            check(msg, out, fmt == "mbox", charset)
            count += 1
            if raw.startswith(b"From ") and b" 1970\n" in raw.split(b"\n", 1)[0] + b"\n":
                failures.append(f"{out}: an mbox envelope of 1970")
        if count != len(saved):
            failures.append(f"{out}: {count} mails")
        expected.update(saved)
        if fmt == "maildir":
            flags = sorted(m.get_flags() for m in box)
            if flags != sorted(["S", "S", "S", "S", "DS", "S", "DS"]):
                failures.append(f"{out}: flags {flags}")

# The undated mail says what its own date was.
box = mailbox.mbox("out-utf-8.mbox")
undated = [m for m in box if "X-Posmikan-Date" in m]
if [m["X-Posmikan-Date"] for m in undated] != ["9x/01/01 10:23"]:
    failures.append(f"X-Posmikan-Date: {[m['X-Posmikan-Date'] for m in undated]}")
long_mails = [m for m in box if m["Content-Transfer-Encoding"] == "quoted-printable"]
if len(long_mails) != 1 or max(len(line) for line in long_mails[0].as_bytes().split(b"\n")) > 998:
    failures.append("the mail with a long line is not quoted-printable within 998 octets a line")

# Sending the draft and deleting a mail, then exporting again into the same
# Maildir: each mail is still one message, under its new flags.
before = {m["message-id"] for m in mailbox.Maildir("out-utf-8.maildir", create=False)}
with open("SNDMAIL.FIL", "r+b") as f:
    f.seek(21)
    f.write(b" 2003-01-05" + b"12:00:00")  # the first mail sent, as the program stamps it
with open("RECMAIL.FIL", "r+b") as f:
    f.write(b"#D ")  # the first mail deleted
subprocess.run([posmikan, "export", "--format=maildir", "--include-deleted", "-o", "out-utf-8.maildir",
                "RECMAIL.FIL", "SNDMAIL.FIL"], check=True)
maildir = mailbox.Maildir("out-utf-8.maildir", create=False)
again = [(email.message_from_bytes(maildir.get_bytes(k), policy=email.policy.default), maildir.get_message(k))
         for k in maildir.keys()]
ids = [m["message-id"] for m, _ in again]
if sorted(ids) != sorted(before) or len(ids) != len(expected):
    failures.append(f"re-export: {len(ids)} messages, Message-IDs {'kept' if set(ids) == before else 'changed'}")
flags = {str(m["subject"]): md.get_flags() for m, md in again}
sent = [m for m, _ in again if str(m["subject"]) == "お返事"]
if flags.get("会議の件について") != "ST" or flags.get("お返事") != "S" or "X-Posmikan-Sent" not in sent[0]:
    failures.append(f"re-export flags {flags}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("mailbox: every export read back")
