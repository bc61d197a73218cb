#!/usr/bin/env python3
"""Draws the service pages' pictures (plain Python, no imaging library), served
as ":/bitmaps/<number>". Run it after changing a picture; the PNG files are
kept in the repository beside it.

408: the analog output page's picture, the instrument's four analog output
ports (BNC sockets) numbered by dots, each with a trace above it."""
import math
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bitmaps")
SS = 4  # supersampling per axis


def png(path, w, h, rows):
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def draw(w, h, layers):
    """layers: (inside(x, y) -> bool, (r, g, b)) painted in order."""
    rows = []
    for py in range(h):
        row = []
        for px in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x, y = px + (sx + 0.5) / SS, py + (sy + 0.5) / SS
                    colour = None
                    for inside, c in layers:
                        if inside(x, y):
                            colour = c
                    if colour:
                        for i in range(3):
                            acc[i] += colour[i]
                        acc[3] += 255
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                k = 255 / acc[3]
                row.append(tuple(round(acc[i] * k) for i in range(3)) + (round(acc[3] / (SS * SS)),))
        rows.append(row)
    return rows


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, t):
    return lambda x, y: r - t <= math.hypot(x - cx, y - cy) <= r


def rounded_box(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def polyline(points, w):
    def inside(x, y):
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            if math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= w / 2:
                return True
        return False
    return inside


def any_of(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def analog_ports():
    w, h = 128, 56
    panel, edge = (70, 70, 75), (45, 45, 50)
    metal, dark, trace = (200, 200, 205), (30, 30, 30), (60, 200, 90)
    layers = [(rounded_box(0, 0, w, h, 5), edge), (rounded_box(1.5, 1.5, w - 1.5, h - 1.5, 4), panel)]
    for port in range(4):
        cx = 16 + 32 * port
        # A different trace above each port: sine, square, ramp, steady level.
        if port == 0:
            points = [(cx - 11 + k, 14 - 5 * math.sin(2 * math.pi * k / 11)) for k in range(23)]
        elif port == 1:
            points = [(cx - 11, 18), (cx - 5, 18), (cx - 5, 9), (cx + 1, 9), (cx + 1, 18), (cx + 7, 18), (cx + 7, 9),
                      (cx + 11, 9)]
        elif port == 2:
            points = [(cx - 11, 18), (cx - 1, 9), (cx - 1, 18), (cx + 10, 9)]
        else:
            points = [(cx - 11, 13), (cx + 11, 13)]
        layers.append((polyline(points, 1.6), trace))
        # The BNC socket: bayonet lugs, metal ring, insulator and centre pin.
        layers.append((any_of(disc(cx - 8.5, 36, 1.6), disc(cx + 8.5, 36, 1.6)), metal))
        layers.append((disc(cx, 36, 8), metal))
        layers.append((ring(cx, 36, 8, 1.2), (150, 150, 155)))
        layers.append((disc(cx, 36, 5), dark))
        layers.append((disc(cx, 36, 1.6), (220, 180, 60)))
        # The port number as dots under the socket.
        for k in range(port + 1):
            layers.append((disc(cx - 3 * port / 2 + 3 * k, 50, 1.1), (230, 230, 230)))
    return w, h, draw(w, h, layers)


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    w, h, rows = analog_ports()
    png(os.path.join(HERE, "408.png"), w, h, rows)
