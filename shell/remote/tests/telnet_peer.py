#!/usr/bin/env python3
"""A user at the Debian telnet client, driven by pexpect, against the telnet
console; written from the console's description alone.

Usage: telnet_peer.py PORT

The server's registry holds Polarimeter1, Polarimeter2, Gate and t (commands
"Name", "Say <text>", "Status <n>" ...); the first target is "CompTest*",
which matches none of them. Exits 0 when every check passed.
"""
import sys

import pexpect

HELP = (b"\r\nCommands:\r\n\r\n"
        b"target {targetname}  Sets the current target name.\r\n"
        b"cd {targetname}      Sets the current target name.\r\n"
        b"\r\n")

failures = []


def expect(child, text, what):
    try:
        child.expect_exact(text)
        return True
    except (pexpect.TIMEOUT, pexpect.EOF):
        failures.append(what)
        print("FAILED: %s; before: %r" % (what, child.before), flush=True)
        return False


def spawn(port):
    child = pexpect.spawn("telnet", ["127.0.0.1", str(port)], timeout=10)
    child.logfile_read = None
    return child


def character_mode(child):
    """Switches the client to character mode, so every key goes out at once
    (backspace included) and the server's echo is all that shows."""
    child.sendcontrol("]")
    expect(child, b"telnet>", "telnet command prompt")
    child.sendline("mode character")
    # Back in the session the client's terminal no longer echoes; what is
    # typed before that would still be echoed and sent as a whole line.
    if not child.waitnoecho(timeout=10):
        failures.append("character mode")


def main():
    port = int(sys.argv[1])

    # The exchange of a session: greeting, user, masked password, prompt.
    child = spawn(port)
    expect(child, b"Welcome at Trevanor Telnet Server\r\n", "greeting")
    expect(child, b"Enter userid:", "user prompt")
    child.send(b"customer\r")
    expect(child, b"customer\r\n", "user name echo")
    expect(child, b"Enter password: ", "password prompt")
    child.send(b"quartz271\r")
    expect(child, b"*********\r\n", "password echoed as asterisks")
    expect(child, b"CompTest*>", "first prompt")
    if b"quartz271" in child.before:
        failures.append("password echoed in clear")

    character_mode(child)

    child.send(b"help\r")
    expect(child, b"help\r\n" + HELP + b"CompTest*>", "help text")

    child.send(b"Say nobody\r")
    expect(child, b"Type help for help\r\nCompTest*>", "no such target")

    child.send(b"target Polarimeter2\r")
    expect(child, b"OK.\r\nPolarimeter2>", "target X gives the prompt X>")
    child.send(b"Name\r")
    expect(child, b"Name\r\nPolarimeter2\r\nOK.\r\nPolarimeter2>", "a command to the target")
    child.send(b"cd Polarimeter\r")
    expect(child, b"OK.\r\nPolarimeter>", "cd is target")
    child.send(b"Name\r")
    expect(child, b"Polarimeter1\r\nOK.\r\nPolarimeter>", "prefix target")
    child.send(b"Unknown\r")
    expect(child, b"Unknown\r\nType help for help\r\nPolarimeter>", "unknown command")

    # Backspace: nothing on an empty line; after "ab" it leaves "a".
    child.send(b"\b")
    child.send(b"Sayx\b hi\r")
    if expect(child, b"Sayx\b \b hi\r\nhi\r\nOK.\r\nPolarimeter>", "backspace after text") and b"\b" in child.before:
        failures.append("backspace on an empty line was echoed")

    # Pasted lines.
    child.send(b"Say one\rSay two\r")
    expect(child, b"one\r\nOK.\r\nPolarimeter>Say two\r\ntwo\r\nOK.\r\nPolarimeter>", "pasted lines")

    child.send(b"target\r")
    expect(child, b"target\r\nOK.\r\n>", "bare target gives the prompt >")
    child.send(b"quit now\r")
    expect(child, b"quit now\r\nBye Bye.\r\n>", "quit with more text keeps the session")
    child.send(b"QUIT\r")
    expect(child, b"QUIT\r\nBye Bye.\r\n", "QUIT answers")
    expect(child, pexpect.EOF, "QUIT ends the session")
    child.close()

    # The next session starts with the target the last one left.
    child = spawn(port)
    expect(child, b"Enter userid:", "second session")
    child.send(b"customer\r")
    child.send(b"quartz271\r")
    expect(child, b"*********\r\n>", "target kept across sessions")
    child.send(b"quit\r")
    expect(child, pexpect.EOF, "quit ends the session")
    child.close()

    print("telnet peer: %d checks failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
