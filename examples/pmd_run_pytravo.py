#!/usr/bin/env python3
"""One PMD/PDL/Loss run driven from Python with PyTravo.

Lists what Travo holds, sets up the laser and the wavelength range, reads the
live SOP, DOP and power, runs one measurement with a bounded wait, prints the
PDL curve as numbers, saves the result as a .tvb file and prints the record's
mean DGD ("PMD") and mean PDL ("AvrgPDL") read from that file.

Usage:  PYTHONPATH=build/bin python3 examples/pmd_run_pytravo.py [TARGET] [FILE.tvb]

TARGET is the application's target name ("CompTest1" by default, the
"PMD/PDL/Loss" application added first). FILE.tvb is where the result is
saved; without it, "pmd_run.tvb" in Travo's own-files folder (Options,
"DocPath"; by default ~/Documents/My Trevanor Files), never the folder the
script runs in. Travo must run with its command
server on (Options, remote control); the port is 20248, or TRAVO_SERVER_PORT.
prepare_emulation_profile.py sets up such a Travo in emulation. The
reference of every command is docs/remote-reference.md.
"""
import math
import os
import sys
import time

import PyTravo
# The modules beside this script are not compiled into the folder they lie in
# (a source tree).
sys.dont_write_bytecode = True
from prepare_emulation_profile import own_files_folder  # noqa: E402
from travo_record import read_pmd_file  # noqa: E402

TARGET = sys.argv[1] if len(sys.argv) > 1 else "CompTest1"


def result_file():
    """FILE as given, else pmd_run.tvb in Travo's own-files folder: never the folder the script is started in
    (a source tree)."""
    if len(sys.argv) > 2:
        return os.path.abspath(sys.argv[2])
    folder = own_files_folder()
    if not folder:
        sys.exit("no home folder, so no own-files folder: give FILE.tvb")
    return os.path.join(folder, "pmd_run.tvb")


FILE = result_file()
NO_CONNECTION = 109  # the client's status when no server answers
RUN_LIMIT_S = 120.0  # a run that takes longer than this is given up
LIVE_LIMIT_S = 10.0


def send(target, command):
    """One command; its reply text, or an error with Travo's status code."""
    reply = PyTravo.SendCommand(target, command)
    status = PyTravo.LastError()
    if status == NO_CONNECTION:
        sys.exit("no Travo answers on port %s: start one with its command server on, for instance\n"
                 "    python3 examples/prepare_emulation_profile.py --all --force &\n"
                 "(--force replaces Travo's settings; examples/README.md; TRAVO_SERVER_PORT names another port)"
                 % os.environ.get("TRAVO_SERVER_PORT", "20248"))
    if status != 0:
        raise RuntimeError("%s|%s answered %d" % (target, command, status))
    return reply


def wait_until(done, limit_s, what):
    end = time.monotonic() + limit_s
    while not done():
        if time.monotonic() > end:
            raise RuntimeError("%s: not within %.0f s" % (what, limit_s))
        time.sleep(0.2)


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


# 1. What is there: every device and application, "target|name|long name|...".
# "Dir" takes its arguments separated by commas: "-a" (the long form) and "*".
# A description's own line breaks print as blanks.
for entry in dir_entries(send("Global", "Dir -a,*")):
    print("device:", " ".join(entry.splitlines()))

# 2. Set up: the application takes its instruments when it is activated; the
# range in nm, the sweep rate in nm/s (one of the laser's "SweepSpeeds") and
# the laser power in mW.
send(TARGET, "Activate")
speeds = [float(s) for s in send(TARGET, "Get SweepSpeeds").split(";") if s]
rate = 20.0 if not speeds or 20.0 in speeds else speeds[0]
send(TARGET, "Set WavelengthStart,1530")
send(TARGET, "Set WavelengthStop,1560")
send(TARGET, "Set SweepRate,%g" % rate)
send(TARGET, "Set TLSPower,1.0")
print("range: %s to %s nm at %s nm/s, %s mW" % (send(TARGET, "Get WavelengthStart"), send(TARGET, "Get WavelengthStop"),
                                               send(TARGET, "Get SweepRate"), send(TARGET, "Get TLSPower")))

# 3. Live readings at 1550 nm: Stokes S0..S3 (S0 is the power in mW), DOP (0 to 1).
send(TARGET, "Set LiveWavelength,1550")
send(TARGET, "Set UseLivePower,1")
wait_until(lambda: send(TARGET, "Get LivePower") != "undef.", LIVE_LIMIT_S, "live power")
print("live SOP:", send(TARGET, "Get LiveSOP"))
print("live DOP:", send(TARGET, "Get LiveDOP"))
print("live power [mW]:", send(TARGET, "Get LivePower"))
send(TARGET, "Set UseLivePower,0")

# 4. One run. "SingleMeasurement" answers at once; "Busy" is 1 until the run
# has ended and its result is evaluated ("LastEvalError" 0).
send(TARGET, "SingleMeasurement")
wait_until(lambda: send(TARGET, "Get Busy") == "0", RUN_LIMIT_S, "the run")
if send(TARGET, "Get LastEvalError") != "0":
    raise RuntimeError("the run was not evaluated: " + send(TARGET, "Get LastEvalError"))

# 5. The result table ("GetPlot Default"): one line per wavelength, columns
# Lambda [nm], DGD [ps], PDL [dB], Power/Loss, ... (16 in all).
rows = [[float(v) for v in line.split(",")] for line in send(TARGET, "GetPlot Default").splitlines() if line.strip()]
print("rows:", len(rows))
print("PDL curve [nm, dB]:")
for r in rows[:: max(1, len(rows) // 10)]:
    print("  %.3f %.4f" % (r[0], r[2]))
if not all(math.isfinite(r[0]) for r in rows):
    raise RuntimeError("a wavelength that is not a number")

# 6. Save the result. The record's means are properties of the record, not of
# the application ("Get PMD" answers 17): PyTravo cannot carry the binary
# record ("MeasurementGet"), so they are read from the saved file, which
# holds the same bytes.
send(TARGET, "Save " + FILE)
print("saved:", FILE)
_, properties = read_pmd_file(FILE)
print("mean DGD [ps]: %.4f" % properties["PMD"][0])
print("mean PDL [dB]: %.4f" % properties["AvrgPDL"][0])

# 7. The server serves one client at a time, and PyTravo keeps its connection
# from one command to the next: let it go, so that other clients are served.
PyTravo.Disconnect()
