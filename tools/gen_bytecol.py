#!/usr/bin/env python3
"""Writes the byte-collation fixtures of the facility tests.

Each fixture is a byte collation table as a collation file stores it: 256
little-endian i16 weights, the i16 entry count, the i16 magic 0x45CE, then
6-byte entries (byte, flags, i16 weight, i16 else-weight), the whole padded
with zero bytes to blocks of 1024.

  identity     every byte weighs its value
  latin1fold   Latin-1: a letter weighs as its unaccented lower-case form
  digraph      "ch" sorts as one letter between "c" and "d"
  twoweight    0xDF weighs as "ss"
  ignorable    "-" is skipped
  entries84    identity with 84 entries (a table of two blocks)
  bad_*        tables the loader refuses (see BAD below)
  short        a table of two blocks stored in one
Usage: gen_bytecol.py --out DIR
"""
import argparse
import os
import struct

MAGIC = 0x45CE
BLOCK = 1024
TWO_WEIGHTS = 0x01
IGNORABLE = 0x7FFF
ENTRY = 0x8000


def table(weights, entries=(), count=None, magic=MAGIC, blocks=None):
    count = len(entries) if count is None else count
    body = struct.pack("<256h", *[w - 0x10000 if w >= 0x8000 else w for w in weights])
    body += struct.pack("<hh", count, magic - 0x10000 if magic >= 0x8000 else magic)
    for byte, flags, weight, other in entries:
        body += struct.pack("<BBHH", byte, flags, weight & 0xFFFF, other & 0xFFFF)
    # The fixed part with room for one entry, then one entry per count.
    stored = 522 + 6 * max(count, 0)
    size = (stored + BLOCK - 1) // BLOCK * BLOCK if blocks is None else blocks * BLOCK
    return (body + bytes(size))[:size]


def identity():
    return list(range(256))


def doubled():
    return [2 * b for b in range(256)]


def latin1fold():
    w = identity()
    for c in range(ord("A"), ord("Z") + 1):
        w[c] = c + 0x20
    groups = {
        "a": [0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5],
        "c": [0xC7, 0xE7],
        "e": [0xC8, 0xC9, 0xCA, 0xCB, 0xE8, 0xE9, 0xEA, 0xEB],
        "i": [0xCC, 0xCD, 0xCE, 0xCF, 0xEC, 0xED, 0xEE, 0xEF],
        "n": [0xD1, 0xF1],
        "o": [0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6],
        "u": [0xD9, 0xDA, 0xDB, 0xDC, 0xF9, 0xFA, 0xFB, 0xFC],
        "y": [0xDD, 0xFD, 0xFF],
    }
    for base, members in groups.items():
        for m in members:
            w[m] = ord(base)
    return table(w)


def digraph():
    w = doubled()
    w[ord("c")] = ENTRY | 0
    return table(w, [(ord("h"), 0, 2 * ord("c") + 1, 2 * ord("c"))])


def twoweight():
    w = doubled()
    w[0xDF] = ENTRY | 0
    return table(w, [(0, TWO_WEIGHTS, 2 * ord("s"), 2 * ord("s"))])


def ignorable():
    w = identity()
    w[ord("-")] = IGNORABLE
    return table(w)


def entries84():
    return table(identity(), [(ord("x"), 0, 1, 2)] * 84)


BAD = {
    # the magic stored the other way round
    "bad_magic": lambda: table(identity(), magic=0xCE45),
    # a negative entry count
    "bad_count": lambda: table(identity(), count=-1),
    # a weight naming an entry past the count
    "bad_index": lambda: table(identity()[:65] + [ENTRY | 1] + identity()[66:],
                               [(ord("b"), 0, 1, 2)]),
    # two entries whose else-weights lead to each other
    "bad_cycle": lambda: table(identity()[:65] + [ENTRY | 0] + identity()[66:],
                               [(ord("b"), 0, 1, ENTRY | 1), (ord("c"), 0, 1, ENTRY | 0)]),
    # byte 0x00 ignorable: a walk over a NUL-terminated copy would run on
    "bad_nul": lambda: table([IGNORABLE] + identity()[1:]),
    # an entry waiting for byte 0x00
    "bad_entry_nul": lambda: table(identity()[:65] + [ENTRY | 0] + identity()[66:],
                                   [(0, 0, 1, 2)]),
    # 84 entries announced, one block stored
    "short": lambda: table(identity(), [(ord("x"), 0, 1, 2)] * 84, blocks=1),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    out = ap.parse_args().out
    os.makedirs(out, exist_ok=True)
    fixtures = {
        "identity": lambda: table(identity()),
        "latin1fold": latin1fold,
        "digraph": digraph,
        "twoweight": twoweight,
        "ignorable": ignorable,
        "entries84": entries84,
    }
    fixtures.update(BAD)
    for name, make in fixtures.items():
        data = make()
        path = os.path.join(out, name)
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)


if __name__ == "__main__":
    main()
