#!/usr/bin/python3
"""Builds the test fixtures of the Fiddock tests into the folder given.

PMD result files are block files: a map block ("PMMap"), data blocks made of
two-letter sub-blocks, and a closing "Cksum" block, each level guarded by a
CRC-16 (polynomial 0x1021, start 0xFFFF, no reflection), which is
binascii.crc_hqx(data, 0xFFFF). The files are built here from the format, not
from the reader, so the tests compare the reader against an independent
writer. The script also writes the expected results that need arithmetic:
  container_cases.txt   fixture name and the status the reader gives
  complete_table.csv    the trace table of complete.pmr
  fit_cases.txt         dispersion fits with numpy least-squares results
"""

import binascii
import math
import os
import struct
import sys

import numpy as np

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)


def crc(data):
    return binascii.crc_hqx(bytes(data), 0xFFFF)


def sub(sub_id, payload):
    assert len(sub_id) == 2
    return sub_id.encode() + struct.pack("<I", 6 + len(payload)) + payload


def block(name, subs, bad_crc=False):
    body = name.encode() + b"\0" + b"".join(subs)
    value = crc(body) ^ (0x5555 if bad_crc else 0)
    return body + struct.pack("<H", value)


def pmr(blocks, num_blocks=None, last_id="Cksum", map_size=None, sizes=None, map_crc_xor=0,
        cksum_id=b"Cksum\0", file_crc_xor=0, ids=None):
    """blocks: list of (name, bytes). Fields can be overridden to build
    malformed files; the whole-file CRC stays right unless file_crc_xor."""
    names = [n for n, _ in blocks] + [last_id]
    if ids is not None:
        names = ids
    lengths = [len(b) for _, b in blocks] + [8]
    if sizes is not None:
        lengths = sizes
    entries = b"".join(n.encode() + b"\0" + struct.pack("<HI", 100, s) for n, s in zip(names, lengths))
    size = 16 + len(entries) if map_size is None else map_size
    count = len(names) + 1 if num_blocks is None else num_blocks
    head = b"PMMap\0" + struct.pack("<HIH", 100, size, count) + entries
    data = head + struct.pack("<H", crc(head) ^ map_crc_xor)
    data += b"".join(b for _, b in blocks)
    data += cksum_id
    return data + struct.pack("<H", crc(data) ^ file_crc_xor)


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def text(s):
    return s.encode("latin-1") + b"\0"


def i32s(*values):
    return struct.pack("<%di" % len(values), *values)


def u16s(*values):
    return struct.pack("<%dH" % len(values), *values)


def trace(count, offset, scale, points):
    return struct.pack("<Iih", count, offset, scale) + u16s(*points)


# ---------------------------------------------------------------------------
# Container cases

cases = []


def case(name, data, status):
    write(name, data)
    cases.append((name, status))


test_block = block("Test", [
    sub("DP", b"\x01\x02"),
    sub("ab", b"first"),
    sub("AB", b"second"),
    # Announces 1000 bytes; only 4 remain before the block's CRC.
    b"ZZ" + struct.pack("<I", 1000) + b"tail",
])
bad_block = block("Bad", [sub("XY", b"never")], bad_crc=True)
case("subblocks.pmr", pmr([("Test", test_block), ("Bad", bad_block)]), 0)
case("map_only.pmr", pmr([]), 0)

good = pmr([("Test", block("Test", [sub("DP", b"\x01\x02")]))])
case("bad_file_crc.pmr", pmr([("Test", block("Test", []))], file_crc_xor=1), 2000)
case("numblocks_1.pmr", pmr([("Test", block("Test", []))], num_blocks=1), 107)
case("numblocks_9.pmr", pmr([("Test", block("Test", []))], num_blocks=9), 107)
case("last_not_cksum.pmr", pmr([("Test", block("Test", []))], last_id="Chsum"), 107)
case("map_crc_wrong.pmr", pmr([("Test", block("Test", []))], map_crc_xor=0x0100), 107)
case("checksum_id_wrong.pmr", pmr([("Test", block("Test", []))], cksum_id=b"Cksun\0"), 2000)
case("bad_magic.pmr", b"PMMaq" + good[5:], 105)
case("too_short.pmr", (b"PMMap\0" + bytes(16))[:22], 105)
case("empty.pmr", b"", 105)
long_id = "L" * 32
case("long_block_id.pmr", pmr([(long_id, block(long_id, []))]), 107)
case("block_beyond_file.pmr", pmr([("Test", block("Test", []))], sizes=[4000, 8]), 107)
case("name_not_fitting.pmr", pmr([("DataPts", b"\0\0\0\0\0")]), 107)
case("map_size_too_small.pmr", pmr([("Test", block("Test", []))], map_size=20), 107)
case("subblock_size_0.pmr",
     pmr([("Test", block("Test", [b"DG" + struct.pack("<I", 0) + b"xxxx"]))]), 107)
case("subblock_size_5.pmr",
     pmr([("Test", block("Test", [b"DG" + struct.pack("<I", 5) + b"xxxx"]))]), 107)
case("subblock_header_cut.pmr", pmr([("Test", block("Test", [sub("DG", b""), b"DG\x01"]))]), 107)


def filled(total):
    """A valid file of exactly `total` bytes: one block with one sub-block."""
    base = len(pmr([("Fill", block("Fill", [sub("FF", b"")]))]))
    payload = bytes(i % 251 for i in range(total - base))
    data = pmr([("Fill", block("Fill", [sub("FF", payload)]))])
    assert len(data) == total
    return data


case("max_size.pmr", filled(1048576), 0)
case("over_max_size.pmr", filled(1048577), 2011)

with open(os.path.join(OUT, "container_cases.txt"), "w") as f:
    for name, status in cases:
        f.write("%s %d\n" % (name, status))

# The file the writer test builds: one block "Test" with two sub-blocks.
write("written_expected.pmr", pmr([("Test", block("Test", [sub("AB", b"hello"), sub("CD", b"")])),
                                   ("Empty", block("Empty", []))]))

# ---------------------------------------------------------------------------
# PMD result files

LIGHT_SPEED = 299792458.0
PI = 3.14159265359


def pmd_file(gen=(), sup=(), fxd=(), pts=(), res=()):
    blocks = []
    for name, subs in (("GenParams", gen), ("SupParams", sup), ("FxdParams", fxd),
                       ("DataPts", pts), ("Results", res)):
        if subs:
            blocks.append((name, block(name, list(subs))))
    return pmr(blocks)


# complete.pmr: every sub-block the import reads.
START, STOP = 1530000, 1610000
CENTER, SPAN = (START + STOP) // 2, STOP - START
dgd_raw = [10, 20, 30, 40, 50]
loss_raw = [1000, 1500, 2000, 2500, 3000]
sopmd_raw = [100, 200, 300, 400, 500]
maxdgd_raw = [1, 2, 3, 4, 5]
dop_raw = [990, 985, 980, 975, 970]
pcd_raw = [7, 8, 9, 10, 11]
depol_raw = [60, 70, 80, 90, 100]
complete = pmd_file(
    gen=[sub("GC", b"\x00" * 12),
         sub("IF", struct.pack("<h", 5) + text(" Operator") + text("  Alice") + text("Site") + text("Lab 2")
             + text("Fiber") + text("Spool 7") + text("") + text("") + text("Note") + text("none"))],
    sup=[sub("MI", text("hdr") + text("PMD-Module") + text("M123") + text("2.1") + text("tail")),
         sub("TX", text("TLS-9") + text("T55") + text("1.4") + text("x") + text("y")
             + i32s(0, 1510000, 1630000, -3500000)),
         sub("MF", text("MainX") + text("S777") + text("3.3")),
         sub("AN", text("App") + text("1.01"))],
    fxd=[sub("FL", struct.pack("<I", 1700000000)),
         sub("MS", struct.pack("<IIi", START * 1000, STOP * 1000, 1)),
         sub("MM", b"averag" + i32s(16, 3, 0)),
         sub("AN", struct.pack("<I", 25300)),
         sub("PF", i32s(500, 2000, 3000000)),
         sub("DP", u16s(0, 0) + struct.pack("<I", 7) + i32s(*range(40)) + i32s(1, 2) + i32s(0, 0, 0, 0, 0)
             + bytes([3, 1]))],
    pts=[sub("DG", trace(5, 100, 2, dgd_raw)),
         sub("LO", trace(5, -1000000, 1000, loss_raw)),
         sub("2P", trace(5, 0, 3, sopmd_raw)),
         sub("MD", trace(5, 0, 100, maxdgd_raw)),
         sub("DO", trace(5, 0, 1, dop_raw)),
         sub("PC", trace(5, 0, 1, pcd_raw)),
         sub("DP", trace(5, 0, 1, depol_raw)),
         sub("DR", u16s(1, 1, 1, 1, 1, 1, 1, 0))],
    res=[sub("PM", i32s(1234, 250, 40000, 0)),
         sub("DG", i32s(0, 1800)),
         sub("LO", i32s(1500000, 0, 2500000)),
         sub("MD", i32s(0, 2100)),
         sub("DO", i32s(985, 0, 0)),
         sub("PC", i32s(123, 0, 0)),
         sub("DP", i32s(456, 0, 0)),
         sub("IR", u16s(0, 0, *([1] * 18)))])
write("complete.pmr", complete)


def second_order(raw, n_points, start, span, light_speed=LIGHT_SPEED):
    out = []
    for i, r in enumerate(raw):
        lam = start + i * span / (n_points - 1) if n_points > 1 else float(start)
        factor = lam * lam / 2 / PI / light_speed / 1000
        out.append(math.trunc(r * factor / 2 + 0.5))
    return out


sopmd_conv = second_order(sopmd_raw, 5, START, SPAN)
sopmd_scale = 3 * 2
with open(os.path.join(OUT, "complete_table.csv"), "w") as f:
    # Wavelength, DGD, MaxDGD, Loss, 2nd Order PMD, PCD, Depol., DOP
    step = (STOP - START) / 4
    for r in range(5):
        pos = min(math.trunc(START + r * step + 0.5), STOP) / 1000.0
        row = [pos,
               2 * 0.001 * dgd_raw[r] + 100 * 0.001,
               100 * 0.001 * maxdgd_raw[r],
               1000 * 1e-6 * loss_raw[r] + -1000000 * 1e-6,
               sopmd_scale * 0.001 * sopmd_conv[r],
               1 * 0.001 * pcd_raw[r],
               1 * 0.001 * depol_raw[r],
               1 * 0.1 * dop_raw[r]]
        f.write(",".join(repr(v) for v in row) + "\n")
with open(os.path.join(OUT, "complete_values.txt"), "w") as f:
    sopmd_result = math.trunc(40000 * CENTER * CENTER / 2 / PI / LIGHT_SPEED / 1000 + 0.5)
    f.write("sopmd_result %d\n" % sopmd_result)

# Only a DOP trace: rows, but no trace table.
write("only_dop.pmr", pmd_file(pts=[sub("DO", trace(3, 0, 1, [900, 910, 920]))]))

# One-point traces, second order converted at START.
write("one_point.pmr", pmd_file(
    fxd=[sub("MS", struct.pack("<IIi", START * 1000, STOP * 1000, 0))],
    pts=[sub("DG", trace(1, 0, 1, [500])), sub("2P", trace(1, 0, 1, [1000])),
         sub("DR", u16s(1))]))
with open(os.path.join(OUT, "one_point_values.txt"), "w") as f:
    f.write("sopmd_raw %d\n" % second_order([1000], 1, START, SPAN)[0])

# A loss trace without DGD trace: the wavelengths still spread over the range.
write("loss_only.pmr", pmd_file(
    fxd=[sub("MS", struct.pack("<IIi", START * 1000, STOP * 1000, 0))],
    pts=[sub("LO", trace(3, 0, 1000, [0, 1000, 2000]))]))

# Counts that promise more points than arrive: 5000 points are cut to the
# 7000 bytes a trace may hand over; 100 announced with only 10 delivered.
write("trace_counts.pmr", pmd_file(pts=[
    sub("DG", trace(5000, 0, 1, [i % 65536 for i in range(5000)])),
    sub("LO", trace(100, 0, 1000, list(range(10)))),
    sub("DR", u16s(1, 1))]))

# Second-order conversion depends on the application firmware text exactly.
for name, firmware in (("sopmd_102.pmr", "1.02"), ("sopmd_102_blank.pmr", "1.02 ")):
    write(name, pmd_file(
        sup=[sub("AN", text("App") + text(firmware))],
        fxd=[sub("MS", struct.pack("<IIi", START * 1000, STOP * 1000, 0))],
        pts=[sub("2P", trace(5, 0, 3, sopmd_raw))],
        res=[sub("PM", i32s(1234, 250, 40000, 0))]))

# Measurement mode words.
for name, word in (("mm_single.pmr", b"single"), ("mm_realtm.pmr", b"realtm"),
                   ("mm_averag.pmr", b"averag"), ("mm_other.pmr", b"xyzzy!")):
    write(name, pmd_file(fxd=[sub("MM", word + i32s(0, 1, 2))]))

# A start below the field's minimum is ignored; the stop still applies.
write("ms_below_min.pmr", pmd_file(fxd=[sub("MS", struct.pack("<IIi", 1400000000, 1600000000, 0))]))

# Texts: a label longer than its field is cut; a text without terminator is
# not taken (the count promises two pairs, the second label runs off).
write("texts.pmr", pmd_file(
    gen=[sub("IF", struct.pack("<h", 2) + text("A label of twenty chars") + text("c0") + b"unterminated")],
    sup=[sub("MF", bytes([0xFF, 0xFF, 0]) + text("S1") + text("R1"))]))

# ---------------------------------------------------------------------------
# Dispersion fits


def lstsq(columns, t):
    # The columns differ by up to 37 orders of magnitude (l^4 against
    # 1/l^2 in pm); scaled to unit length they give the same solution
    # without numpy discarding the small ones as rank deficiency.
    a = np.column_stack(columns)
    norms = np.linalg.norm(a, axis=0)
    return np.linalg.lstsq(a / norms, t, rcond=None)[0] / norms


def classify(l0):
    for below, ftype, model in ((1350000, 1, 1), (1420000, 5, 2), (1520000, 3, 2), (1530000, 5, 3),
                                (1570000, 2, 3), (1600000, 5, 3)):
        if l0 < below:
            return ftype, model
    return 4, 3


class Model:
    pass


def fit_s3(lam, t):
    a, b, c = lstsq([lam ** 2, np.ones(4), lam ** -2], t)
    if a == 0 or (a > 0 and c < 0) or (a < 0 and c > 0):
        return None
    m = Model()
    m.model = 1
    m.slope0 = 8 * a
    m.lambda0 = int((c / a) ** 0.25 + 0.5)
    m.rgd0 = b + 2 * math.sqrt(a * c)

    def ev(l):
        l0 = float(m.lambda0)
        q = (l0 / l) ** 4
        return (m.rgd0 + m.slope0 / 8 * ((l + l0) * (l - l0) / l) ** 2,
                m.slope0 * l / 4 * (1 - q), m.slope0 / 4 * (1 + 3 * q))
    m.ev = ev
    return m


def fit_s4(lam, t):
    a, b, c, d = lstsq([lam ** 4, lam ** 2, np.ones(4), lam ** -2], t)
    p = -b * b / (12 * a * a)
    q = (b ** 3 - 54 * a * a * d) / (108 * a ** 3)
    disc = (q / 2) ** 2 + (p / 3) ** 3
    u = (-q / 2 + np.sqrt(complex(disc))) ** (1.0 / 3.0)
    v = -p / (3 * u)
    w = 1j * math.sqrt(3) / 2
    roots = [u + v, -(u + v) / 2 - (u - v) * w, -(u + v) / 2 + (u - v) * w]
    result = 1200000.0
    for r in roots:
        x = r.real - (b / (2 * a)) / 3
        if x >= 0 and 1200000.0 <= math.sqrt(x) <= 1700000.0:
            result = math.sqrt(x)
            break
    m = Model()
    m.model = 2
    m.lambda0 = int(result + 0.5)
    m.slope0 = 12 * a * result ** 2 + 2 * b + 6 * d / result ** 4
    m.rgd0 = a * result ** 4 + b * result ** 2 + c + d / result ** 2
    m.ev = lambda l: (a * l ** 4 + b * l ** 2 + c + d / l ** 2, 4 * a * l ** 3 + 2 * b * l - 2 * d / l ** 3,
                      12 * a * l ** 2 + 2 * b + 6 * d / l ** 4)
    return m


def fit_quad(lam, t):
    a, b, c = lstsq([lam ** 2, lam, np.ones(4)], t)
    if a == 0 or (a < 0 and b < 0) or (a > 0 and b > 0):
        return None
    m = Model()
    m.model = 3
    m.slope0 = 2 * a
    m.lambda0 = int(-b / (2 * a) + 0.5)
    m.rgd0 = c - b * b / (4 * a)
    m.ev = lambda l: (m.rgd0 + m.slope0 * (l - m.lambda0) ** 2 / 2, m.slope0 * (l - m.lambda0), m.slope0)
    return m


def run_fit(lam, t, selector):
    choice = selector
    m = None
    if selector == 0:
        m = fit_quad(lam, t)
        assert m is not None
        _, choice = classify(m.lambda0)
    if choice == 1:
        m = fit_s3(lam, t)
    elif choice == 2:
        m = fit_s4(lam, t)
    elif selector != 0:
        m = fit_quad(lam, t)
    assert m is not None
    m.type, _ = classify(m.lambda0)
    mean = t.mean()
    ss_res = sum((ti - m.ev(li)[0]) ** 2 for li, ti in zip(lam, t))
    ss_tot = sum((ti - mean) ** 2 for ti in t)
    m.r2 = 1 - ss_res / ss_tot
    return m


LAMBDAS = np.array([1310000.0, 1490000.0, 1550000.0, 1625000.0])
NOISE = np.array([3.0, -2.0, 4.0, -1.0])


def sellmeier3_tofs(l0, s0, base):
    return np.round(base + s0 / 8 * (LAMBDAS - l0 * l0 / LAMBDAS) ** 2 + NOISE)


def quadratic_tofs(l0, s0, base):
    return base + s0 / 2 * (LAMBDAS - l0) ** 2


def four_term_tofs(a, xr, xi, c):
    x1 = -(xr * xr + xi * xi) / (2 * xr)
    b = -2 * a * (2 * xr + x1)
    d = 2 * a * x1 * (xr * xr + xi * xi)
    return a * LAMBDAS ** 4 + b * LAMBDAS ** 2 + c + d / LAMBDAS ** 2


fit_cases = [
    # name, selector, times (ps)
    ("ssmf_auto", 0, sellmeier3_tofs(1312000.0, 2.3e-6, 122000000.0)),
    ("nzdsf_auto", 0, sellmeier3_tofs(1470000.0, 1.2e-6, 98000000.0)),
    ("dsf_auto", 0, np.round(quadratic_tofs(1551000.0, 2.0e-6, 50000000.0) + NOISE)),
    ("negdsf_auto", 0, np.round(quadratic_tofs(1612000.0, 2.0e-6, 50000000.0) + NOISE)),
    ("ssmf_four_term", 2, sellmeier3_tofs(1312000.0, 2.3e-6, 122000000.0)),
    ("nzdsf_three_term", 1, sellmeier3_tofs(1470000.0, 1.2e-6, 98000000.0)),
    ("ssmf_second_order", 3, sellmeier3_tofs(1312000.0, 2.3e-6, 122000000.0)),
    ("ssmf_selector_7", 7, sellmeier3_tofs(1312000.0, 2.3e-6, 122000000.0)),
    # The automatic pass classifies by the second-order zero-dispersion
    # wavelength, rounded to whole pm: just below and at the boundaries.
    ("below_1350000", 0, quadratic_tofs(1349999.2, 2.0e-6, 60000000.0)),
    ("at_1350000", 0, quadratic_tofs(1349999.7, 2.0e-6, 60000000.0)),
    ("below_1600000", 0, quadratic_tofs(1599999.2, 2.0e-6, 60000000.0)),
    ("at_1600000", 0, quadratic_tofs(1599999.7, 2.0e-6, 60000000.0)),
    # Four-term data whose zero-dispersion cubic has a negative real root
    # (no wavelength) and a complex pair whose real component is 2.4e12 pm^2: the first
    # candidate is not a number and must be passed over.
    ("complex_pair", 2, four_term_tofs(1e-20, 2.4e12, 1e12, 1e8)),
]
with open(os.path.join(OUT, "fit_cases.txt"), "w") as f:
    f.write("# name selector lambda0..3 tof0..3 model fibertype lambda0 slope0 rgd0 r2 rgd1550 d1550 s1550\n")
    for name, selector, tofs in fit_cases:
        m = run_fit(LAMBDAS, tofs, selector)
        at = m.ev(1550000.0)
        f.write(" ".join([name, str(selector)] + ["%d" % l for l in LAMBDAS] + [repr(float(t)) for t in tofs]
                         + [str(m.model), str(m.type), str(m.lambda0)]
                         + [repr(float(x)) for x in (m.slope0, m.rgd0, m.r2, at[0], at[1], at[2])]) + "\n")
