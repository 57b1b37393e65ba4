#!/usr/bin/env python3
"""The far end of a line for the terminal-mode end-to-end tests.

    line_peer.py pty DIR        holds the master side of a new pty
    line_peer.py telnet DIR     a loopback telnet server for one client

It writes DIR/where (the pty's slave path, or the TCP port), waits for the
bytes the test types (DIR/expect, written by the test beforehand), keeps what
arrived in DIR/typed, sends the reply (kept in DIR/sent as the data bytes,
before any telnet escaping) and then reads on until the client goes or time
runs out.  The telnet server negotiates BINARY both ways, SGA and ECHO, and
records what the client asked for in DIR/options.  Only the standard library.
"""
import os
import select
import socket
import sys
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA = 0, 1, 3

REPLY = (b"\r\n" + "日本語のテキスト".encode("cp932") + b"\r\n" +
         b"\x1b[2J\x1b[31mRED\x1b[0m\r\n" +
         b"IAC byte:\xff.\r\n" +
         "半角ｶﾅ全角カナ".encode("cp932") + b"END\r\n")


def write_file(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


class TelnetParser:
    """Splits a received telnet stream into data and commands."""

    def __init__(self):
        self.state = "data"
        self.verb = 0
        self.commands = []

    def feed(self, chunk):
        data = bytearray()
        for b in chunk:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    data.append(b)
            elif self.state == "iac":
                if b == IAC:
                    data.append(IAC)
                    self.state = "data"
                elif b in (DO, DONT, WILL, WONT):
                    self.verb = b
                    self.state = "option"
                elif b == SB:
                    self.state = "sb"
                else:
                    self.state = "data"
            elif self.state == "option":
                self.commands.append((self.verb, b))
                self.state = "data"
            elif self.state == "sb":
                if b == IAC:
                    self.state = "sb_iac"
            elif self.state == "sb_iac":
                self.state = "data" if b == SE else "sb"
        return bytes(data)


def main():
    mode, directory = sys.argv[1], sys.argv[2]
    deadline = time.monotonic() + 60
    parser = None
    if mode == "pty":
        master, slave = os.openpty()
        write_file(os.path.join(directory, "where"), os.ttyname(slave).encode())
        # The slave stays open here too, so that the client's open and
        # close never hang the pty up before the test is done with it.
        conn_read = lambda: os.read(master, 65536)
        conn_write = lambda data: os.write(master, data)
        fd = master
    else:
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        write_file(os.path.join(directory, "where"), str(server.getsockname()[1]).encode())
        server.settimeout(30)
        conn, _ = server.accept()
        conn.sendall(bytes([IAC, DO, BINARY, IAC, WILL, BINARY, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, ECHO]))
        parser = TelnetParser()
        conn_read = lambda: conn.recv(65536)
        conn_write = conn.sendall
        fd = conn.fileno()

    expect_path = os.path.join(directory, "expect")
    while not os.path.exists(expect_path) and time.monotonic() < deadline:
        time.sleep(0.05)
    with open(expect_path, "rb") as f:
        expect = f.read()

    typed = bytearray()
    replied = False
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = conn_read()
            except OSError:
                chunk = b""
            if not chunk:
                break  # the client has gone
            data = parser.feed(chunk) if parser else chunk
            if not replied:
                typed += data
                if mode == "telnet":
                    conn_write(data.replace(b"\xff", b"\xff\xff"))  # the server's echo
        if not replied and len(typed) >= len(expect):
            write_file(os.path.join(directory, "typed"), bytes(typed))
            if parser:
                asked = sorted({"%s %d" % ({DO: "DO", DONT: "DONT", WILL: "WILL", WONT: "WONT"}[v], o)
                                for v, o in parser.commands})
                write_file(os.path.join(directory, "options"), ("\n".join(asked) + "\n").encode())
            sent = (bytes(typed) if mode == "telnet" else b"") + REPLY
            write_file(os.path.join(directory, "sent"), sent)
            conn_write(REPLY.replace(b"\xff", b"\xff\xff") if parser else REPLY)
            replied = True
    if not replied:
        write_file(os.path.join(directory, "typed"), bytes(typed))


if __name__ == "__main__":
    main()
