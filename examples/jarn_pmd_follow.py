#!/usr/bin/env python3
"""Follows the "PMD Measurement Jarn" application sweep by sweep.

Jarn PMD acquires until it is stopped, and each sweep of the laser brings a
new result into the same record: "Busy" stays 0 and the record's identity in
"PlotInfo" does not change. What tells a script that a sweep arrived is the
word "Updated": the application sets its bit 0 with every new result, and the
script clears it. Cleared before the record is read, a sweep that arrives
while the script reads sets it again and is not missed.

The script activates the application, starts an acquisition over 1523 to
1570 nm at 40 nm/s, waits for SWEEPS new results (2 by default), reads each
("MeasurementGet 0", the binary record) and prints its rows, its mean DGD and
the time it was taken, then stops the acquisition.

Usage:  python3 examples/jarn_pmd_follow.py [TARGET] [SWEEPS]

TARGET is "JarnPMD1" unless given; the profile that
prepare_emulation_profile.py writes with --all has it. The port is 20248, or
TRAVO_SERVER_PORT. docs/remote-reference.md ("PMD Measurement Jarn")
describes the commands and the word.
"""
import sys
import time

# The modules beside this script are not compiled into the folder they lie in
# (a source tree).
sys.dont_write_bytecode = True
from pmd_run_raw_tcp import Travo  # noqa: E402
from travo_record import read_pmd_record  # noqa: E402

TARGET = sys.argv[1] if len(sys.argv) > 1 else "JarnPMD1"
SWEEPS = int(sys.argv[2]) if len(sys.argv) > 2 else 2
SWEEP_LIMIT_S = 120.0  # a sweep that takes longer than this is given up


def main():
    travo = Travo()
    travo.ok(TARGET, "Activate")
    # A result of an earlier acquisition is not one of this one.
    travo.ok(TARGET, "Set Updated,0")
    travo.ok(TARGET, "StartAcquisition 1523,1570,40")
    try:
        for sweep in range(1, SWEEPS + 1):
            end = time.monotonic() + SWEEP_LIMIT_S
            while int(travo.ok(TARGET, "Get Updated")) & 1 == 0:
                if time.monotonic() > end:
                    raise RuntimeError("no new sweep within %.0f s" % SWEEP_LIMIT_S)
                time.sleep(0.2)
            # Cleared first: a sweep that comes in from here on is the next one.
            travo.ok(TARGET, "Set Updated,0")
            status, record = travo.send(TARGET, "MeasurementGet 0")
            if status != 0:
                raise RuntimeError("MeasurementGet answered %d" % status)
            rows, properties = read_pmd_record(record)
            taken = properties.get("Date", (0.0, ""))[1]
            print("sweep %d: rows: %d, %.2f to %.2f nm, mean DGD [ps]: %.4f, taken: %s"
                  % (sweep, len(rows), rows[0][0], rows[-1][0], properties["PMD"][0], taken), flush=True)
    finally:
        travo.ok(TARGET, "StopAcquisition")
        # The polarimeter is free again for the next script's application.
        travo.ok(TARGET, "DeActivate")


if __name__ == "__main__":
    main()
