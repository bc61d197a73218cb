#!/usr/bin/env python3
"""A DSP boot monitor on a pseudo-terminal, for smoke tests over real I/O.

Prints the slave's path on the first line of stdout, then answers on the
master until killed (or until --idle seconds pass without input). With
--rate it answers only while the line is set to that rate (a pty keeps the
rate the opener programmed, so a baud search sees silence at other rates).
Logs what it received to --log when given.
"""
import argparse
import os
import select
import sys
import termios
import time

HELP = b"\r\nBoot monitor V2.4\r\n u  upload\r\n l  load\r\n i  info\r\n d  dump\r\nenter command [h for help]"
MODULE = (b"\r\nD.Module   : DSP-Board KX-1100 TMS320C6713\r\nHW-Rev  : 3.1\r\nBIOS-Rev:I.3 \r\n"
          b"Serial : 0815\r\nSet options with i\r\nenter command [h for help]")
MODULE_PAGE = b"\r\nJTAG : enabled\r\nUser : service\r\nenter command [h for help]"
LISTING = (b"\r\n[DSP]\r\ndspclk=225MHz\r\nbaudrate=115200\r\nhandshake=XON/XOFF\r\naddress = 12        \r\n"
           b"[PROGRAM]\r\nload=main.hex\r\n")
HEX_END = b":00000001FF"
RATES = {getattr(termios, "B%d" % r): r for r in (110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200)}


class Monitor:
    def __init__(self, fd, rate, log):
        self.fd, self.rate, self.log = fd, rate, log
        self.mode = "bios"
        self.receive = None  # "config", "hex", "load", "idn"
        self.prefix = b""
        self.line = b""
        self.config = b""
        self.last_input = 0.0

    def send(self, data):
        os.write(self.fd, data)

    def line_rate(self):
        return RATES.get(termios.tcgetattr(self.fd)[5], 0)

    def tick(self):
        if self.receive == "config" and self.config and time.monotonic() - self.last_input > 0.1:
            self.receive = None
            if self.log:
                with open(self.log, "ab") as f:
                    f.write(b"CONFIG:" + self.config + b"\n")
            self.send(b"\r\nupload finished successful\r\nenter command [h for help]")

    def take(self, data):
        if self.rate and self.line_rate() != self.rate:
            return
        for c in data:
            self.byte(bytes([c]))

    def byte(self, c):
        if self.receive == "config":
            self.config += c
            self.last_input = time.monotonic()
            self.send(c)
            return
        if self.receive == "hex":
            self.line += c
            self.send(c)
            if self.line.endswith(HEX_END):
                self.receive = None
                self.send(b"\r\nUpload finished successful\r\n")
            return
        if self.receive == "load":
            if c != b"\r":
                self.line += c
                return
            self.receive = None
            if self.line == b"180000":
                self.mode = "initdiag"
                self.send(self.banner())
            elif self.line == b"8000":
                self.send(MODULE)
            return
        if self.receive == "idn":
            self.line += c
            if c == b"\n":
                self.receive = None
                if self.line == b"*idn?\r\n":
                    self.send(b'*0,"Kestrelon Works KX-1100,0815,2.3"\r\n')
            return
        if self.mode == "bios":
            self.bios(c)
        elif self.mode in ("diag", "initdiag"):
            if c == b"5":
                self.send(b"Set RS232-Handshake [RTS/CTS]\r\n")
            elif c == b"6":
                self.send(b"command at RS232 port\r\n")
                self.mode = "command"
            else:
                self.send(self.banner())
        elif self.mode == "main" and c == b"*":
            self.line, self.receive = b"*", "idn"

    def banner(self):
        name = b"Diag" if self.mode == "diag" else b"InitDiag"
        return b"\r\nKestrelon Works KXxxx " + name + b" V1.2\r\n 1 memory test\r\n 5 handshake\r\n 6 protocol\r\n"

    def bios(self, c):
        prefix, self.prefix = self.prefix, b""
        if prefix == b"u" and c == b"c":
            self.config, self.receive, self.last_input = b"", "config", time.monotonic()
            self.send(b"ready to receive Config file, start upload now\r\n")
        elif prefix == b"u" and c == b"i":
            self.line, self.receive = b"", "hex"
            self.send(b"ready to receive Intel-Hex File\r\n")
        elif prefix == b"d" and c == b"c":
            self.send(b"\r\nconfig\r\n")
            self.prefix = b"C"
        elif prefix == b"C" and c == b"c":
            self.send(LISTING)
        elif c in (b"u", b"d"):
            self.prefix = c
        elif c == b"l":
            self.line, self.receive = b"", "load"
        elif c == b"h":
            self.send(HELP)
        elif c == b"i":
            self.send(MODULE_PAGE)
        elif c not in (b"\r", b"\n"):
            self.send(b"?\r\nenter command [h for help]")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rate", type=int, default=0)
    parser.add_argument("--idle", type=float, default=60.0)
    parser.add_argument("--log", default="")
    args = parser.parse_args()
    master, slave = os.openpty()
    print(os.ttyname(slave), flush=True)
    monitor = Monitor(master, args.rate, args.log)
    last = time.monotonic()
    while time.monotonic() - last < args.idle:
        ready, _, _ = select.select([master], [], [], 0.02)
        if ready:
            try:
                data = os.read(master, 4096)
            except OSError:
                time.sleep(0.02)
                continue
            last = time.monotonic()
            monitor.take(data)
        monitor.tick()
    os.close(slave)
    return 0


if __name__ == "__main__":
    sys.exit(main())
