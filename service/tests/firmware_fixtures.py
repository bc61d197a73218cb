#!/usr/bin/env python3
"""Writes the firmware tests' files, independently of the code under test.

  hex OUT SEED           a random Intel-hex file: type 00 records at
                         ascending addresses with gaps, type 04 records
                         between segments, the end-of-file record last
  hexof OUT BIN ADDRESS  the bytes of BIN as an Intel-hex file at ADDRESS
                         (16 bytes a record, type 04 records as needed)
  zip OUT NAME SRC ...   a zip archive whose entries NAME hold the bytes of
                         the files SRC (deflated)
"""
import random
import sys
import zipfile


def record(kind, address, data):
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, kind]) + bytes(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper() + "\n"


def ela(upper):
    return record(4, 0, [(upper >> 8) & 0xFF, upper & 0xFF])


def random_hex(out, seed):
    rng = random.Random(seed)
    lines = []
    address = rng.randrange(0, 0x400)
    upper = None
    for _ in range(rng.randrange(1, 4)):
        for _ in range(rng.randrange(1, 40)):
            count = rng.randrange(1, 33)
            # Records do not cross a 64 KiB boundary.
            if (address & 0xFFFF) + count > 0x10000:
                address = (address | 0xFFFF) + 1
            if address >> 16 != upper:
                upper = address >> 16
                lines.append(ela(upper))
            lines.append(record(0, address & 0xFFFF, [rng.randrange(256) for _ in range(count)]))
            address += count + rng.choice([0, 0, 0, rng.randrange(1, 64)])
        # The next segment starts further up, often past a 64 KiB boundary.
        address += rng.randrange(1, 0x30000)
    lines.append(record(1, 0, []))
    with open(out, "w", newline="\r\n" if seed % 2 else "\n") as f:
        f.writelines(lines)


def hex_of(out, source, address):
    with open(source, "rb") as f:
        data = f.read()
    lines = []
    upper = None
    for at in range(0, len(data), 16):
        here = address + at
        chunk = data[at:at + 16]
        if (here & 0xFFFF) + len(chunk) > 0x10000:
            chunk = chunk[:0x10000 - (here & 0xFFFF)]
        for part_at, part in ((here, chunk), (here + len(chunk), data[at + len(chunk):at + 16])):
            if not part:
                continue
            if part_at >> 16 != upper:
                upper = part_at >> 16
                lines.append(ela(upper))
            lines.append(record(0, part_at & 0xFFFF, part))
    lines.append(record(1, 0, []))
    with open(out, "w") as f:
        f.writelines(lines)


def make_zip(out, pairs):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, source in pairs:
            with open(source, "rb") as f:
                z.writestr(name, f.read())


def main(argv):
    if argv[1] == "hex":
        random_hex(argv[2], int(argv[3]))
    elif argv[1] == "hexof":
        hex_of(argv[2], argv[3], int(argv[4], 0))
    elif argv[1] == "zip":
        make_zip(argv[2], list(zip(argv[3::2], argv[4::2])))
    else:
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
