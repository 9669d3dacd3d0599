"""Writes the grapheme-cluster tables of the translate iterator.

Reads auxiliary/GraphemeBreakProperty.txt and emoji/emoji-data.txt
(Extended_Pictographic) and writes a C++ include file with the value of
U+0000..U+00FF, the two-slot hash of the other code points with a value,
the state and break matrices and the UTF-8 sequence lengths by high nibble.
"""
import argparse
import os
import sys

VALUES = {'Other': 0, 'Control': 1, 'CR': 2, 'Extend': 4, 'Extended_Pictographic': 5,
          'L': 8, 'LF': 9, 'LV': 10, 'LVT': 11, 'Prepend': 12, 'Regional_Indicator': 13,
          'SpacingMark': 16, 'T': 17, 'V': 18, 'ZWJ': 19}
END, EXTEND, PICT, PICT_EXT, PICT_ZWJ, RI, RI_PAIR, START = 3, 4, 5, 6, 7, 13, 14, 15
CONTROL, CR, LF, L, LV, LVT, PREPEND, SPACING, T, V, ZWJ = 1, 2, 9, 8, 10, 11, 12, 16, 17, 18, 19
SLOTS, MODULUS, FACTOR = 46176, 46175, 116
# Two code points too many share the home slots of U+0732 and U+0733: the
# two rare reading marks below are left out and read as Other.
LEFT_OUT = {0x16FF0, 0x16FF1}


def ranges(field):
    if '..' in field:
        a, b = field.split('..')
        return range(int(a, 16), int(b, 16) + 1)
    return range(int(field, 16), int(field, 16) + 1)


def read(path, wanted=None):
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            cps, prop = [p.strip() for p in line.split(';')[:2]]
            if wanted is None or prop == wanted:
                yield cps, prop


def matrices():
    state = [[v for v in range(20)] for _ in range(20)]
    for s in (PICT, PICT_EXT):
        state[s][EXTEND] = PICT_EXT
        state[s][ZWJ] = PICT_ZWJ
    state[RI][RI] = RI_PAIR
    brk = [[1] * 20 for _ in range(20)]
    brk[CR][LF] = 0
    for n in (L, V, LV, LVT):
        brk[L][n] = 0
    for s in (LV, V):
        brk[s][V] = brk[s][T] = 0
    for s in (LVT, T):
        brk[s][T] = 0
    for s in range(20):
        if s not in (CONTROL, CR, LF, START, END):
            for n in (EXTEND, SPACING, ZWJ, PICT_EXT, PICT_ZWJ):
                brk[s][n] = 0
    for n in range(20):
        if n not in (CONTROL, CR, LF, END):
            brk[PREPEND][n] = 0
    brk[PICT_ZWJ][PICT] = 0
    brk[RI][RI_PAIR] = 0
    for s in (CONTROL, END, LF, START):
        brk[s] = [1] * 20
    return state, brk


def place(values):
    """Assigns each code point its home slot or the next one so that the
    lookup finds it: augmenting paths over the two candidate slots."""
    owner = [-1] * SLOTS
    for cp in sorted(values):
        home = cp * FACTOR % MODULUS
        # Breadth-first search for a chain of moves that frees a slot.
        parent = {}
        queue = [(cp, None)]
        seen = set()
        found = None
        while queue and found is None:
            nxt = []
            for c, via in queue:
                h = c * FACTOR % MODULUS
                for s in (h, h + 1):
                    if s in seen:
                        continue
                    seen.add(s)
                    parent[s] = (c, via)
                    if owner[s] == -1:
                        found = s
                        break
                    nxt.append((owner[s], s))
                if found is not None:
                    break
            queue = nxt
        if found is None:
            sys.exit(f'gen_grapheme.py: no slot for U+{cp:04X} (home {home})')
        s = found
        while s is not None:
            c, via = parent[s]
            owner[s] = c
            s = via
    # A code point in its second slot needs its home slot taken.
    changed = True
    while changed:
        changed = False
        for s in range(SLOTS):
            c = owner[s]
            if c != -1 and c * FACTOR % MODULUS != s and owner[s - 1] == -1:
                owner[s - 1], owner[s] = c, -1
                changed = True
    for cp in values:
        h = cp * FACTOR % MODULUS
        if owner[h] != cp and not (owner[h] != -1 and owner[h + 1] == cp):
            sys.exit(f'gen_grapheme.py: lookup misses U+{cp:04X}')
    return owner


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument('--data', required=True)
    ap.add_argument('--out', required=True)
    args = ap.parse_args(argv)
    value = {}
    for cps, prop in read(os.path.join(args.data, 'auxiliary', 'GraphemeBreakProperty.txt')):
        if prop not in VALUES:
            sys.exit(f'gen_grapheme.py: unknown value {prop}')
        for cp in ranges(cps):
            value[cp] = VALUES[prop]
    picts = 0
    for cps, _ in read(os.path.join(args.data, 'emoji', 'emoji-data.txt'), 'Extended_Pictographic'):
        for cp in ranges(cps):
            picts += 1
            if value.get(cp, 0) == 0:
                value[cp] = PICT
    if not value or not picts:
        sys.exit('gen_grapheme.py: property data missing')
    value[0] = END
    latin = [value.get(cp, 0) for cp in range(256)]
    rest = {cp: v for cp, v in value.items() if cp >= 256 and v != 0 and cp not in LEFT_OUT}
    owner = place(rest)
    state, brk = matrices()
    tmp = args.out + '.tmp'
    with open(tmp, 'w', encoding='ascii') as out:
        out.write('// Generated by tools/gen_grapheme.py from the Unicode data files: do not edit.\n')
        out.write('const unsigned char gc__lookup_tab_gcbp_vals_latin[256] = {\n')
        for i in range(0, 256, 16):
            out.write('    ' + ', '.join(str(v) for v in latin[i:i + 16]) + ',\n')
        out.write('};\n')
        out.write(f'const int32_t gc__hash_tab_gcbp_vals_remaining[{SLOTS}][2] = {{\n')
        for i in range(0, SLOTS, 8):
            row = []
            for s in range(i, min(i + 8, SLOTS)):
                c = owner[s]
                row.append('{-1, 0}' if c == -1 else f'{{{c}, {rest[c]}}}')
            out.write('    ' + ', '.join(row) + ',\n')
        out.write('};\n')
        for name, m in (('gc__state_matrix', state), ('gc__break_matrix', brk)):
            out.write(f'const unsigned char {name}[20][20] = {{\n')
            for r in m:
                out.write('    {' + ', '.join(str(v) for v in r) + '},\n')
            out.write('};\n')
        out.write('const unsigned char gc__code_units_tab[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 4};\n')
    os.replace(tmp, args.out)
