#!/usr/bin/env python3
"""Writes data/jarn_rx_4096.bin, the raw receive buffer of the Jarn sweep's
tests: 512 samples of 8 bytes. Each sample holds a little-endian counter
(bytes 0-3), the power as a little-endian signed 16-bit value (bytes 4-5) and
a filler word (bytes 6-7) that must never be read as power.

Prints the powers the tests check."""
import struct
from pathlib import Path

SAMPLES = 512


def power(i):
    # Spans the whole signed range, both signs and the extremes.
    return ((i * 331) % 65536) - 32768


out = bytearray()
for i in range(SAMPLES):
    out += struct.pack("<Ihh", 0xA5000000 + i, power(i), -1)
Path(__file__).with_name("data").joinpath("jarn_rx_4096.bin").write_bytes(out)

for i in (0, 1, 99, 255, 511):
    print(i, power(i))
