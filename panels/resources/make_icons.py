#!/usr/bin/env python3
"""Draws the bars' button icons and the service sheets' tree and button icons
(plain Python, no imaging library). Run it after changing a picture; the PNG
files are kept in the repository beside it and served as ":/icons/<number>"."""
import math
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons")
SIZE = 16
SS = 4  # supersampling per axis


def png(path, pixels):
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def draw(layers):
    """layers: (inside(x, y) -> bool, (r, g, b)) painted in order."""
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x, y = px + (sx + 0.5) / SS, py + (sy + 0.5) / SS
                    colour = None
                    for inside, c in layers:
                        if inside(x, y):
                            colour = c
                    if colour:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 255
            n = SS * SS
            alpha = acc[3] / n
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                k = 255 / acc[3]
                row.append((round(acc[0] * k), round(acc[1] * k), round(acc[2] * k), round(alpha)))
        rows.append(row)
    return rows


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, t):
    return lambda x, y: r - t <= math.hypot(x - cx, y - cy) <= r


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def segment(ax, ay, bx, by, w):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= w / 2
    return inside


def triangle(ax, ay, bx, by, cx, cy):
    def side(x, y, px, py, qx, qy):
        return (qx - px) * (y - py) - (qy - py) * (x - px)

    def inside(x, y):
        d = (side(x, y, ax, ay, bx, by), side(x, y, bx, by, cx, cy), side(x, y, cx, cy, ax, ay))
        return all(v >= 0 for v in d) or all(v <= 0 for v in d)
    return inside


def any_of(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


WHITE = (255, 255, 255)
ICONS = {
    # Exit: a red disc with a white cross.
    296: [(disc(8, 8, 7.5), (200, 40, 40)), (any_of(segment(5, 5, 11, 11, 2.2), segment(11, 5, 5, 11, 2.2)), WHITE)],
    # Help: a blue disc with a white "i".
    297: [(disc(8, 8, 7.5), (40, 90, 200)), (any_of(disc(8, 4.5, 1.4), box(7, 7, 9, 12.5)), WHITE)],
    # Stop Logging: a red square.
    300: [(box(3, 3, 13, 13), (200, 40, 40))],
    # Apply: a green tick.
    305: [(any_of(segment(2.5, 8.5, 6.5, 12.5, 2.6), segment(6.5, 12.5, 13.5, 3.5, 2.6)), (30, 150, 50))],
    # Properties: a sheet with lines.
    306: [(box(3, 1.5, 13, 14.5), (90, 90, 90)), (box(4, 2.5, 12, 13.5), WHITE),
          (any_of(box(5, 5, 11, 6), box(5, 8, 11, 9), box(5, 11, 9, 12)), (90, 90, 90))],
    # Clock of the logging window.
    341: [(disc(8, 8, 7.5), WHITE), (ring(8, 8, 7.5, 1.4), (60, 60, 60)),
          (any_of(segment(8, 8, 8, 3.5, 1.4), segment(8, 8, 11, 9.5, 1.4)), (60, 60, 60))],
    # Run: a green triangle pointing right.
    301: [(triangle(4, 2.5, 13.5, 8, 4, 13.5), (30, 150, 50))],
    # Accept, and a fibre heater that is off: a grey disc.
    371: [(disc(8, 8, 6), (130, 130, 130))],
    # Heater cooling: a blue disc with a white star.
    372: [(disc(8, 8, 7.5), (40, 110, 210)),
          (any_of(segment(8, 3.5, 8, 12.5, 1.4), segment(4.1, 5.8, 11.9, 10.2, 1.4),
                  segment(4.1, 10.2, 11.9, 5.8, 1.4)), WHITE)],
    # Heater heating: an orange disc with a white arrow up.
    373: [(disc(8, 8, 7.5), (230, 110, 20)),
          (any_of(segment(8, 12.5, 8, 4.5, 1.8), triangle(4.5, 7.5, 8, 3.5, 11.5, 7.5)), WHITE)],
    # Heater not connected: a grey ring struck through in red.
    374: [(ring(8, 8, 6.5, 1.4), (130, 130, 130)), (segment(3.5, 12.5, 12.5, 3.5, 1.8), (200, 40, 40))],
    # PER Live: a green ring around a green dot.
    376: [(ring(8, 8, 7, 1.6), (30, 150, 50)), (disc(8, 8, 2.5), (30, 150, 50))],
    # PER Manual: a blue circle on the sphere with its axis.
    377: [(ring(8, 8, 7, 1.2), (90, 90, 90)), (ring(8, 8, 4, 1.6), (40, 90, 200)), (disc(8, 8, 1.3), (40, 90, 200))],
    # PER (Heater): three orange heat waves.
    378: [(any_of(segment(4, 13, 5, 3, 1.5), segment(8, 13, 9, 3, 1.5), segment(12, 13, 13, 3, 1.5)),
           (230, 110, 20))],
    # Splice Align: two fibres meeting at an angle.
    379: [(segment(1.5, 9.5, 8, 8, 2.6), (40, 90, 200)), (segment(8, 8, 14.5, 4, 2.6), (200, 120, 30)),
          (disc(8, 8, 1.8), (60, 60, 60))],
    # Driver sheet, Interface: a plug with its cable.
    439: [(any_of(box(2, 5, 9, 11), segment(9, 8, 14.5, 8, 2.2)), (90, 90, 90)),
          (any_of(box(0.5, 6, 2, 7.2), box(0.5, 8.8, 2, 10)), (170, 170, 170)), (box(3, 6, 8, 10), (40, 90, 200))],
    # Driver sheet, file-system browser: a yellow folder.
    440: [(any_of(box(1.5, 4, 7, 6), box(1.5, 5.5, 14.5, 13.5)), (190, 140, 30)),
          (box(2.5, 7, 13.5, 12.5), (240, 195, 70))],
    # Driver sheet, USB controller: a chip with its pins.
    442: [(any_of(*[box(3.5 + 2.5 * i, 1.5, 4.5 + 2.5 * i, 14.5) for i in range(4)]), (150, 150, 150)),
          (box(2.5, 3.5, 13.5, 12.5), (60, 60, 60)), (disc(5, 6, 1), (150, 150, 150))],
    # Driver sheet, analog output: a sine wave over its axis.
    438: [(box(1, 7.5, 15, 8.5), (130, 130, 130)),
          (any_of(*[segment(1 + 14 * k / 24, 8 - 5 * math.sin(2 * math.pi * k / 24),
                            1 + 14 * (k + 1) / 24, 8 - 5 * math.sin(2 * math.pi * (k + 1) / 24), 1.6)
                    for k in range(24)]), (30, 150, 50))],
    # Driver sheet, further settings: a grey gear.
    441: [(any_of(disc(8, 8, 5.2), *[segment(8, 8, 8 + 7 * math.cos(a * math.pi / 4), 8 + 7 * math.sin(a * math.pi / 4),
                                              2.4) for a in range(8)]), (100, 100, 100)),
          (disc(8, 8, 2.2), WHITE)],
    # Firmware Update: a green arrow down into the instrument.
    410: [(box(2, 12, 14, 14.5), (90, 90, 90)),
          (any_of(box(6.5, 1.5, 9.5, 7), triangle(3.5, 6.5, 12.5, 6.5, 8, 11.5)), (30, 150, 50))],
    # PER WL Scan: a zigzag sweep.
    380: [(any_of(segment(1.5, 11, 5, 4, 1.6), segment(5, 4, 8.5, 12, 1.6), segment(8.5, 12, 12, 4, 1.6),
                  segment(12, 4, 14.5, 9, 1.6)), (40, 90, 200))],
}

if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for number, layers in ICONS.items():
        png(os.path.join(HERE, "%d.png" % number), draw(layers))
