#!/usr/bin/env python3
"""Reference values for ScanningFilterTest.

The filter ramp as a numpy model: a 16384-row column filled with 4095; from
the top one falling ramp from RampMax while the value is above RampMin, then
one rising ramp back while it is below RampMax, the step (max - min) / 4095
taken in float64 and each value rounded as int(v + 0.5). Limits are clamped to
0..4095 and swapped when given the wrong way round.

Prints, per case, as C++ initialisers: min, max, ramp rows, the sum of all
16384 cells, the index-weighted sum, and the cells at rows 0, 1, 2047, 4095,
4096, 8000.

Also prints the sample step (nm) at 1550 and 1551 nm in float32.
"""
import numpy as np

ROWS, DAC = 16384, 4095


def ramp(lo, hi):
    lo, hi = int(np.clip(lo, 0, DAC)), int(np.clip(hi, 0, DAC))
    if lo > hi:
        lo, hi = hi, lo
    col = np.full(ROWS, DAC, dtype=np.int64)
    step = np.float64(hi - lo) / np.float64(4095.0)
    values = []
    v = np.float64(hi)
    while v > lo and len(values) < ROWS:
        values.append(v)
        v = v - step
    v = v + step
    while v < hi and len(values) < ROWS:
        values.append(v)
        v = v + step
    n = len(values)
    col[:n] = np.floor(np.array(values, dtype=np.float64) + 0.5).astype(np.int64)
    return n, col


for lo, hi in ((0, 4095), (100, 3000), (1000, 1001), (7, 4000), (2048, 2048), (-3, 5000), (3000, 100)):
    n, col = ramp(lo, hi)
    weighted = int(np.sum(col * np.arange(ROWS, dtype=np.int64)))
    picks = ", ".join(str(int(col[i])) for i in (0, 1, 2047, 4095, 4096, 8000))
    print("{%d, %d, %d, %dLL, %dLL, {%s}}," % (lo, hi, n, int(col.sum()), weighted, picks))

f = np.float32
for nm in (1550.0, 1551.0):
    lam = f(nm) * f(1e-9)
    step = lam * lam * f(212500016.0) / f(3e8) / f(1e-9)
    print("// %.1f nm: %.9g nm per sample" % (nm, step))
