#!/usr/bin/env python3
"""Draws the shell's icons, tool-bar strips and sounds (plain Python, no
imaging library). Run it after changing a picture; the outputs are kept in
the repository beside it."""
import math
import os
import struct
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 4  # supersampling per axis


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.W, self.H = w * SS, h * SS
        self.px = [[(0, 0, 0, 0)] * self.W for _ in range(self.H)]

    def _blend(self, x, y, c):
        if 0 <= x < self.W and 0 <= y < self.H:
            self.px[y][x] = c

    def shape(self, inside, colour, box=None):
        x0, y0, x1, y1 = box if box else (0, 0, self.w, self.h)
        for Y in range(max(0, int(y0 * SS)), min(self.H, int(math.ceil(y1 * SS)))):
            for X in range(max(0, int(x0 * SS)), min(self.W, int(math.ceil(x1 * SS)))):
                if inside((X + 0.5) / SS, (Y + 0.5) / SS):
                    self._blend(X, Y, colour)

    def rect(self, x0, y0, x1, y1, c):
        self.shape(lambda x, y: x0 <= x < x1 and y0 <= y < y1, c, (x0, y0, x1, y1))

    def circle(self, cx, cy, r, c):
        self.shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, c, (cx - r, cy - r, cx + r, cy + r))

    def ring(self, cx, cy, r, t, c, gap=None):
        def inside(x, y):
            d = math.hypot(x - cx, y - cy)
            if not (r - t <= d <= r):
                return False
            if gap:
                a = math.degrees(math.atan2(cy - y, x - cx)) % 360
                return not (gap[0] <= a <= gap[1])
            return True
        self.shape(inside, c, (cx - r, cy - r, cx + r, cy + r))

    def ellipse(self, cx, cy, rx, ry, t, c):
        def inside(x, y):
            v = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
            vi = ((x - cx) / max(rx - t, 0.1)) ** 2 + ((y - cy) / max(ry - t, 0.1)) ** 2
            return v <= 1 and vi >= 1
        self.shape(inside, c, (cx - rx, cy - ry, cx + rx, cy + ry))

    def line(self, xa, ya, xb, yb, t, c):
        dx, dy = xb - xa, yb - ya
        L2 = dx * dx + dy * dy or 1e-9
        def inside(x, y):
            u = max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / L2))
            return math.hypot(x - (xa + u * dx), y - (ya + u * dy)) <= t / 2
        self.shape(inside, c, (min(xa, xb) - t, min(ya, yb) - t, max(xa, xb) + t, max(ya, yb) + t))

    def poly(self, pts, c):
        def inside(x, y):
            n, hit = len(pts), False
            for i in range(n):
                (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % n]
                if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                    hit = not hit
            return hit
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        self.shape(inside, c, (min(xs), min(ys), max(xs), max(ys)))

    def rgba(self):
        out = []
        for y in range(self.h):
            row = []
            for x in range(self.w):
                acc = [0, 0, 0, 0]
                for sy in range(SS):
                    for sx in range(SS):
                        r, g, b, a = self.px[y * SS + sy][x * SS + sx]
                        acc[0] += r * a; acc[1] += g * a; acc[2] += b * a; acc[3] += a
                n = SS * SS
                a = acc[3]
                row.append((acc[0] // a, acc[1] // a, acc[2] // a, a // n) if a else (0, 0, 0, 0))
            out.append(row)
        return out


def write_png(path, rows):
    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


BLUE, DARK, WHITE = (40, 90, 170, 255), (40, 40, 50, 255), (255, 255, 255, 255)
YELLOW, GREEN, ORANGE, RED, GREY = (235, 185, 50, 255), (40, 140, 70, 255), (230, 120, 30, 255), (200, 50, 50, 255), (120, 120, 130, 255)


def g_app(c, s):
    c.circle(s / 2, s / 2, s * 0.47, BLUE)
    c.ellipse(s / 2, s / 2, s * 0.36, s * 0.18, s * 0.07, WHITE)
    c.line(s * 0.2, s * 0.8, s * 0.8, s * 0.2, s * 0.07, WHITE)


def g_open(c, s):
    c.rect(s * .08, s * .22, s * .45, s * .34, YELLOW)
    c.rect(s * .08, s * .3, s * .92, s * .82, (210, 160, 40, 255))
    c.poly([(s * .18, s * .45), (s * .98, s * .45), (s * .86, s * .82), (s * .06, s * .82)], YELLOW)


def g_save(c, s):
    c.rect(s * .12, s * .12, s * .88, s * .88, BLUE)
    c.rect(s * .25, s * .12, s * .75, s * .4, WHITE)
    c.rect(s * .3, s * .6, s * .7, s * .88, (200, 210, 230, 255))


def g_appl(c, s):
    for i in range(2):
        for j in range(2):
            c.rect(s * (.12 + .42 * i), s * (.12 + .42 * j), s * (.46 + .42 * i), s * (.46 + .42 * j),
                   [BLUE, ORANGE, GREEN, RED][i * 2 + j])


def g_browser(c, s):
    c.line(s * .25, s * .2, s * .25, s * .8, s * .06, GREY)
    for y in (.45, .8):
        c.line(s * .25, s * y, s * .55, s * y, s * .06, GREY)
    c.rect(s * .1, s * .08, s * .4, s * .3, BLUE)
    for y in (.45, .8):
        c.rect(s * .5, s * (y - .11), s * .9, s * (y + .11), GREEN)


def g_options(c, s):
    for k in range(8):
        a = k * math.pi / 4
        c.line(s / 2, s / 2, s / 2 + s * .42 * math.cos(a), s / 2 + s * .42 * math.sin(a), s * .16, GREY)
    c.circle(s / 2, s / 2, s * .3, GREY)
    c.circle(s / 2, s / 2, s * .12, (0, 0, 0, 0))


def page(c, s, colour):
    c.poly([(s * .18, s * .06), (s * .64, s * .06), (s * .84, s * .26), (s * .84, s * .94), (s * .18, s * .94)], WHITE)
    c.line(s * .18, s * .06, s * .18, s * .94, s * .05, colour)
    c.line(s * .18, s * .94, s * .84, s * .94, s * .05, colour)
    c.line(s * .84, s * .26, s * .84, s * .94, s * .05, colour)
    c.line(s * .18, s * .06, s * .64, s * .06, s * .05, colour)
    c.line(s * .64, s * .06, s * .84, s * .26, s * .05, colour)


def g_report(c, s):
    page(c, s, DARK)
    for y in (.35, .5, .65, .8):
        c.line(s * .3, s * y, s * .72, s * y, s * .05, GREY)


def g_excel(c, s):
    page(c, s, GREEN)
    c.rect(s * .28, s * .32, s * .74, s * .84, GREEN)
    for y in (.45, .58, .71):
        c.line(s * .28, s * y, s * .74, s * y, s * .03, WHITE)
    c.line(s * .51, s * .32, s * .51, s * .84, s * .03, WHITE)


def g_matlab(c, s):
    c.poly([(s * .05, s * .85), (s * .45, s * .15), (s * .62, s * .5), (s * .95, s * .85)], ORANGE)
    c.poly([(s * .45, s * .15), (s * .62, s * .5), (s * .5, s * .6)], RED)


def g_updates(c, s):
    c.ring(s / 2, s / 2, s * .4, s * .12, GREEN, gap=(60, 120))
    c.poly([(s * .58, s * .02), (s * .78, s * .18), (s * .54, s * .3)], GREEN)


def g_wizard(c, s):
    pts = []
    for k in range(10):
        r = s * (.45 if k % 2 == 0 else .2)
        a = -math.pi / 2 + k * math.pi / 5
        pts.append((s / 2 + r * math.cos(a), s * .52 + r * math.sin(a)))
    c.poly(pts, YELLOW)


def g_remote(c, s):
    c.line(s * .25, s * .7, s * .75, s * .3, s * .08, GREY)
    c.circle(s * .25, s * .7, s * .18, BLUE)
    c.circle(s * .75, s * .3, s * .18, GREEN)


def g_general_sheet(c, s):
    page(c, s, BLUE)
    c.line(s * .32, s * .56, s * .46, s * .72, s * .09, GREEN)
    c.line(s * .46, s * .72, s * .72, s * .36, s * .09, GREEN)


def g_gpib(c, s):
    c.rect(s * .1, s * .3, s * .9, s * .7, GREY)
    c.rect(s * .18, s * .4, s * .82, s * .6, DARK)
    for k in range(6):
        c.circle(s * (.26 + k * .096), s * .5, s * .035, YELLOW)


def g_snapshot(c, s):
    page(c, s, DARK)
    c.circle(s * .51, s * .32, s * .07, BLUE)
    c.rect(s * .45, s * .45, s * .57, s * .8, BLUE)


def g_server(c, s):
    c.rect(s * .28, s * .06, s * .72, s * .94, GREY)
    for y in (.2, .42, .64):
        c.rect(s * .34, s * y, s * .66, s * (y + .12), DARK)
        c.circle(s * .6, s * (y + .06), s * .035, GREEN)


def g_folder(c, s):
    c.rect(s * .08, s * .2, s * .45, s * .32, YELLOW)
    c.rect(s * .08, s * .28, s * .92, s * .82, (210, 160, 40, 255))
    c.line(s * .2, s * .58, s * .8, s * .58, s * .06, WHITE)


def g_thermometer(c, s):
    c.line(s * .5, s * .14, s * .5, s * .66, s * .22, GREY)
    c.circle(s * .5, s * .76, s * .17, GREY)
    c.line(s * .5, s * .36, s * .5, s * .7, s * .09, RED)
    c.circle(s * .5, s * .76, s * .11, RED)


def g_log(c, s):
    page(c, s, DARK)
    for y in (.4, .6, .8):
        c.line(s * .32, s * y, s * .7, s * y, s * .08, BLUE)


def g_new(c, s):
    page(c, s, DARK)


def g_about(c, s):
    c.circle(s / 2, s / 2, s * .45, BLUE)
    c.rect(s * .43, s * .42, s * .57, s * .8, WHITE)
    c.circle(s / 2, s * .26, s * .08, WHITE)


def g_gallery(c, s):
    c.rect(s * .1, s * .2, s * .9, s * .8, GREY)
    c.poly([(s * .15, s * .75), (s * .4, s * .4), (s * .6, s * .65), (s * .7, s * .5), (s * .85, s * .75)], WHITE)


def g_per(c, s):
    c.ring(s / 2, s / 2, s * .42, s * .08, BLUE)
    c.ring(s * .6, s * .42, s * .2, s * .07, RED)


def g_dots(c, s):
    for x, y in ((.2, .7), (.4, .4), (.6, .55), (.8, .25)):
        c.circle(s * x, s * y, s * .08, DARK)
    c.line(s * .2, s * .7, s * .4, s * .4, s * .04, GREY)
    c.line(s * .4, s * .4, s * .6, s * .55, s * .04, GREY)


def g_marker(c, s):
    c.ring(s / 2, s / 2, s * .35, s * .08, RED)
    c.circle(s / 2, s / 2, s * .08, RED)


def g_store(c, s):
    g_marker(c, s)
    c.rect(s * .7, s * .62, s * .95, s * .72, GREEN)
    c.rect(s * .775, s * .55, s * .875, s * .8, GREEN)


def g_clear(c, s):
    g_marker(c, s)
    c.line(s * .15, s * .15, s * .85, s * .85, s * .1, DARK)


def g_zoom(c, s):
    c.ring(s * .42, s * .42, s * .3, s * .08, DARK)
    c.line(s * .62, s * .62, s * .9, s * .9, s * .12, DARK)


def g_move(c, s):
    c.rect(s * .1, s * .3, s * .6, s * .85, GREY)
    c.poly([(s * .5, s * .1), (s * .95, s * .3), (s * .5, s * .5)], GREEN)


def g_maker(c, w, h):
    c.rect(0, 0, w, h, BLUE)
    c.ellipse(h * .6, h / 2, h * .45, h * .22, h * .08, WHITE)
    for k, x in enumerate(range(int(h * 1.3), w - 4, 9)):
        c.rect(x, h * .3, x + 5, h * .7, WHITE if k % 2 == 0 else (170, 200, 240, 255))


# The chart view's buttons: auto scale X and Y, include 0, add marker.
def g_auto_x(c, s):
    c.line(s * .12, s * .5, s * .88, s * .5, s * .1, BLUE)
    for tip, d in ((.12, 1), (.88, -1)):
        c.line(s * tip, s * .5, s * (tip + .22 * d), s * .3, s * .1, BLUE)
        c.line(s * tip, s * .5, s * (tip + .22 * d), s * .7, s * .1, BLUE)


def g_auto_y(c, s):
    c.line(s * .5, s * .12, s * .5, s * .88, s * .1, BLUE)
    for tip, d in ((.12, 1), (.88, -1)):
        c.line(s * .5, s * tip, s * .3, s * (tip + .22 * d), s * .1, BLUE)
        c.line(s * .5, s * tip, s * .7, s * (tip + .22 * d), s * .1, BLUE)


def g_zero(c, s):
    c.line(s * .1, s * .85, s * .9, s * .85, s * .08, DARK)
    c.ellipse(s * .5, s * .45, s * .22, s * .3, s * .1, BLUE)


def g_add_marker(c, s):
    for y in (.1, .35, .6, .85):
        c.line(s * .5, s * y, s * .5, s * (y + .12), s * .1, RED)
    c.ring(s * .5, s * .5, s * .22, s * .09, RED)


def g_splash(c, w, h):
    # Night-blue gradient, a sphere with its equator and a meridian, and a
    # trace of states on it; a light band near the bottom carries the
    # version text (y 320 to 350) above the about box's button (y 355).
    for y in range(h):
        t = y / h
        c.rect(0, y, w, y + 1, (int(20 + 30 * t), int(40 + 50 * t), int(90 + 70 * t), 255))
    cx, cy, r = w / 2, 150, 115
    c.circle(cx, cy, r, (70, 120, 200, 255))
    c.circle(cx - 30, cy - 35, r * .55, (95, 145, 220, 255))
    c.ellipse(cx, cy, r, r * .3, 3, WHITE)
    c.ellipse(cx, cy, r * .3, r, 3, (200, 220, 250, 255))
    c.ring(cx, cy, r, 4, WHITE)
    pts = [(cx + r * .8 * math.cos(a / 10) * math.cos(a / 23), cy - r * .8 * math.sin(a / 10)) for a in range(0, 63, 3)]
    for (xa, ya), (xb, yb) in zip(pts, pts[1:]):
        c.line(xa, ya, xb, yb, 4, (230, 80, 60, 255))
    c.circle(pts[-1][0], pts[-1][1], 7, YELLOW)
    for k, x in enumerate(range(40, w - 40, 16)):
        c.rect(x, 285, x + 10, 295, WHITE if k % 2 == 0 else (170, 200, 240, 255))
    c.rect(40, 316, w - 40, 352, (235, 240, 248, 255))
    c.rect(0, 0, w, 2, DARK)
    c.rect(0, h - 2, w, h, DARK)
    c.rect(0, 0, 2, h, DARK)
    c.rect(w - 2, 0, w, h, DARK)


# ---- The browse tree's and the launchpad's pictures.
def g_polarimeter(c, s):
    c.rect(s * .1, s * .2, s * .9, s * .85, GREY)
    c.circle(s * .5, s * .52, s * .26, WHITE)
    c.ellipse(s * .5, s * .52, s * .24, s * .1, s * .05, BLUE)
    c.line(s * .34, s * .68, s * .66, s * .36, s * .06, BLUE)


def g_plot(c, s):
    c.rect(s * .1, s * .1, s * .9, s * .9, WHITE)
    c.line(s * .16, s * .84, s * .9, s * .84, s * .06, DARK)
    c.line(s * .16, s * .1, s * .16, s * .84, s * .06, DARK)
    c.line(s * .2, s * .7, s * .45, s * .35, s * .08, RED)
    c.line(s * .45, s * .35, s * .62, s * .6, s * .08, RED)
    c.line(s * .62, s * .6, s * .86, s * .22, s * .08, RED)


def g_locked(c, s):
    c.ring(s * .5, s * .4, s * .22, s * .08, GREY, gap=(200, 340))
    c.rect(s * .2, s * .42, s * .8, s * .88, YELLOW)
    c.rect(s * .46, s * .56, s * .54, s * .74, DARK)


def g_instrument(c, s):
    c.rect(s * .08, s * .25, s * .92, s * .8, GREY)
    c.rect(s * .16, s * .34, s * .6, s * .6, (150, 210, 160, 255))
    for x in (.7, .82):
        c.circle(s * x, s * .47, s * .05, WHITE)


def g_control_bar(c, s):
    c.rect(s * .1, s * .1, s * .9, s * .9, (210, 215, 225, 255))
    c.rect(s * .1, s * .1, s * .9, s * .24, BLUE)
    for i, y in enumerate((.42, .58, .74)):
        c.line(s * .2, s * y, s * .8, s * y, s * .04, DARK)
        c.rect(s * (.3 + .18 * i), s * (y - .06), s * (.38 + .18 * i), s * (y + .06), ORANGE)


def g_controller(c, s):
    c.line(s * .05, s * .5, s * .95, s * .5, s * .06, YELLOW)
    for x in (.22, .5, .78):
        c.circle(s * x, s * .5, s * .16, BLUE)
        c.circle(s * x, s * .5, s * .06, WHITE)


def g_misc(c, s):
    g_instrument(c, s)
    c.line(s * .22, s * .54, s * .52, s * .4, s * .05, DARK)


def g_own_files(c, s):
    g_folder(c, s)
    c.rect(s * .4, s * .35, s * .7, s * .75, WHITE)
    c.line(s * .45, s * .47, s * .65, s * .47, s * .04, BLUE)
    c.line(s * .45, s * .6, s * .65, s * .6, s * .04, BLUE)


def g_history(c, s):
    g_folder(c, s)
    c.circle(s * .56, s * .58, s * .22, WHITE)
    c.line(s * .56, s * .58, s * .56, s * .43, s * .05, DARK)
    c.line(s * .56, s * .58, s * .68, s * .64, s * .05, DARK)


def g_document(c, s):
    c.poly([(s * .2, s * .08), (s * .62, s * .08), (s * .82, s * .28), (s * .82, s * .92), (s * .2, s * .92)], WHITE)
    c.poly([(s * .62, s * .08), (s * .82, s * .28), (s * .62, s * .28)], GREY)
    for y in (.42, .56, .7):
        c.line(s * .3, s * y, s * .72, s * y, s * .04, BLUE)


def g_gallery_document(c, s):
    c.poly([(s * .2, s * .08), (s * .62, s * .08), (s * .82, s * .28), (s * .82, s * .92), (s * .2, s * .92)], WHITE)
    c.circle(s * .51, s * .58, s * .2, BLUE)
    c.ellipse(s * .51, s * .58, s * .18, s * .07, s * .04, WHITE)


def g_gallery_group(c, s):
    for i in range(3):
        o = .08 * i
        c.rect(s * (.1 + o), s * (.1 + o), s * (.66 + o), s * (.76 + o), [GREY, (200, 200, 210, 255), WHITE][i])
    c.circle(s * .54, s * .54, s * .14, BLUE)


def g_overlay_busy(c, s):
    c.circle(s * .78, s * .22, s * .2, WHITE)
    c.circle(s * .78, s * .22, s * .16, ORANGE)


def g_overlay_active(c, s):
    c.circle(s * .24, s * .76, s * .22, WHITE)
    c.circle(s * .24, s * .76, s * .18, GREEN)
    c.line(s * .14, s * .76, s * .22, s * .85, s * .07, WHITE)
    c.line(s * .22, s * .85, s * .35, s * .66, s * .07, WHITE)


def g_appl_active(c, s):
    c.rect(s * .04, s * .04, s * .96, s * .96, (120, 200, 130, 255))
    g_appl(c, s)
# The XML bars' on/off property buttons: a switch, on (green, knob right)
# and off (grey, knob left).
def g_switch_on(c, s):
    c.rect(s * .12, s * .32, s * .88, s * .68, GREEN)
    c.circle(s * .68, s / 2, s * .2, WHITE)


def g_switch_off(c, s):
    c.rect(s * .12, s * .32, s * .88, s * .68, GREY)
    c.circle(s * .32, s / 2, s * .2, WHITE)


# The states of the remote-server list: a monitor with a state mark.
def server_state(mark):
    def draw(c, s):
        c.rect(s * .1, s * .14, s * .9, s * .7, DARK)
        c.rect(s * .16, s * .2, s * .84, s * .64, (200, 210, 225, 255))
        c.rect(s * .4, s * .7, s * .6, s * .8, DARK)
        c.rect(s * .26, s * .8, s * .74, s * .88, DARK)
        mark(c, s)
    return draw


def m_unchecked(c, s):
    c.circle(s * .5, s * .42, s * .12, GREY)


def m_no_response(c, s):
    c.line(s * .34, s * .28, s * .66, s * .56, s * .08, (200, 40, 40, 255))
    c.line(s * .66, s * .28, s * .34, s * .56, s * .08, (200, 40, 40, 255))


def m_ping(c, s):
    c.circle(s * .5, s * .42, s * .14, YELLOW)


def m_travo(c, s):
    c.circle(s * .5, s * .42, s * .16, GREEN)
    c.line(s * .42, s * .42, s * .48, s * .5, s * .05, WHITE)
    c.line(s * .48, s * .5, s * .6, s * .34, s * .05, WHITE)


def m_desktop(c, s):
    c.circle(s * .5, s * .42, s * .16, BLUE)
    c.rect(s * .42, s * .36, s * .58, s * .48, WHITE)


def icon(name, glyph, size=32):
    c = Canvas(size, size)
    glyph(c, size)
    write_png(os.path.join(HERE, "icons", f"{name}.png"), c.rgba())


def strip(name, glyphs, size, disabled=False):
    c = Canvas(size * len(glyphs), size)
    rows = None
    for i, g in enumerate(glyphs):
        sub = Canvas(size, size)
        g(sub, size)
        part = sub.rgba()
        if rows is None:
            rows = [[] for _ in range(size)]
        for y in range(size):
            for p in part[y]:
                if disabled and p[3]:
                    v = (p[0] + p[1] + p[2]) // 3 // 2 + 110
                    p = (v, v, v, p[3])
                rows[y].append(p)
    write_png(os.path.join(HERE, "bitmaps", f"{name}.png"), rows)


def tone(name, hz, ms, rate=16000):
    n = rate * ms // 1000
    frames = b"".join(struct.pack("<h", int(9000 * math.sin(2 * math.pi * hz * i / rate) *
                                           min(1.0, i / 160, (n - i) / 160))) for i in range(n))
    with wave.open(os.path.join(HERE, "sounds", f"{name}.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames)


def main():
    for sub in ("icons", "bitmaps", "sounds"):
        os.makedirs(os.path.join(HERE, sub), exist_ok=True)
    for name, glyph in {128: g_app, 391: g_open, 294: g_save, 288: g_appl, 280: g_browser, 279: g_options,
                        393: g_report, 277: g_excel, 281: g_matlab, 290: g_updates, 286: g_wizard,
                        427: g_remote}.items():
        icon(name, glyph)
    icon(307, g_log, 16)
    icon(328, g_switch_on)
    icon(329, g_switch_off)
    for name, glyph in {330: g_auto_x, 331: g_auto_y, 332: g_zero, 399: g_add_marker}.items():
        icon(name, glyph, 16)
    # The page icons of the options sheet.
    for name, glyph in {437: g_general_sheet, 436: g_gpib, 435: g_snapshot, 357: g_server, 299: g_folder,
                        348: g_thermometer}.items():
        icon(name, glyph, 16)
    # The states of the remote-server list.
    for name, mark in {471: m_unchecked, 472: m_no_response, 473: m_ping, 474: m_travo,
                       475: m_desktop}.items():
        icon(name, server_state(mark), 16)
    # The browse tree's and the launchpad's fixed images.
    for name, glyph in {344: g_polarimeter, 356: g_plot, 355: g_locked, 354: g_instrument, 306: g_control_bar,
                        351: g_controller, 350: g_misc, 343: g_own_files, 346: g_history, 345: g_document,
                        360: g_overlay_busy, 342: g_gallery_document, 359: g_gallery_group,
                        361: g_overlay_active, 291: g_appl_active}.items():
        icon(name, glyph)
    c = Canvas(96, 24)
    g_maker(c, 96, 24)
    write_png(os.path.join(HERE, "icons", "155.png"), c.rgba())
    # The program's picture of the splash window and the about box.
    c = Canvas(400, 400)
    g_splash(c, 400, 400)
    write_png(os.path.join(HERE, "bitmaps", "160.png"), c.rgba())
    standard = [g_new, g_open, g_save, g_about]
    small = [g_open, g_save, g_report, g_options]
    graph = [g_move, g_per, g_gallery, g_dots, g_marker, g_store, g_clear, g_zoom, g_excel, g_matlab]
    strip(128, standard, 16)
    strip(217, small, 16)
    strip(219, small, 16, disabled=True)
    strip(220, graph, 24)
    strip(221, graph, 24, disabled=True)
    tone(250, 1000, 120)
    tone(249, 600, 180)


if __name__ == "__main__":
    main()
