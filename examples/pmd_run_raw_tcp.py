#!/usr/bin/env python3
"""One PMD/PDL/Loss run over Travo's TCP command protocol, without PyTravo.

The same steps as pmd_run_pytravo.py, spoken on the socket directly, and the
result read from the binary record that "MeasurementGet" gives (PyTravo stops
at a reply's first zero byte, so binary replies need the raw protocol or the C
client libTravoClient). Prints the record's mean DGD ("PMD") and mean PDL
("AvrgPDL") and its PDL curve, and saves the result as a .tvb file.

Usage:  python3 examples/pmd_run_raw_tcp.py [TARGET] [FILE.tvb]

TARGET and FILE.tvb as in pmd_run_pytravo.py; without FILE.tvb the result is
"pmd_run_raw.tvb" in Travo's own-files folder.

The port is 20248, or TRAVO_SERVER_PORT. The protocol and the record layout
are described in docs/remote-reference.md.
"""
import math
import os
import socket
import sys
import time

# The modules beside this script are not compiled into the folder they lie in
# (a source tree).
sys.dont_write_bytecode = True
from prepare_emulation_profile import own_files_folder  # noqa: E402
from travo_record import read_pmd_record  # noqa: E402

TARGET = sys.argv[1] if len(sys.argv) > 1 else "CompTest1"


def result_file():
    """FILE as given, else pmd_run_raw.tvb in Travo's own-files folder: never the folder the script is started in
    (a source tree)."""
    if len(sys.argv) > 2:
        return os.path.abspath(sys.argv[2])
    folder = own_files_folder()
    if not folder:
        sys.exit("no home folder, so no own-files folder: give FILE.tvb")
    return os.path.join(folder, "pmd_run_raw.tvb")


PORT = int(os.environ.get("TRAVO_SERVER_PORT", "20248"))
RUN_LIMIT_S = 120.0
CHUNK = 1024


class Travo:
    """One connection to Travo's command server."""

    def __init__(self, host="127.0.0.1", port=PORT, timeout_s=30.0):
        try:
            self.sock = socket.create_connection((host, port), timeout=timeout_s)
        except OSError as error:
            sys.exit("no Travo answers on %s:%d (%s): start one with its command server on, for instance\n"
                     "    python3 examples/prepare_emulation_profile.py --all --force &\n"
                     "(--force replaces Travo's settings; examples/README.md; TRAVO_SERVER_PORT names another port)"
                     % (host, port, error.strerror))
        # Every step is a small write awaited by a read: with Nagle's algorithm
        # on, a request may wait for the acknowledgement of the step before it
        # (docs/remote.md, "Clients and TCP_NODELAY").
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        greeting = self.sock.recv(512)
        if b"Busy" in greeting:
            raise RuntimeError("the server serves another client")

    def _exact(self, n):
        data = bytearray()
        while len(data) < n:
            part = self.sock.recv(n - len(data))
            if not part:
                raise RuntimeError("connection closed")
            data += part  # a bytearray grows in place: linear in the reply's size
        return bytes(data)

    def send(self, target, command, data=b""):
        """(status, reply bytes) of "target|command" (binary data after a NUL)."""
        request = ("%s|%s" % (target, command)).encode() + ((b"\0" + data) if data else b"")
        self.sock.sendall(b"%d\n" % len(request))
        self._exact(4)  # "CONF"
        for start in range(0, len(request), CHUNK):
            self.sock.sendall(request[start:start + CHUNK])
            if start + CHUNK < len(request):
                self._exact(4)  # "CONF" after every chunk but the last
        head = bytearray()
        while not head.endswith(b"\n"):
            head += self._exact(1)
        status, length = (int(x) for x in head.decode().split(","))
        self.sock.sendall(b"CONF")
        # Gathered in a bytearray: adding chunks to a bytes object copies the
        # whole reply each time, and a reply of megabytes then takes seconds.
        reply = bytearray()
        while len(reply) < length:
            reply += self._exact(min(CHUNK, length - len(reply)))
            if len(reply) < length:
                self.sock.sendall(b"CONF")  # after every chunk but the last
        return status, bytes(reply)

    def ok(self, target, command):
        status, reply = self.send(target, command)
        if status != 0:
            raise RuntimeError("%s|%s answered %d" % (target, command, status))
        return reply.decode("utf-8", "replace")


def dir_entries(reply):
    """The entries of "Dir -a": one per target, separated by line breaks; a
    description (between double quotes) may hold line breaks of its own, so an
    entry ends only at a line break outside the quotes."""
    entries, entry = [], None
    for line in reply.splitlines():
        entry = line if entry is None else entry + "\n" + line
        if entry.count('"') % 2 == 0:
            entries.append(entry)
            entry = None
    if entry is not None:
        entries.append(entry)
    return entries


def main():
    file = result_file()
    travo = Travo()
    # Every target: "Dir" with the arguments "-a" and "*" (arguments are separated by commas).
    # A description's own line breaks print as blanks.
    for entry in dir_entries(travo.ok("Global", "Dir -a,*")):
        print("device:", " ".join(entry.splitlines()))

    travo.ok(TARGET, "Activate")
    for command in ("Set WavelengthStart,1530", "Set WavelengthStop,1560", "Set SweepRate,20", "Set TLSPower,1.0"):
        travo.ok(TARGET, command)

    travo.ok(TARGET, "Set LiveWavelength,1550")
    travo.ok(TARGET, "Set UseLivePower,1")
    end = time.monotonic() + 10.0
    while travo.ok(TARGET, "Get LivePower") == "undef." and time.monotonic() < end:
        time.sleep(0.2)
    print("live SOP:", travo.ok(TARGET, "Get LiveSOP"), "DOP:", travo.ok(TARGET, "Get LiveDOP"))
    travo.ok(TARGET, "Set UseLivePower,0")

    travo.ok(TARGET, "SingleMeasurement")
    end = time.monotonic() + RUN_LIMIT_S
    while travo.ok(TARGET, "Get Busy") != "0":
        if time.monotonic() > end:
            raise RuntimeError("the run did not end within %.0f s" % RUN_LIMIT_S)
        time.sleep(0.2)
    if travo.ok(TARGET, "Get LastEvalError") != "0":
        raise RuntimeError("the run was not evaluated")

    # Plot 1 ("DGD") shows the result record.
    status, record = travo.send(TARGET, "MeasurementGet 1")
    if status != 0:
        raise RuntimeError("MeasurementGet answered %d" % status)
    rows, properties = read_pmd_record(record)
    print("rows:", len(rows))
    print("mean DGD [ps]: %.4f" % properties["PMD"][0])
    print("mean PDL [dB]: %.4f" % properties["AvrgPDL"][0])
    print("PDL curve [nm, dB]:")
    for row in rows[:: max(1, len(rows) // 10)]:
        print("  %.3f %.4f" % (row[0], row[2]))
    if not all(math.isfinite(row[0]) for row in rows):
        raise RuntimeError("a wavelength that is not a number")

    travo.ok(TARGET, "Save " + file)
    print("saved:", file)


if __name__ == "__main__":
    main()
