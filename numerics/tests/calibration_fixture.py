#!/usr/bin/python3
"""Writes the calibration-set file that CalibrationTest saves, byte by byte.

Usage: calibration_fixture.py <output file>

Big-endian throughout: tag, version, kind, the counted date and description,
the wavelength, the entry count, then per entry its value and 16 matrix
values row by row.
"""
import struct
import sys


def counted(text):
    data = text.encode("utf-8")
    return struct.pack(">I", len(data)) + data


def entry(k):
    value = 0.5 + k
    matrix = [(k + 1) * 0.25 * (i + 1) - 0.125 * j for i in range(4) for j in range(4)]
    return struct.pack(">d", value) + struct.pack(">16d", *matrix)


out = struct.pack(">IIi", 0x19730026, 0x101, 7)
out += counted("2026/12/12 10:00:00")
out += counted("Fixture set")
out += struct.pack(">d", 1310.5)
out += struct.pack(">i", 3)
for k in range(3):
    out += entry(k)

with open(sys.argv[1], "wb") as f:
    f.write(out)
