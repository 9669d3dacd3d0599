"""The `collation` mode of gen_unicode.py: writes a Unicode collation file.

File layout (little-endian): 65536 entries of 56 bytes (i16 weights of
levels 1-4, i32 combining class, u32 flags, five zero pointer slots), u64
variable-data size, u64 recomposition-area size, then the variable data:
records of kind 2 (contraction), 3 (expansion), 4 (decomposition) and
5 (case mapping), each at a multiple of 8.

From the Unicode data files (`--data`):
- weights from allkeys.txt (BMP code points only).  Primaries are
  renumbered densely in table order from 2 (0 stays 0, 1 is U+FFFE's), so
  they all stay below 0x3400; the units without weights sort by their own
  value, which puts Han after every script.  A Hangul syllable (which
  allkeys.txt leaves to decomposition) gets the elements of its jamo.  An
  implicit pair [.FBxx][.yyyy] becomes one element whose primary is the
  code point it encodes.  Secondaries and tertiaries are kept; w4 is 0.
  A character's first element goes into its entry (flag 0x10, 0x1 when
  variable), the others into an expansion record.  Contractions are
  written only when they map to one element.  U+FFFE and U+FFFF get
  entries of their own so that no weight equals a list marker
  (0xFFFD..0xFFFF).
- canonical combining classes and one-level canonical decompositions of
  BMP code points (UnicodeData.txt), except two-unit ones whose second unit
  is a starter; a two-unit decomposition of a composite that is excluded
  from composition (DerivedNormalizationProps.txt) has reserved word 1, so
  that the loader does not compose it back.
- case mappings: lower, title, upper (simple mappings, replaced by the
  unconditional ones of SpecialCasing.txt).
- flag 0x80 Case_Ignorable (DerivedCoreProperties.txt) and the word classes
  of auxiliary/WordBreakProperty.txt: 0x200 ALetter, Hebrew_Letter;
  0x400 Extend, ZWJ; 0x800 Numeric; 0x1000 Format; 0x2000 Katakana;
  0x4000 MidLetter; 0x20000 MidNumLet, Single_Quote; 0x40000 CR, LF,
  Newline; 0x80000 ExtendNumLet.

From a fixture description (`--fixture`), one item a line, '#' comments:
  XXXX [YYYY ...] ; [.w1.w2.w3]...   weights (allkeys syntax, '*' variable,
                                      used as written); several units: a
                                      contraction of its first element
  @class XXXX N                      combining class
  @flags XXXX 0xN                    flag bits added to the entry
  @decomp XXXX YYYY [ZZZZ]           canonical decomposition
  @case XXXX ; lower ; title ; upper code-unit lists
  @record KIND SIZE                  a record of that kind and size, zeros
  @recomp N                          recomposition-area size (default: as
                                     the decompositions need)
"""
import argparse
import os
import re
import struct
import sys

UNITS = 0x10000
ENTRY = struct.Struct('<4hiI40x')
ELEMENT = re.compile(r'\[([.*])([0-9A-Fa-f]{4})\.([0-9A-Fa-f]{4})\.([0-9A-Fa-f]{4})\]')

F_VARIABLE, F_WEIGHTS, F_CASE_IGNORABLE = 0x1, 0x10, 0x80
WORD_CLASSES = {
    'ALetter': 0x200, 'Hebrew_Letter': 0x200, 'Extend': 0x400, 'ZWJ': 0x400,
    'Numeric': 0x800, 'Format': 0x1000, 'Katakana': 0x2000, 'MidLetter': 0x4000,
    'MidNumLet': 0x20000, 'Single_Quote': 0x20000, 'CR': 0x40000, 'LF': 0x40000,
    'Newline': 0x40000, 'ExtendNumLet': 0x80000,
}
PRIMARY_LIMIT = 0x3400
MAX_VARIABLE = 6 * 1024 * 1024 - UNITS * 56 - 16


def round8(n):
    return (n + 7) & ~7


class Table:
    def __init__(self):
        # per unit: [w1, w2, w3, w4, class, flags]
        self.entries = [[0, 0, 0, 0, 0, 0] for _ in range(UNITS)]
        self.weights = {}       # unit -> list of (w1, w2, w3, variable)
        self.contractions = []  # (units, (w1, w2, w3, variable))
        self.decomps = []       # (composite, units, excluded)
        self.cases = {}         # unit -> (lower, title, upper)
        self.raw = []           # (kind, size)
        self.recomp = None

    def records(self):
        out = []
        for units, (w1, w2, w3, var) in self.contractions:
            n = len(units)
            body = struct.pack('<ii8x4H', n, 1 if var else 0, w1, w2, w3, 0)
            body += struct.pack(f'<{n}H', *units)
            out.append((2, 0, body, round8(40 + 2 * n)))
        for unit in sorted(self.weights):
            rest = self.weights[unit][1:]
            if not rest:
                continue
            body = struct.pack('<iH', len(rest), unit)
            for w1, w2, w3, var in rest:
                body += struct.pack('<5H', w1, w2, w3, 0, 1 if var else 0)
            out.append((3, 0, body, 40 + 40 * len(rest)))
        for comp, units, excluded in self.decomps:
            body = struct.pack(f'<iH{len(units)}H', len(units), comp, *units)
            out.append((4, 1 if excluded else 0, body, round8(40 + 2 * len(units))))
        for unit in sorted(self.cases):
            low, title, up = self.cases[unit]
            body = struct.pack('<hhhH', len(low), len(title), len(up), unit)
            body += struct.pack(f'<{len(low) + len(title) + len(up)}H', *(low + title + up))
            out.append((5, 0, body, round8(38 + 2 * (len(low) + len(title) + len(up)))))
        for kind, size in self.raw:
            out.append((kind, 0, b'', size))
        return out

    def recomp_size(self):
        if self.recomp is not None:
            return self.recomp
        size = 512 + 2048
        dirs, pages = set(), set()
        for _, units, excluded in self.decomps:
            if len(units) != 2 or excluded:
                continue
            if units[0] not in dirs:
                dirs.add(units[0])
                size += 2048
            if (units[0], units[1] >> 8) not in pages:
                pages.add((units[0], units[1] >> 8))
                size += 512
        return size

    def write(self, path):
        for unit, elements in self.weights.items():
            w1, w2, w3, var = elements[0]
            e = self.entries[unit]
            e[0:4] = [w1, w2, w3, 0]
            e[5] |= F_WEIGHTS | (F_VARIABLE if var else 0)
        data = bytearray()
        for kind, reserved, body, size in self.records():
            rec = struct.pack('<ii', kind, reserved) + body
            assert len(rec) <= size
            data += rec + bytes(size - len(rec))
        if len(data) > MAX_VARIABLE:
            sys.exit(f'gen_unicode.py: variable data of {len(data)} bytes does not fit')
        tmp = path + '.tmp'
        with open(tmp, 'wb') as out:
            for w1, w2, w3, w4, cls, flags in self.entries:
                out.write(ENTRY.pack(*(w - 0x10000 if w >= 0x8000 else w
                                       for w in (w1, w2, w3, w4)), cls, flags))
            out.write(struct.pack('<QQ', len(data), self.recomp_size()))
            out.write(data)
        os.replace(tmp, path)


def parse_elements(text):
    return [(int(a, 16), int(b, 16), int(c, 16), star == '*')
            for star, a, b, c in ELEMENT.findall(text)]


def hexes(text):
    return [int(h, 16) for h in text.split()]


def ranges(field):
    if '..' in field:
        a, b = field.split('..')
        return range(int(a, 16), int(b, 16) + 1)
    return range(int(field, 16), int(field, 16) + 1)


def property_lines(path):
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if line:
                yield [p.strip() for p in line.split(';')]


def merge_implicit(elements, stats):
    """Turns each implicit pair into one element holding the code point."""
    out, i = [], 0
    while i < len(elements):
        w1, w2, w3, var = elements[i]
        if 0xFB00 <= w1 <= 0xFBFF and i + 1 < len(elements) and elements[i + 1][0] & 0x8000:
            low = elements[i + 1][0] & 0x7FFF
            base = 0xFBC0 if w1 >= 0xFBC0 else 0xFB80 if w1 >= 0xFB80 else 0xFB40
            cp = ((w1 - base) << 15) | low if w1 >= 0xFB40 else 0x10000
            if cp > 0xFFFF:
                stats['outside'] += 1
                cp = 0xFFFC
            out.append((cp, w2, w3, var, True))
            i += 2
            continue
        out.append((w1, w2, w3, var, False))
        i += 1
    return out


def hangul_syllables(t):
    """Gives each Hangul syllable the elements of its jamo.

    allkeys.txt leaves the syllables out: the collation algorithm decomposes
    them (by arithmetic) before it looks up weights, so a syllable and its
    jamo compare equal.  The table is looked up without decomposing first,
    so each syllable carries its jamo's elements itself.
    """
    s_base, l_base, v_base, t_base = 0xAC00, 0x1100, 0x1161, 0x11A7
    v_count, t_count = 21, 28
    n_count = v_count * t_count
    for i in range(19 * n_count):
        jamo = [l_base + i // n_count, v_base + (i % n_count) // t_count]
        if i % t_count:
            jamo.append(t_base + i % t_count)
        if all(j in t.weights for j in jamo):
            t.weights[s_base + i] = [e for j in jamo for e in t.weights[j]]


def from_unicode(data):
    t = Table()
    stats = {'outside': 0, 'dropped_contractions': 0}
    singles, contractions = {}, []
    with open(os.path.join(data, 'allkeys.txt'), encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if not line or line.startswith('@') or ';' not in line:
                continue
            cps_text, elems_text = line.split(';', 1)
            cps = hexes(cps_text)
            if any(cp > 0xFFFF for cp in cps):
                continue
            elements = merge_implicit(parse_elements(elems_text), stats)
            if len(cps) == 1:
                singles[cps[0]] = elements
            elif len(elements) == 1:
                contractions.append((cps, elements[0]))
            else:
                stats['dropped_contractions'] += 1

    primaries = set()
    for elements in list(singles.values()) + [[e] for _, e in contractions]:
        primaries.update(e[0] for e in elements if e[0] and not e[4])
    renumber = {p: i + 2 for i, p in enumerate(sorted(primaries))}
    if len(renumber) + 2 > PRIMARY_LIMIT:
        sys.exit('gen_unicode.py: too many primary weights')

    def element(e):
        w1, w2, w3, var, implicit = e
        return (w1 if implicit or not w1 else renumber[w1], w2, w3, var)

    for cp, elements in singles.items():
        t.weights[cp] = [element(e) for e in elements]
    hangul_syllables(t)
    t.contractions = [(cps, element(e)) for cps, e in contractions]
    for cp, w1 in ((0xFFFE, 1), (0xFFFF, 0xFFFC)):
        t.weights.setdefault(cp, [(w1, 0x20, 0x02, False)])

    excluded = set()
    for parts in property_lines(os.path.join(data, 'DerivedNormalizationProps.txt')):
        if len(parts) >= 2 and parts[1] == 'Full_Composition_Exclusion':
            excluded.update(ranges(parts[0]))

    decomps, simple = [], {}
    with open(os.path.join(data, 'UnicodeData.txt'), encoding='utf-8') as f:
        for line in f:
            fields = line.rstrip('\n').split(';')
            if len(fields) < 15:
                continue
            cp = int(fields[0], 16)
            if cp > 0xFFFF:
                continue
            t.entries[cp][4] = int(fields[3])
            if fields[5] and not fields[5].startswith('<'):
                decomps.append((cp, hexes(fields[5])))
            up, low, title = (hexes(x) for x in (fields[12], fields[13], fields[14]))
            if up or low or title:
                simple[cp] = (low or [cp], title or up or [cp], up or [cp])
    for cp, units in decomps:
        if any(u > 0xFFFF for u in units) or len(units) > 2:
            continue
        if len(units) == 2 and t.entries[units[1]][4] == 0:
            continue  # two starters are never composed
        t.decomps.append((cp, units, cp in excluded))

    special = {}
    for parts in property_lines(os.path.join(data, 'SpecialCasing.txt')):
        if len(parts) >= 4 and (len(parts) == 4 or not parts[4]):
            cp = int(parts[0], 16)
            special[cp] = (hexes(parts[1]), hexes(parts[2]), hexes(parts[3]))
    for cp in set(simple) | set(special):
        if cp > 0xFFFF:
            continue
        low, title, up = special.get(cp, simple.get(cp))
        if any(u > 0xFFFF for u in low + title + up):
            continue
        if (low, title, up) != ([cp], [cp], [cp]):
            t.cases[cp] = (low, title, up)

    for parts in property_lines(os.path.join(data, 'DerivedCoreProperties.txt')):
        if len(parts) >= 2 and parts[1] == 'Case_Ignorable':
            for cp in ranges(parts[0]):
                if cp < UNITS:
                    t.entries[cp][5] |= F_CASE_IGNORABLE
    path = os.path.join(data, 'auxiliary', 'WordBreakProperty.txt')
    for parts in property_lines(path):
        bit = WORD_CLASSES.get(parts[1]) if len(parts) >= 2 else None
        if bit:
            for cp in ranges(parts[0]):
                if cp < UNITS:
                    t.entries[cp][5] |= bit
    return t


def from_fixture(path):
    t = Table()
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            try:
                if line.startswith('@'):
                    word, _, rest = line.partition(' ')
                    args = rest.split()
                    if word == '@class':
                        t.entries[int(args[0], 16)][4] = int(args[1])
                    elif word == '@flags':
                        t.entries[int(args[0], 16)][5] |= int(args[1], 0)
                    elif word == '@decomp':
                        units = hexes(' '.join(args[1:]))
                        t.decomps.append((int(args[0], 16), units, False))
                    elif word == '@case':
                        parts = [hexes(p) for p in rest.split(';')]
                        t.cases[parts[0][0]] = (parts[1], parts[2], parts[3])
                    elif word == '@record':
                        t.raw.append((int(args[0]), int(args[1])))
                    elif word == '@recomp':
                        t.recomp = int(args[0])
                    else:
                        raise ValueError(word)
                    continue
                units_text, elems_text = line.split(';', 1)
                units, elements = hexes(units_text), parse_elements(elems_text)
                if not elements:
                    raise ValueError('no weights')
                if len(units) == 1:
                    t.weights[units[0]] = elements
                else:
                    t.contractions.append((units, elements[0]))
            except (ValueError, IndexError) as e:
                sys.exit(f'{path}:{number}: cannot read: {e}')
    return t


def main(argv):
    ap = argparse.ArgumentParser(prog='gen_unicode.py collation')
    src = ap.add_mutually_exclusive_group(required=True)
    src.add_argument('--data')
    src.add_argument('--fixture')
    ap.add_argument('--out', required=True)
    args = ap.parse_args(argv)
    table = from_unicode(args.data) if args.data else from_fixture(args.fixture)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    table.write(args.out)
