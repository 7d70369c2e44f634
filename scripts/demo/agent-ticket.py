#!/usr/bin/env python3
"""An agent's paper ticket (product 430) for the front reader's simulator, or the password check
value of an agent's password.

  agent-ticket.py pin <password>
      the 16-bit check value the agent list and the ticket hold for the password
  agent-ticket.py pages <key file> <agent id> <password>
      the answer (hexadecimal, status 90 00 at the end) to the ticket-processing library's read of
      pages 0, 4, 8 and 12: serial, product 430, days of validity from 2020 to 2037, the agent's
      number, coded PIN and type 0, the MAC over the agent's signed data, the first transaction
      copy with status 1.

The MAC is the signing library's data MAC, made here (HMAC-SHA256 over "D" and the data, its first
8 bytes) so that the tool never loads the library, whatever build it comes from."""
import hashlib
import hmac
import string
import struct
import sys

MAX_KEY_FILE_BYTES = 4096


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


def signing_key(path):
    """The key file's hexadecimal digits (blanks ignored), 16 to 64 bytes; None when malformed."""
    with open(path, "rb") as key_file:
        text = key_file.read(MAX_KEY_FILE_BYTES + 1)
    if len(text) > MAX_KEY_FILE_BYTES:
        return None
    digits = bytes(c for c in text if chr(c) not in string.whitespace).decode("ascii", "replace")
    if len(digits) % 2 or not all(c in string.hexdigits for c in digits):
        return None
    key = bytes.fromhex(digits)
    return key if 16 <= len(key) <= 64 else None


def data_mac(key, data):
    return hmac.new(key, b"D" + data, hashlib.sha256).digest()[:8]


def pages(key_path, agent, pin):
    serial, manufacturer, product = 0x654321, 0xEDCBA987, 430
    issued = first = packed_date(2020, 1, 1)
    last = packed_date(2037, 12, 31)
    data = (serial.to_bytes(3, "little") + struct.pack("<IHHHHHHBBB", manufacturer, product, issued, first, last,
                                                       agent, pin, 0, 0, 0))
    try:
        key = signing_key(key_path)
    except OSError as error:
        sys.exit(f"the key was not loaded: {error}")
    if key is None:
        sys.exit("the key was not loaded")
    mac = data_mac(key, data)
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
    elif len(sys.argv) == 5 and sys.argv[1] == "pages":
        print(pages(sys.argv[2], int(sys.argv[3]), check_value(sys.argv[4])))
    else:
        sys.exit(__doc__)
