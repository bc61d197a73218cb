#!/usr/bin/python3
"""Writes the file heads that decide which document template opens a file.

  doc_type_fixtures.py DIR    writes every fixture into DIR

A .tvb file starts with the big-endian tag 0x19730806 and a big-endian
32-bit document type; the rest of each file is filler the templates never
read.
"""
import os
import struct
import sys

TAG = 0x19730806


def head(doc_type):
    return struct.pack(">Ii", TAG, doc_type)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    files = {
        "type2.tvb": head(2) + b"\0" * 8,
        "type3.tvb": head(3) + b"\0" * 8,
        "type7.tvb": head(7) + b"\0" * 8,
        "negative.tvb": head(-2),
        "wrong_tag.tvb": struct.pack(">Ii", 0x19730807, 2),
        "little_endian.tvb": struct.pack("<Ii", TAG, 2),
        "empty.tvb": b"",
        "tag_only.tvb": struct.pack(">I", TAG),
        "tag_and_half.tvb": struct.pack(">IH", TAG, 0),
        "Upper.TVB": head(3),
        "Mixed.Tvb": head(2),
        "x.PMR": b"PMMap",
        "y.Cd": b"[Header]",
        "z.pmr": head(3),
        "w.asc": b"1 2 3 4\r\n",
        "v.ASC": b"",
        "u.txt": head(3),
        "noext": head(3),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
