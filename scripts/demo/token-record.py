#!/usr/bin/env python3
"""Prints the token records (transaction type 20) of a transaction log file, read by their layout.

The file: a 16-byte header of four big-endian words (the last counts the records), then the
records, each a run of 4-byte big-endian words: data type (1), record number, date, the four
equipment bytes, the station byte, the transaction type, then the body's fields in order; a word
of 0 and the 16-byte signature end the file. The records of other types have layouts of their
own, so the token records are found where their first words stand: data type 1 and type 20, at a
word boundary, dated from <since> (seconds since 1970, 0 by default) on.
Usage: token-record.py <file> [since]
"""
import struct
import sys
import time

HEAD = 9  # data type to transaction type
TOKEN_FIELDS = ("serial high", "serial low", "test", "sequence", "provider", "product", "date", "expiry",
                "exit", "entry", "final price", "total price", "paid", "", "change", "", "station",
                "dispenser report", "payment mean", "issued")


def main():
    data = open(sys.argv[1], "rb").read()
    since = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    words = [struct.unpack(">I", data[i:i + 4])[0] for i in range(0, len(data) - 3, 4)]
    if len(words) < 4:
        return
    for at in range(4, len(words) - HEAD - len(TOKEN_FIELDS) + 1):
        if words[at] != 1 or words[at + HEAD - 1] != 20 or words[at + 2] < since:
            continue
        fields = dict(zip(TOKEN_FIELDS, words[at + HEAD:at + HEAD + len(TOKEN_FIELDS)]))
        print("record %d (%s), type 20: serial %06x%08x, product %d, price %d, total %d, paid %d, change %d, "
              "station %d, issued %d" %
              (words[at + 1], time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(words[at + 2])),
               fields["serial high"], fields["serial low"], fields["product"], fields["final price"],
               fields["total price"], fields["paid"], fields["change"], fields["station"], fields["issued"]))


if __name__ == "__main__":
    main()
