#!/usr/bin/env python3
"""A client of the remote-control command protocol (TCP), written from the
protocol's description alone, run against a live server.

Usage: tcp_peer.py PORT SHORT_TIMEOUT_PORT TELNET_PORT

The server's registry holds the targets Polarimeter1, Polarimeter2, Gate
and t, and the global device "Global". Their commands: "Name" (reply: the
target name), "Say <text>" (reply: the text), "Reply <n>" (n reply bytes),
"Status <n>" (status n), "Data" (reply: the binary data given); "Gate|Hold
<n>" makes the server's GUI thread wait until n commands are queued.
Exits 0 when every check passed.
"""
import socket
import sys
import time

GREETING = b"#Server Ready.\r\n"
BUSY = b"#Busy.\r\n"
CONF = b"CONF"
TIMEOUT = 10.0
SHORT_TIMEOUT = 0.2  # the time-out of the server on SHORT_TIMEOUT_PORT

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, flush=True)


def connect(port, greeting=GREETING):
    s = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if greeting is not None:
        got = recv_exact(s, len(greeting))
        check(got == greeting, "greeting %r" % got)
    return s


def recv_exact(s, n):
    data = b""
    while len(data) < n:
        part = s.recv(n - len(data))
        if not part:
            break
        data += part
    return data


def recv_line(s):
    data = b""
    while not data.endswith(b"\n"):
        part = s.recv(1)
        if not part:
            break
        data += part
    return data


def recv_to_end(s):
    data = b""
    try:
        while True:
            part = s.recv(4096)
            if not part:
                return data, True
            data += part
    except socket.timeout:
        return data, False


def exchange(s, command):
    """One command as a client speaks it; gives (status, reply bytes)."""
    s.sendall(b"%d\n" % len(command))
    check(recv_exact(s, 4) == CONF, "CONF after the length line")
    chunks = [command[i:i + 1024] for i in range(0, len(command), 1024)]
    for i, chunk in enumerate(chunks):
        s.sendall(chunk)
        if i < len(chunks) - 1:
            check(recv_exact(s, 4) == CONF, "CONF after chunk %d" % i)
    line = recv_line(s)
    status, length = line.rstrip(b"\n").split(b",")
    length = int(length)
    s.sendall(CONF)
    reply = b""
    while len(reply) < length:
        reply += recv_exact(s, min(1024, length - len(reply)))
        if len(reply) < length:
            s.sendall(CONF)
    return int(status), reply


def nothing_pending(s, what):
    """The next bytes are those of a ping: nothing stray came before."""
    s.sendall(b"PING")
    check(recv_exact(s, 8) == CONF + b"PING", what + ": nothing more was sent")
    s.sendall(b"wxyz")
    check(recv_exact(s, 4) == b"wxyz", what + ": ping echo")


def pattern(n):
    return bytes(i % 251 for i in range(n))


def main():
    port, short_port, telnet_port = (int(a) for a in sys.argv[1:4])

    # Greeting; a second client gets exactly the busy text and is closed;
    # the first is served on.
    first = connect(port)
    second = connect(port, greeting=None)
    data, closed = recv_to_end(second)
    check(data == BUSY and closed, "second client: %r closed=%s" % (data, closed))
    second.close()
    check(exchange(first, b"Polarimeter1|Name") == (0, b"Polarimeter1"), "first client served on")

    # Ping.
    first.sendall(b"PING")
    check(recv_exact(first, 8) == CONF + b"PING", "ping answer")
    first.sendall(b"abcdefgh")
    check(recv_exact(first, 4) == b"abcd", "ping echoes the first 4 bytes")

    # An empty command.
    first.sendall(b"0\n")
    check(recv_exact(first, 4) == CONF, "empty command: CONF")
    check(recv_line(first) == b"100,0\n", "empty command: status 100, 0 bytes")
    first.sendall(CONF)
    nothing_pending(first, "empty command")

    # 2000-byte command, 1500-byte reply, step by step.
    command = b"t|Reply 1500".ljust(2000, b" ")
    first.sendall(b"2000\n")
    check(recv_exact(first, 4) == CONF, "2000/1500 step 3")
    first.sendall(command[:1024])
    check(recv_exact(first, 4) == CONF, "2000/1500 step 5")
    first.sendall(command[1024:])
    check(recv_exact(first, 7) == b"0,1500\n", "2000/1500 step 7")
    first.sendall(CONF)
    check(recv_exact(first, 1024) == pattern(1024), "2000/1500 step 9")
    first.sendall(CONF)
    check(recv_exact(first, 476) == pattern(1500)[1024:], "2000/1500 step 11")
    nothing_pending(first, "2000/1500")

    # Exactly 1024 command bytes after the length line: no second CONF.
    first.sendall(b"1024\n")
    check(recv_exact(first, 4) == CONF, "1024 command: CONF")
    first.sendall(b"t|Reply 0".ljust(1024, b" "))
    check(recv_line(first) == b"0,0\n", "1024 command: the status line, no second CONF")
    first.sendall(CONF)

    # Replies of 1024 and 1025 bytes.
    first.sendall(b"12\nt|Reply 1024")
    check(recv_exact(first, 4) == CONF, "1024 reply: CONF")
    check(recv_line(first) == b"0,1024\n", "1024 reply: status line")
    first.sendall(CONF)
    check(recv_exact(first, 1024) == pattern(1024), "1024 reply: one chunk")
    nothing_pending(first, "1024 reply")
    check(exchange(first, b"t|Reply 1025") == (0, pattern(1025)), "1025 reply: 1024 + 1")

    # Negative status.
    check(exchange(first, b"t|Status -7") == (-7, b""), "status -7")

    # A length line split over two sends.
    first.sendall(b"1")
    first.sendall(b"1\nt|Say split")
    check(recv_exact(first, 4) == CONF, "split length line: CONF")
    check(recv_line(first) == b"0,5\n", "split length line: status line")
    first.sendall(CONF)
    check(recv_exact(first, 5) == b"split", "split length line: reply")

    # Targets.
    for target, expected in ((b"Polarimeter", b"Polarimeter1"), (b"polarimeter*", b"Polarimeter1"),
                             (b"POL*X", b"Polarimeter1"), (b"Polarimeter2", b"Polarimeter2"),
                             (b"Global", b"Global")):
        check(exchange(first, target + b"|Name") == (0, expected), "target %r" % target)
    for text in (b"|c", b"t|", b"tc", b"t|Name|x"):
        check(exchange(first, text) == (100, b""), "malformed %r gives 100" % text)
    binary = bytes([0, 1, 2, 3, 0, 255, 10, 13, 0, 7])
    check(exchange(first, b"t|Data\0" + binary) == (0, binary), "ten binary bytes")

    # Commands of the TCP and the telnet server pending at once.
    check(exchange(first, b"Gate|Hold 2") == (0, b""), "hold")
    console = socket.create_connection(("127.0.0.1", telnet_port), timeout=TIMEOUT)
    console.sendall(b"customer\rquartz271\rtarget Polarimeter2\rSay from telnet\r")
    first.sendall(b"25\nPolarimeter1|Say from tcp")
    check(recv_exact(first, 4) == CONF, "concurrent: CONF")
    check(recv_line(first) == b"0,8\n", "concurrent: TCP status line")
    first.sendall(CONF)
    check(recv_exact(first, 8) == b"from tcp", "concurrent: TCP reply")
    seen = b""
    expected = b"Say from telnet\r\nfrom telnet\r\nOK.\r\nPolarimeter2>"
    try:
        while not seen.endswith(expected):
            part = console.recv(4096)
            if not part:
                break
            seen += part
    except socket.timeout:
        pass
    check(seen.endswith(expected), "concurrent: telnet %r" % seen)
    console.sendall(b"quit\r")
    console.close()

    # Heads that must close the connection.
    first.close()
    for head in (b"7" * 1024, b"-5\n", b"99999999999\n"):
        s = connect_when_free(port)
        s.sendall(head)
        data, closed = recv_to_end(s)
        check(closed and data in (b"", CONF), "head %r closes (got %r)" % (head[:12], data))
        s.close()

    # A client silent inside a command is dropped; the next one is served.
    silent = connect_when_free(short_port)
    silent.sendall(b"10\nabc")
    check(recv_exact(silent, 4) == CONF, "silent: CONF")
    data, closed = recv_to_end(silent)
    check(closed and data == b"", "silent client dropped")
    silent.close()
    check(served_within_short_timeout(short_port, b"t|Say next", b"next"), "next client served")

    print("tcp peer: %d checks failed" % len(failures))
    return 1 if failures else 0


def served_within_short_timeout(port, command, expected):
    """One exchange on the short time-out server. Its time-out also bounds
    this client's own steps, and a loaded machine can hold the client back
    that long: a drop is tried again, but only when the attempt lasted long
    enough for the time-out to have struck (a quicker drop is a fault)."""
    for _ in range(5):
        s = connect_when_free(port)
        start = time.monotonic()
        try:
            s.sendall(b"%d\n" % len(command) + command)
            ok = recv_exact(s, 4) == CONF
            line = recv_line(s) if ok else b""
            ok = line.endswith(b"\n")
            if ok:
                status, length = line.rstrip(b"\n").split(b",")
                s.sendall(CONF)
                reply = recv_exact(s, int(length))
                if (int(status), reply) == (0, expected):
                    return True
                ok = len(reply) == int(length)  # a wrong full reply is a fault
        except OSError:
            ok = False
        finally:
            s.close()
        if ok or time.monotonic() - start < SHORT_TIMEOUT:
            return False
    return False


def connect_when_free(port):
    """Connects, retrying while the previous session is still ending."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        s = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        greeting = recv_exact(s, len(GREETING))
        if greeting == GREETING:
            return s
        s.close()
        time.sleep(0.005)  # the previous session is closing; look again
    raise SystemExit("the server stayed busy")


if __name__ == "__main__":
    sys.exit(main())
