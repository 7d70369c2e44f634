#!/usr/bin/env python3
"""An agent's paper ticket (product 430) for the front reader's simulator, or the password check
value of an agent's password.

  agent-ticket.py pin <password>
      the 16-bit check value the agent list and the ticket hold for the password
  agent-ticket.py pages <signing library> <key file> <agent id> <password>
      the answer (hexadecimal, status 90 00 at the end) to the ticket-processing library's read of
      pages 0, 4, 8 and 12: serial, product 430, days of validity from 2020 to 2037, the agent's
      number, coded PIN and type 0, the MAC over the agent's signed data, the first transaction
      copy with status 1."""
import ctypes
import struct
import sys


def check_value(password):
    table = []
    for byte in range(256):
        value = byte << 8
        for _ in range(8):
            value = ((value << 1) ^ 0x1021) if value & 0x8000 else value << 1
        table.append(value & 0xFFFF)
    value = 0
    for byte in password.encode():
        value = table[value >> 8] ^ ((value << 8) & 0xFFFF) ^ byte
    return value


def packed_date(year, month, day):
    return ((year - 1980) << 9) | (month << 5) | day


def pages(library, key, agent, pin):
    serial, manufacturer, product = 0x654321, 0xEDCBA987, 430
    issued = first = packed_date(2020, 1, 1)
    last = packed_date(2037, 12, 31)
    data = (serial.to_bytes(3, "little") + struct.pack("<IHHHHHHBBB", manufacturer, product, issued, first, last,
                                                       agent, pin, 0, 0, 0))
    signer = ctypes.CDLL(library)
    ok = ctypes.c_ubyte(0)
    if signer.SecurityLoadKEY(key.encode(), ctypes.byref(ok)) != 1:
        sys.exit("the key was not loaded")
    mac = (ctypes.c_ubyte * 8)()
    if signer.SecuritySignData(data, len(data), mac, ctypes.byref(ok)) != 1:
        sys.exit("the ticket was not signed")
    image = bytearray(64)
    image[0:3] = serial.to_bytes(3, "little")
    image[4:8] = manufacturer.to_bytes(4, "little")
    image[16] = product & 0xFF
    image[17] = (product >> 8) << 6
    image[18:24] = struct.pack("<HHH", issued, first, last)
    image[24:28] = struct.pack("<HH", agent, pin)
    image[32:40] = bytes(reversed(bytes(mac)))
    image[40] = 1
    image[42] = 0x10
    return image.hex().upper() + "9000"


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "pin":
        print(check_value(sys.argv[2]))
    elif len(sys.argv) == 6 and sys.argv[1] == "pages":
        print(pages(sys.argv[2], sys.argv[3], int(sys.argv[4]), check_value(sys.argv[5])))
    else:
        sys.exit(__doc__)
