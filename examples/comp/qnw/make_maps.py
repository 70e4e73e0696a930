#!/usr/bin/env python3
"""Writes the two example QNW grid maps again: qnw/comp.dat (text, model
type 8) and qnw-type3/comp.dat (binary, type code 135). Run from
examples/comp. The errors are smooth made-up curves of a few micrometres
(positions) and microradians (rotations)."""

import math
import struct


def linear_tables(n, straightness_scaled):
    tables = []
    for t in range(23):
        row = []
        for i in range(n):
            u = i / (n - 1)  # 0 at the first entry, 1 at the last
            k = t % 6
            phase = 0.7 * t
            if straightness_scaled and t >= 21:  # 1/mm: multiplied by two lengths
                v = 5e-9 * math.sin(math.pi * u + phase)
            elif straightness_scaled and t >= 18:  # rad: multiplied by one length
                v = 5e-6 * math.sin(math.pi * u + phase)
            elif k in (0, 1, 2):  # mm
                v = 0.004 * math.sin(math.pi * u + phase) + 0.0015 * math.sin(3 * math.pi * u + 2 * phase)
                if k == 0:
                    v += 0.002 * (u - 0.5)
            else:  # rad
                v = 12e-6 * math.sin(2 * math.pi * u + phase) + 4e-6 * (u - 0.5)
            row.append(v)
        tables.append(row)
    return tables


def text_map():
    n, origin, step = 50, -600.0, 25.0
    tables = linear_tables(n, False)
    for t in range(18, 23):  # model type 8 does not use T18-T22
        tables[t] = [0.0] * n
    lines = ["8    model type 8, 50 entries a table, text form"]
    lines.append("%g %g %g" % (origin, origin, origin))
    lines.append("%g %g %g" % (step, step, step))
    lines.append("0 0 0")
    for row in tables:
        for j in range(0, n, 10):
            lines.append(" ".join("%.9g" % v for v in row[j:j + 10]))
    lines.append("1")  # map tag
    with open("qnw/comp.dat", "w") as out:
        out.write("\n".join(lines) + "\n")


def binary_map():
    n, rotary, origin, step = 40, 36, -500.0, 25.0
    tables = linear_tables(n, True)
    type3 = [[8e-9 * math.sin(math.pi * i / (n - 1) + g) for i in range(n)] for g in range(6)]
    rotary_tables = [[5e-6 * math.cos(2 * math.pi * i / rotary + r) for i in range(rotary)]
                     for r in range(6)]
    values = [135.0, float(n), float(rotary), origin, origin, origin, 0.0, step, step, step,
              10.0, 2.0, 0.0, 0.0, 0.0]
    for row in tables + type3 + rotary_tables:
        values += row
    with open("qnw-type3/comp.dat", "wb") as out:
        out.write(b"".join(struct.pack("<d", v) for v in values))


if __name__ == "__main__":
    text_map()
    binary_map()
