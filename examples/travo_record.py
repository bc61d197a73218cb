"""Reads a PMD record as Travo gives it: the reply of "MeasurementGet" and a
saved .tvb file hold the same bytes (all numbers big-endian). Used by the
examples; the layout is described in docs/remote-reference.md.
"""
import struct

__all__ = ["read_pmd_record", "read_pmd_file"]


def read_properties(data, at):
    """A property list in its binary stream: {name: (value, text)}; the offset after it."""
    size, count = struct.unpack_from(">II", data, at)
    end = at + 4 + size
    at += 8
    found = {}
    for _ in range(count):
        kind, _flags, value = struct.unpack_from(">IId", data, at)
        at += 16
        texts = []
        for _ in range(3):  # name, text, format
            (n,) = struct.unpack_from(">I", data, at)
            texts.append(data[at + 4:at + 4 + n].decode("utf-8", "replace"))
            at += 4 + n
        if kind == 6:  # float array
            (n,) = struct.unpack_from(">I", data, at)
            at += 4 + 4 * n
        elif kind == 7:  # child list
            _, at = read_properties(data, at)
        found[texts[0]] = (value, texts[1])
    return found, end


def read_pmd_record(data):
    """The PMD record of "MeasurementGet": its table (rows of 16 or 5 numbers) and properties."""
    tag, _document, _table, columns, rows = struct.unpack_from(">IIIII", data, 0)
    if tag != 0x19730806:
        raise RuntimeError("not a record")
    at = 20
    table = [struct.unpack_from(">%df" % rows, data, at + 4 * rows * c) for c in range(columns)]  # column by column
    at += 4 * rows * columns
    properties = {}
    while at + 8 <= len(data):
        (tag,) = struct.unpack_from(">I", data, at)
        at += 4
        if tag == 0x19730024:  # properties
            properties, at = read_properties(data, at)
            break
        (length,) = struct.unpack_from(">I", data, at)  # absolute-power flag, title: counted
        at += 4 + length
    return [list(row) for row in zip(*table)], properties


def read_pmd_file(path):
    """The table and properties of a PMD record saved with "Save"."""
    with open(path, "rb") as stored:
        return read_pmd_record(stored.read())
