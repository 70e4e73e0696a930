#!/usr/bin/env python3
"""Writes the EPT example: compens.dat (new layout, 251 points per component)
and SyncValue.dat for a machine of ARM number 1 whose X axis has two drives.

Usage: make_example.py [FOLDER]   (default: the folder of this script)

Every axis is tabled from -2000 mm in 20 mm steps (to +3000 mm). The errors
are smooth curves of a few micrometres and microradians; the tail of each
table beyond 2000 mm repeats its last measured value, as a measuring run
leaves it.
"""

import math
import os
import struct
import sys

POINTS = 251
MEASURED = 201  # points 0..200 measured, the rest repeat point 200


def axis_record(axis, arm_or_code, lz1=0.0, rz1=0.0):
    start = -2000.0
    header = [
        0.0,             # origin
        lz1,             # parameters[0] (LZ1 on Z)
        rz1,             # parameters[1] (RZ1 on Z)
        arm_or_code,     # parameters[2]: ARM number on X
        -start,          # negative limit, sign reversed
        start,           # start
        [2.0, -1.5, 0.8][axis],  # squareness, microradians
        20.0,            # step, mm
    ]
    table = []
    for component in range(6):
        scale = 0.004 if component < 3 else 3.0  # mm or microradians
        for i in range(POINTS):
            k = min(i, MEASURED - 1)
            table.append(scale * math.sin(0.031 * k + 1.3 * axis + 0.7 * component))
    return header + table


def sync_block():
    values = [0.003 * math.sin(0.02 * i) for i in range(250)]
    values.append(0.0015)  # data number 250: the drives' constant offset
    values += [0.0] * (1506 - len(values))
    values += [1800.0, 650.0]  # SyncS2X, SyncX2C in mm
    return values


def write(path, values):
    with open(path, "wb") as out:
        out.write(struct.pack("<%dd" % len(values), *values))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    records = axis_record(0, 1.0) + axis_record(1, 0.0) + axis_record(2, 0.0)
    write(os.path.join(folder, "compens.dat"), records)
    write(os.path.join(folder, "SyncValue.dat"), sync_block())


if __name__ == "__main__":
    main()
