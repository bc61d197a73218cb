#!/usr/bin/env python3
"""Draws the laser bar's Start (170, a green triangle) and Stop (169, a red
square) pictures, served as ":/bitmaps/<number>" (plain Python, no imaging
library). Run it after changing a picture; the PNG files are kept beside it."""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bitmaps")
W, H = 20, 16
SS = 4


def png(path, rows):
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def draw(inside, colour):
    rows = []
    for py in range(H):
        row = []
        for px in range(W):
            hits = sum(inside(px + (i + 0.5) / SS, py + (j + 0.5) / SS) for i in range(SS) for j in range(SS))
            row.append(colour + (round(255 * hits / (SS * SS)),))
        rows.append(row)
    return rows


def triangle(x, y):
    return 6 <= x and abs(y - 8) <= (15 - x) * 6 / 9


def square(x, y):
    return 5 <= x <= 15 and 3 <= y <= 13


os.makedirs(HERE, exist_ok=True)
png(os.path.join(HERE, "170.png"), draw(triangle, (0, 150, 40)))
png(os.path.join(HERE, "169.png"), draw(square, (200, 30, 30)))
