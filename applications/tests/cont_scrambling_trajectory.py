#!/usr/bin/python3
"""The continuous-scrambling trajectory in float32, computed apart from the
application: N = 16000 rows, five channels, channel j of row i is
2 * ((i / N) * k_j * pi) + phi_j with every step in single precision.

Prints the CRC-32 of the rows as they go to the controller (row-major
little-endian float32) and the bit patterns of a few rows; the test
AlgorithmContScramblingTest.cpp holds these values."""
import zlib

import numpy as np

N = 16000
k = np.array([7.0, 3.0, 13.0, 1.0, 5.0], dtype=np.float32)
phi = np.array([0.0, 0.3, 0.5, 0.7, 0.9], dtype=np.float32)
pi = np.float32(np.pi)

i = np.arange(N, dtype=np.float32)
position = i / np.float32(N)
table = np.float32(2.0) * (position[:, None] * k[None, :] * pi) + phi[None, :]
assert table.dtype == np.float32

data = table.astype("<f4").tobytes()
print("crc32 0x%08X bytes %d" % (zlib.crc32(data), len(data)))
for row in (0, 1, 4000, 12345, N - 1):
    print(row, " ".join("0x%08X" % v for v in table[row].view(np.uint32)))
