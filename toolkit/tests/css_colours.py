#!/usr/bin/python3
"""Compares a colour-name table with the CSS3 keyword table of webcolors.

Input file: one row per line, "name r g b". The rows are expected to be the
CSS3 keywords less DarkGrey, DarkSlateGrey, DimGrey, Grey, LightGray,
LightSlateGrey and SlateGrey; BlanchedAlmond, Gray and YellowGreen keep
values of their own and are left out of the value comparison. Exit 0 when
everything matches; the differences are printed otherwise.
"""
import sys

import webcolors

OWN_VALUES = {"blanchedalmond", "gray", "yellowgreen"}
LEFT_OUT = {"darkgrey", "darkslategrey", "dimgrey", "grey", "lightgray", "lightslategrey", "slategrey"}

rows = {}
with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        name, r, g, b = line.split()
        rows[name.lower()] = (int(r), int(g), int(b))

css = {name.lower(): webcolors.hex_to_rgb(value) for name, value in webcolors.CSS3_NAMES_TO_HEX.items()}
problems = []
if set(rows) != set(css) - LEFT_OUT:
    problems.append("names differ: missing %s, extra %s" % (sorted(set(css) - LEFT_OUT - set(rows)),
                                                            sorted(set(rows) - set(css))))
compared = 0
for name, value in sorted(rows.items()):
    if name in OWN_VALUES or name not in css:
        continue
    compared += 1
    if tuple(css[name]) != value:
        problems.append("%s: %s, CSS3 %s" % (name, value, tuple(css[name])))
print("compared %d rows" % compared)
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
