#!/usr/bin/env python3
"""The first rows of the raw drive-value random walk, computed apart from the
driver code: the C run-time generator seeded with 1, single-precision steps.
Prints rows x (2 x channels) values, row by row. Usage: random_walk_rows.py
[channels] [rows]."""
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


state = 1


def rand():
    global state
    state = (state * 214013 + 2531011) & 0xFFFFFFFF
    return (state >> 16) & 0x7FFF


def step():
    return f32(f32(f32(rand() / 32767.0) * 2047.0) - 1024.0)


def walk(channels, rows):
    table = [[0] * (2 * channels) for _ in range(rows)]
    for c in range(channels):
        x = y = 2048.0
        for r in range(rows):
            while True:
                dx, dy = step(), step()
                if 1024 <= f32(x + dx) <= 3072 and 1024 <= f32(y + dy) <= 3072:
                    break
            x, y = f32(x + dx), f32(y + dy)
            table[r][2 * c], table[r][2 * c + 1] = int(x), int(y)
    return table


if __name__ == "__main__":
    channels = int(sys.argv[1]) if len(sys.argv) > 1 else 2
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    for row in walk(channels, rows):
        print(", ".join(str(v) for v in row))
