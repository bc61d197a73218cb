#!/usr/bin/env python3
"""Reference values for AlgorithmPoincareBaseTest.

Prints, as C++ initialisers:
- the 18 calibration targets computed in float32 with pi = 3.1415927
  (latitudes -90, -45, 0, 45, 90 with 1, 4, 8, 4, 1 points);
- numpy.polyfit(deg=2) of each Stokes component of a fixed 7-row data set,
  evaluated at the last row index.
"""
import numpy as np

f = np.float32
pi = f(3.1415927)
print("// targets")
for lat_deg, count in ((-90, 1), (-45, 4), (0, 8), (45, 4), (90, 1)):
    lat = f(lat_deg) * pi / f(180)
    for k in range(count):
        lon = f(k) * (f(360) / f(count)) * pi / f(180)
        row = (f(1), np.cos(lat) * np.cos(lon), np.cos(lat) * np.sin(lon), np.sin(lat))
        print("{%s}," % ", ".join("%.9gf" % f(v) for v in row))

rows = np.array([
    [1.00, 0.10, 0.90, 0.20],
    [1.02, 0.25, 0.80, 0.31],
    [0.98, 0.41, 0.72, 0.38],
    [1.01, 0.52, 0.61, 0.47],
    [0.99, 0.66, 0.49, 0.52],
    [1.03, 0.71, 0.37, 0.60],
    [1.00, 0.80, 0.22, 0.55],
], dtype=np.float32)
n = len(rows)
print("// polyfit at n - 1")
print("{%s}" % ", ".join("%.9g" % np.polyval(np.polyfit(np.arange(n), rows[:, c].astype(np.float64), 2), n - 1)
                         for c in range(4)))
