#!/usr/bin/env python3
"""Reference values for PoincarePERBlockTest.

Prints, as C++ initialisers:
- scipy.signal.savgol_filter(x, 101, 2) of each Stokes component of a fixed
  300-row block (rows built in float32 from the formulas in the test), at a
  few rows inside the block (rows 50 to 249);
- a Jones model of light launched at angle theta to the axes of a PM fibre
  whose axes lie at psi in the lab frame, the fibre's retardance phi turning
  through a full circle: for each theta the PER 10 log10(cos^2 / sin^2) and
  the radius of the output SOP circle measured from the Stokes points
  (mean distance from the fibre axis' direction, sqrt(1 - (s . axis)^2));
- the Stokes points of one such circle (theta = 8 deg).
"""
import numpy as np
from scipy.signal import savgol_filter

f32 = np.float32


def block_rows(n):
    i = np.arange(n, dtype=np.float64)
    rows = np.stack([1.0 + 0.01 * np.sin(0.37 * i),
                     np.cos(0.02 * i) + 0.05 * np.sin(2.1 * i),
                     np.sin(0.02 * i) + 0.05 * np.cos(1.7 * i),
                     0.3 + 0.04 * np.sin(2.9 * i)], axis=1)
    return rows.astype(f32)


rows = block_rows(300)
smoothed = np.stack([savgol_filter(rows[:, c].astype(np.float64), 101, 2) for c in range(4)], axis=1)
print("// savgol_filter(101, 2): row, S0..S3")
for r in (50, 51, 120, 199, 249):
    print("{%d, {%s}}," % (r, ", ".join("%.9g" % v for v in smoothed[r])))


def jones_circle(theta_deg, psi_deg, count):
    th, psi = np.radians(theta_deg), np.radians(psi_deg)
    rot = lambda a: np.array([[np.cos(a), -np.sin(a)], [np.sin(a), np.cos(a)]])
    e_in = np.array([np.cos(psi + th), np.sin(psi + th)], dtype=complex)
    pts = []
    for phi in np.linspace(0.0, 2 * np.pi, count, endpoint=False):
        fibre = rot(psi) @ np.diag([1.0, np.exp(1j * phi)]) @ rot(-psi)
        ex, ey = fibre @ e_in
        s0 = abs(ex) ** 2 + abs(ey) ** 2
        pts.append((s0, abs(ex) ** 2 - abs(ey) ** 2, 2 * (ex * ey.conjugate()).real,
                    -2 * (ex * ey.conjugate()).imag))
    pts = np.array(pts)
    axis = np.array([np.cos(2 * psi), np.sin(2 * psi), 0.0])
    unit = pts[:, 1:] / pts[:, :1]
    radius = np.mean(np.sqrt(np.clip(1.0 - (unit @ axis) ** 2, 0.0, None)))
    per = 10 * np.log10(np.cos(th) ** 2 / np.sin(th) ** 2)
    return per, radius, pts


print("// Jones model: PER dB, circle radius")
for theta in (0.5, 2.0, 5.0, 10.0, 20.0, 30.0, 44.0):
    per, radius, _ = jones_circle(theta, 25.0, 360)
    print("{%.12g, %.12g}," % (per, radius))

per, radius, pts = jones_circle(8.0, 25.0, 90)
print("// circle of theta = 8: PER %.12g radius %.12g" % (per, radius))


def float_literal(v):
    text = "%.9g" % v
    return text + ("f" if any(c in text for c in ".e") else ".0f")


for p in pts:
    print("{%s}," % ", ".join(float_literal(v) for v in p.astype(f32)))
