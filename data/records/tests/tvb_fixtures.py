#!/usr/bin/python3
"""Writes the .tvb fixtures of the record tests.

  tvb_fixtures.py DIR    writes every fixture into DIR

The bytes come from the record layout as documented (tag, length, payload,
all big-endian), written here independently of the C++ writer, so that the
tests compare our writer and reader against a second implementation.
"""
import os
import struct
import sys

DOC = 0x19730806
SOP_TABLE = 0x19730002
OBSOLETE_DOUBLE = 0x19730006
LAMBDA_LOG = 0x19730015
TIME_SCALE = 0x19730016
SOP_SETTINGS = 0x19730017
END = 0x19730019
PROPERTIES = 0x19730024
SUB_RECORD = 0x19730027
TITLE = 0x19730028
MARKERS = 0x19730031


def u32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def i32(v):
    return struct.pack(">i", v)


def f32(v):
    return struct.pack(">f", v)


def f64(v):
    return struct.pack(">d", v)


def counted(s):
    b = s.encode("utf-8")
    return u32(len(b)) + b


def element(name, type_, value=0.0, text="", fmt="%lg", flags=0):
    return u32(type_) + u32(flags) + f64(value) + counted(name) + counted(text) + counted(fmt)


def properties(elements):
    body = u32(len(elements)) + b"".join(elements)
    return u32(PROPERTIES) + u32(len(body)) + body


def markers(entries):
    """Marker block: format id "TVMK", version 1, count, entries."""
    body = u32(0x54564D4B) + u32(1) + u32(len(entries))
    for type_, flags, x, y, wavelength, xscale, yscale, name in entries:
        body += i32(type_) + u32(flags) + f64(x) + f64(y) + f64(wavelength) + f64(xscale) + f64(yscale)
        body += counted(name)
    return u32(MARKERS) + u32(len(body)) + body


def lambda_log(offset, start, stop, speed, step, waves, grid, extra_a, extra_b, aux, extra_c):
    length = len(aux) * 4 + (len(waves) + len(grid)) * 8 + 76
    body = b"".join(f64(v) for v in (offset, start, stop, speed, step))
    body += u32(len(waves)) + b"".join(f64(w) for w in waves)
    body += u32(len(grid)) + b"".join(f64(g) for g in grid)
    body += f64(extra_a) + f64(extra_b)
    body += u32(len(aux)) + b"".join(i32(a) for a in aux)
    body += f64(extra_c)
    assert len(body) == length
    return u32(LAMBDA_LOG) + u32(length) + body


def sop_table(rows, start, step):
    """Rows of (S0, S1, S2, S3); start and end as floats, then the columns."""
    n = len(rows)
    out = u32(SOP_TABLE) + u32(2) + u32(1) + f32(start) + f32(start + (n - 1) * step) + u32(4) + u32(n)
    for column in range(4):
        out += b"".join(f32(r[column]) for r in rows)
    return out


def sop_record(rows, start, step, time_offset, time_step, title, props, marker_entries, log=b"", subs=(),
               doc=2, end=True):
    out = u32(DOC) + u32(doc) + sop_table(rows, start, step) + log
    out += u32(TIME_SCALE) + u32(16) + f64(time_offset) + f64(time_step)
    if title:
        out += u32(TITLE) + counted(title)
    out += properties(props) + markers(marker_entries)
    for sub in subs:
        out += u32(SUB_RECORD) + u32(len(sub)) + sub
    if end:
        out += u32(END) + u32(0)
    return out


ROWS = [(1.0, 0.5, 0.25, -0.5), (2.0, 1.0, 0.0, 0.0), (4.0, 0.0, 0.0, 4.0)]


def main(folder):
    os.makedirs(folder, exist_ok=True)

    def write(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    # Three rows over 1550 nm in 0.5 nm steps, with title, two properties
    # and one marker.
    props = [element("Operator", 1, text="Ann"), element("SamplingRate", 2, value=100.0)]
    marker = [(5, 0x200000, 1550.5, 0.0, 1550.5, 1.0, 1.0, "A")]
    write("sop_three_rows.tvb", sop_record(ROWS, 1550.0, 0.5, 0.25, 0.0, "Sweep A", props, marker))

    # A wavelength log with auxiliary values, and a nested SOP record.
    waves = [1550.0e-9, 1550.5e-9, 1551.0e-9]
    log = lambda_log(0.0005, 1550.0, 1551.0, 5.0, 0.5, waves, [], 2.0, 0.0, [-3, 7], 1.5)
    sub = sop_record([(1.0, 1.0, 0.0, 0.0)], 1310.0, 0.0, 0.0, 0.0, "Ref", [], [])
    write("sop_log_and_sub.tvb", sop_record(ROWS, 1550.0, 0.5, 0.0, 0.0, "", [], [], log=log, subs=[sub]))

    # An older file: document type 1, a time range (start 0, end 10 over 11
    # rows), the obsolete settings record (complete, 212 bytes), an
    # obsolete double, an unknown tag of 12 bytes, and no end tag.
    rows = [(1.0, 0.0, 0.0, 1.0)] * 11
    settings = f64(250.0) + f64(2.0) + f64(4.0) + f64(1550.0) + f64(40.0)
    settings += u32(20) + b"".join(f64(i) for i in range(20)) + f64(-3.5)
    assert len(settings) == 212
    old = u32(DOC) + u32(1) + sop_table(rows, 0.0, 1.0)
    old += u32(SOP_SETTINGS) + u32(len(settings)) + settings
    old += u32(OBSOLETE_DOUBLE) + f64(42.0)
    old += u32(0x19730099) + u32(12) + b"twelve bytes"
    old += properties([element("Comment", 1, text="old")])
    write("sop_legacy.tvb", old)

    # The header of a PMD document with full results.
    write("pmd_header.tvb", u32(DOC) + u32(4) + u32(END) + u32(0))

    # Nested records that are not understood: a document of type 9, and a SOP
    # table with 5 columns; each is followed by a readable tag.
    strange = u32(DOC) + u32(9) + b"\x01\x02\x03\x04\x05\x06\x07"
    five = u32(DOC) + u32(2) + u32(SOP_TABLE) + u32(2) + u32(1) + f32(1.0) + f32(2.0) + u32(5) + u32(1) + f32(1) * 5
    five += u32(END) + u32(0)
    nested = u32(DOC) + u32(2) + sop_table(ROWS, 1550.0, 0.5)
    nested += u32(SUB_RECORD) + u32(len(strange)) + strange
    nested += u32(SUB_RECORD) + u32(len(five)) + five
    nested += u32(TITLE) + counted("after") + u32(END) + u32(0)
    write("sop_unknown_nested.tvb", nested)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
