#!/usr/bin/env python3
"""Writes the maintenance counters of a machine whose cash boxes were put in at commissioning: the
first token container's tokens and each box's serial number, as its tag, the coin module or the
recycler reports it, so that the first run finds every box in place instead of an unauthorized
insertion. Writes nothing when either copy of the context already exists.
Usage: seed-boxes.py <installation root>"""
import os
import struct
import sys
import zlib

COUNTERS = 2000
# counter index: serial number
SERIALS = {
    366: 7004,      # coin till: tag board channel 4
    368: 1234567,   # banknote box: the recycler stand-in's cash unit
    402: 7006,      # dispensing hopper 0: channel 6
    403: 7007,      # dispensing hopper 1: channel 7
    453: 1234,      # coin recycler 0: the coin module's hopper identifier
    454: 5678,      # coin recycler 1
    998: 7000,      # bill dispenser cassette 0: channel 0
    999: 7003,      # bill dispenser cassette 1: channel 3
    1035: 1111,     # bill trash box: the number the library gives an inserted trash box
}


def wide(text):
    field = text.encode("utf-16-le")
    return field + b"\0" * (64 - len(field))


def main():
    root = sys.argv[1]
    copies = [os.path.join(root, "Data", "Context", "MaintenaceCounter.dat"),
              os.path.join(root, "D", "KIV", "Data", "MaintenaceCounter.dat")]
    if any(os.path.exists(path) for path in copies):
        return
    counters = [0] * COUNTERS
    counters[105] = 1
    for index, serial in SERIALS.items():
        counters[index] = serial
    # The first token container holds 100 tokens (the token dispenser's hopper 1 count).
    counters[140] = 100
    block = struct.pack("<%dq" % COUNTERS, *counters)
    data = wide("MaintenaceCounter") + wide("01.00") + struct.pack("<II", len(block), zlib.crc32(block)) + block
    for path in copies:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path + ".tmp", "wb") as out:
            out.write(data)
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
