#!/usr/bin/env python3
"""Expected D of the internal-reference comparison for the fixture of
PMDChecksTest (InternalReference*): six-step sequence, a measurement of 40
periods (the last 33 are compared) and a reference that starts 31 rows before
the measurement's first wavelength. Rows are stored as float32 Stokes
vectors; the comparison runs in double precision."""
import numpy as np

L = 6


def measurement_rows():
    r = np.arange(240)
    s = r % L
    n = np.stack([0.5 * np.cos(s) + 0.05 * np.sin(0.7 * r),
                  0.5 * np.sin(s) + 0.05 * np.cos(0.3 * r),
                  0.3 + 0.02 * s + 0.03 * np.sin(1.1 * r)], axis=1)
    s0 = 1.5 + 0.25 * np.cos(r)
    return np.column_stack([s0, n * s0[:, None]]).astype(np.float32)


def reference_rows(delta):
    q = np.arange(300)
    s = (q - 31) % L
    n = np.stack([0.5 * np.cos(s) + 0.05 * np.sin(0.9 * q),
                  0.5 * np.sin(s) + 0.05 * np.cos(0.5 * q) + np.where(s == 2, delta, 0.0),
                  0.3 + 0.02 * s + 0.03 * np.sin(1.3 * q)], axis=1)
    s0 = 0.8 + 0.1 * np.sin(q)
    return np.column_stack([s0, n * s0[:, None]]).astype(np.float32)


def step_means(rows, first, end):
    block = rows[first:end].astype(np.float64)
    norm = block[:, 1:] / block[:, :1]
    steps = (np.arange(first, end) - first) % L
    return np.array([norm[steps == k].mean(axis=0) for k in range(L)])


def d_of(delta):
    m = step_means(measurement_rows(), 42, 240)   # periods 7..39
    r = step_means(reference_rows(delta), 31, 229)  # 33 periods from row 31
    return np.abs(m - r).max()


if __name__ == "__main__":
    for delta in (0.0, 0.1902, 0.1922):
        print(f"delta={delta}: D={d_of(delta):.6f}")
