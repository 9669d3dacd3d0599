#!/usr/bin/env python3
"""Generate the datatype facility's registry tables from the rows in
common/adf/adi/data.

    gen_registry.py --data DIR --out DIR     write adirtab_gen.cc and adirtab_gen.h
    gen_registry.py --data DIR --check       only read and check the rows
                                             (--data may be repeated)

Inputs (see common/adf/adi/data/README.md): datatypes.txt, operations.txt,
instances.txt, pertype.txt and routines.txt. Every routine named in the rows
that routines.txt does not list is pointed at a generated stub that records
the internal error 0x29998 with the routine's name.

The script checks what the tables promise their readers (instance order,
id ranges, unused ids, complements, a routine or an executor mark on every
instance row, the operation counts) and stops with a message naming the
file and line of the first fault it finds. Only the standard library is used.
"""

import argparse
import os
import re
import sys

# ---------------------------------------------------------------------------
# Fixed vocabulary

SLOTS = [
    "adc_lenchk", "adc_compare", "adc_keybld", "adc_getempty", "adc_klen",
    "adc_kcvt", "adc_valchk", "adc_hashprep", "adc_helem", "adc_hmin",
    "adc_hmax", "adc_dhmin", "adc_dhmax", "adc_isminmax", "adc_xform",
    "adc_hg_dtln", "adc_seglen", "adc_minmaxdv", "adc_unused18",
    "adc_unused19", "adc_tmlen", "adc_tmcvt", "adc_dbtoev", "adc_unused23",
    "adc_user_last",
]

# The shared built-in routine of each slot.
BSK = {
    "adc_lenchk": "adc_1lenchk_bsk", "adc_getempty": "adc_1getempty_bsk",
    "adc_klen": "adc_1klen_bsk", "adc_kcvt": "adc_2kcvt_bsk",
    "adc_valchk": "adc_1valchk_bsk", "adc_helem": "adc_1helem_bsk",
    "adc_hmin": "adc_1hmin_bsk", "adc_hmax": "adc_1hmax_bsk",
    "adc_dhmin": "adc_2dhmin_bsk", "adc_dhmax": "adc_1dhmax_bsk",
    "adc_isminmax": "adc_1isminmax_bsk", "adc_hg_dtln": "adc_1hg_dtln_bsk",
    "adc_minmaxdv": "adc_1minmaxdv_bsk", "adc_tmlen": "adc_1tmlen_bsk",
    "adc_tmcvt": "adc_2tmcvt_bsk",
}
ALL15 = list(BSK)
META_SLOTS = ["adc_lenchk", "adc_getempty", "adc_klen", "adc_kcvt",
              "adc_valchk", "adc_helem", "adc_hmin", "adc_hmax", "adc_dhmin",
              "adc_dhmax", "adc_isminmax", "adc_hg_dtln", "adc_minmaxdv",
              "adc_tmlen", "adc_tmcvt", "adc_dbtoev"]


def set_slots(letter):
    """Slot -> routine for one "set" letter of the datatype rows."""
    if letter == "A":
        return {s: BSK[s] for s in ALL15}
    if letter == "B":
        return {s: BSK[s] for s in ALL15 if s != "adc_isminmax"}
    if letter == "C":
        return {s: BSK[s] for s in ["adc_lenchk", "adc_getempty", "adc_klen",
                                    "adc_kcvt", "adc_minmaxdv", "adc_tmlen",
                                    "adc_tmcvt"]}
    if letter == "L":
        out = {s: BSK[s] for s in ["adc_lenchk", "adc_getempty", "adc_valchk",
                                   "adc_tmlen", "adc_tmcvt"]}
        out["adc_xform"] = "adc_lvch_xform"
        return out
    if letter == "K":
        return {s: BSK[s] for s in ["adc_lenchk", "adc_getempty", "adc_valchk"]}
    if letter == "U":
        return {"adc_lenchk": BSK["adc_lenchk"]}
    if letter == "T":
        return {s: BSK[s] for s in ["adc_lenchk", "adc_tmcvt"]}
    if letter == "M":
        return {s: s + "_meta" for s in META_SLOTS}
    if letter == "-":
        return {}
    return None


KINDS = {"COMPARISON": 1, "OPERATOR": 2, "AGGREGATE": 3, "NORMAL": 4,
         "PREDICATE": 5, "COERCION": 6, "COPY_COERCION": 7}
KIND_NAMES = {v: k for k, v in KINDS.items()}
# Group order of the instance table: kinds in this order.
GROUP_ORDER = [1, 2, 3, 4, 5, 7, 6]
GROUP_CONST = ["ADF_GROUP_COMPARISON", "ADF_GROUP_OPERATOR",
               "ADF_GROUP_AGGREGATE", "ADF_GROUP_NORMAL", "ADF_GROUP_PREDICATE",
               "ADF_GROUP_COPY_COERCION", "ADF_GROUP_COERCION"]
USES = {"PREFIX": 1, "POSTFIX": 2, "INFIX": 3}
OP_TYPES = {"COMPARISON": 1, "OPERATOR": 2, "AGGREGATE": 3, "NORMAL": 4}
NPREINST = {"IGNORE": -2000, "SET_SKIP": -2001, "SKIP": -2002,
            "CMP_SET_SKIP": -2003, "CMP_SET_SKIP2": -2004, "CLR_SKIP": -2005,
            "CLR_OP0NULL": -2006, "CKONLY": -2007}

# Result-length code names, code n at position n, then 998 to 1004.
LENGTH_CODES = (
    "ADI_ROW_RESULT ADI_O1 ADI_O2 ADI_LONGER ADI_SHORTER ADI_DIFFERENCE "
    "ADI_CSUM ADI_FIXED ADI_PRINT ADI_O1CT ADI_O1TC ADI_CHAREXTRACT ADI_TSUM "
    "ADI_ADD1 ADI_SUB1 ADI_TPRINT ADI_4ORLONGER ADI_TRANSLIT ADI_RESLEN "
    "ADI_SUMT ADI_P2D2 ADI_2XP2 ADI_2XM2 ADI_CTSUM ADI_SUMV ADI_RSLNO1CT "
    "ADI_DECADD ADI_DECMUL ADI_DECIMUL ADI_IDECMUL ADI_DECDIV ADI_DECIDIV "
    "ADI_IDECDIV ADI_DECAVG ADI_DECSUM ADI_DECINT ADI_DECFUNC ADI_DECBLEND "
    "ADI_BIT2CHAR ADI_CHAR2BIT ADI_COUPON ADI_X2P2 ADI_CTOU ADI_UTOC "
    "ADI_CTOVARU ADI_VARCTOU ADI_UTOVARC ADI_VARUTOC ADI_NPRINT ADI_NTPRINT "
    "ADI_CWTOVB ADI_DATE2DATE ADI_DECROUND ADI_DECCEILFL ADI_O1UNIDBL "
    "ADI_CASING ADI_TRANSLATE ADI_unused_57 ADI_unused_58 ADI_MINADD1 "
    "ADI_O1UNORM ADI_PATCOMP ADI_PATCOMPU ADI_O1AES ADI_LONGER23RES ADI_RPT "
    "ADI_CAST ADI_DATEFMT ADI_INTMATH_FIXED ADI_VARUTOVARC ADI_VARCTOVARU "
    "ADI_CTOVARC ADI_VARCTOC ADI_VARCTOVARC ADI_PREC12_FIXED ADI_TOCHARFMT "
    "ADI_TODATEFMT ADI_NBR ADI_HILBERT ADI_MIN_O1_OLASTLEN ADI_MASK_COLUMN "
    "ADI_ENCRYPT_VC ADI_XHEX_LEN ADI_DBMSINFO ADI_O1KPVIABYTE "
    "ADI_AES_ENCRYPT_IV ADI_AES_ENCRYPT_BINARY_IV ADI_O1META ADI_PRINTMETA "
    "ADI_METARES ADI_LISTAGG").split()
LENGTH_CODE = {name: i for i, name in enumerate(LENGTH_CODES)}
LENGTH_CODE.update({"ADI_LEN_INDIRECT": 998, "ADI_LEN_EXTERN": 999,
                    "ADI_LEN_EXTERN_COUNTVEC": 1000, "ADI_UTOVARC_EXT": 1001,
                    "ADI_VARUTOVARC_EXT": 1002, "ADI_UTOC_EXT": 1003,
                    "ADI_VARUTOC_EXT": 1004})
LEN_EXTERN_CODES = {999, 1000}
LEN_NAMING_CODES = {998: "ADI_LEN_INDIRECT", 999: "ADI_LEN_EXTERN",
                    1000: "ADI_LEN_EXTERN_COUNTVEC"}

ANY_TYPE = 39
FAMILY_IDS = {3, 56}
PERTYPE_IDS = 143
MAX_ARGS = 7
STORED_ARGS = 5
INTERNAL_ERROR = 0x29998

IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


class DataError(Exception):
    pass


# ---------------------------------------------------------------------------
# Reading the row files


class Row(dict):
    """One data row: column -> text, with its position for messages."""

    def __init__(self, where, values):
        super().__init__(values)
        self.where = where

    def fail(self, msg):
        raise DataError("%s: %s" % (self.where, msg))


def unquote(text, where):
    if text.startswith('"'):
        if len(text) < 2 or not text.endswith('"'):
            raise DataError("%s: unterminated quoted text %r" % (where, text))
        inner = text[1:-1]
        if '"' in inner or "\\" in inner:
            raise DataError("%s: quote or backslash inside %r" % (where, text))
        return inner
    return text


def read_rows(path, columns):
    """Rows of a '|'-separated file whose first non-comment line names the
    columns. Lines starting with '#' are comments, lines starting with '@'
    directives (returned apart)."""
    name = os.path.basename(path)
    rows, directives, header = [], [], None
    with open(path, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            where = "%s:%d" % (name, lineno)
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if line.startswith("@"):
                directives.append((where, line[1:].split()))
                continue
            cells = [c.strip() for c in line.split("|")]
            if header is None:
                header = cells
                if header != columns:
                    raise DataError("%s: columns must be %s" %
                                    (where, " | ".join(columns)))
                continue
            if len(cells) != len(header):
                raise DataError("%s: %d columns, expected %d" %
                                (where, len(cells), len(header)))
            rows.append(Row(where, {h: unquote(c, where)
                                    for h, c in zip(header, cells)}))
    if header is None:
        raise DataError("%s: no column header" % name)
    return rows, directives


def as_int(row, col, lo=None, hi=None):
    text = row[col]
    try:
        value = int(text, 0)
    except ValueError:
        row.fail("%s: not a number: %r" % (col, text))
    if lo is not None and value < lo:
        row.fail("%s: %d is below %d" % (col, value, lo))
    if hi is not None and value > hi:
        row.fail("%s: %d is above %d" % (col, value, hi))
    return value


def as_routine(row, col, allow_none=True):
    text = row[col]
    if text == "-" and allow_none:
        return None
    if not IDENT.match(text):
        row.fail("%s: not a routine name: %r" % (col, text))
    return text


def parse_id_list(words, where):
    out = []
    for w in words:
        m = re.match(r"^(\d+)(?:-(\d+))?$", w)
        if not m:
            raise DataError("%s: bad id or range %r" % (where, w))
        a = int(m.group(1))
        b = int(m.group(2)) if m.group(2) else a
        if b < a:
            raise DataError("%s: empty range %r" % (where, w))
        out.extend(range(a, b + 1))
    return out


# ---------------------------------------------------------------------------
# The four tables

DT_COLUMNS = ["dt_name", "dt_id", "family", "alt", "dt_stat", "emb", "paren",
              "len", "prec", "scale", "under", "set", "compare", "keybld",
              "hashprep", "dbtoev"]


def load_datatypes(path):
    rows, directives = read_rows(path, DT_COLUMNS)
    if directives:
        raise DataError("%s: no directives here" % directives[0][0])
    out = []
    for r in rows:
        name = r["dt_name"]
        if not name or len(name.encode()) > 65:
            r.fail("dt_name must hold 1 to 65 bytes")
        slots = set_slots(r["set"])
        if slots is None:
            r.fail("set: unknown letter %r" % r["set"])
        for col, slot in [("compare", "adc_compare"), ("keybld", "adc_keybld"),
                          ("hashprep", "adc_hashprep"), ("dbtoev", "adc_dbtoev")]:
            rtn = as_routine(r, col)
            if rtn is None:
                continue
            if slot in slots and slots[slot] != rtn:
                r.fail("%s: %s differs from the set's %s" % (col, rtn, slots[slot]))
            slots[slot] = rtn
        out.append(dict(
            where=r.where, name=name,
            id=as_int(r, "dt_id", -32768, 32767),
            family=as_int(r, "family", -32768, 32767),
            alt=as_int(r, "alt", -32768, 32767),
            stat=as_int(r, "dt_stat", 0, 0xFFFFFFFF),
            emb=as_int(r, "emb", 0, 1),
            paren=as_int(r, "paren", -1, 65),
            len=as_int(r, "len"), prec=as_int(r, "prec"),
            scale=as_int(r, "scale"),
            under=as_int(r, "under", -32768, 32767),
            slots=slots))
    if not out or out[-1]["id"] != 0:
        raise DataError("%s: the last row must have id 0 (it ends the table)"
                        % os.path.basename(path))
    for d in out[:-1]:
        if d["id"] == 0:
            raise DataError("%s: id 0 before the last row ends the table early"
                            % d["where"])
    return out


OP_COLUMNS = ["op_name", "op_id", "use", "type", "qlangs", "systems", "flags"]


def load_operations(path):
    rows, directives = read_rows(path, OP_COLUMNS)
    if directives:
        raise DataError("%s: no directives here" % directives[0][0])
    out = []
    seen_ids = []
    for r in rows:
        if not r["op_name"]:
            r.fail("empty op_name")
        if r["use"] not in USES:
            r.fail("use must be one of %s" % ", ".join(USES))
        if r["type"] not in OP_TYPES:
            r.fail("type must be one of %s" % ", ".join(OP_TYPES))
        op = dict(where=r.where, name=r["op_name"],
                  id=as_int(r, "op_id", 0, 32767), use=USES[r["use"]],
                  type=OP_TYPES[r["type"]], qlangs=as_int(r, "qlangs", 0, 3),
                  systems=as_int(r, "systems", 0, 0x7FFFFFFF),
                  flags=as_int(r, "flags", 0, 0x7FFFFFFF))
        # Synonyms follow one another: an id seen before must be the last.
        if op["id"] in seen_ids and seen_ids[-1] != op["id"]:
            r.fail("synonym of id %d does not follow its other rows" % op["id"])
        seen_ids.append(op["id"])
        out.append(op)
    # Rows of one id must agree on everything but the name, except the
    # query languages and systems, which may differ per name.
    first = {}
    for op in out:
        f = first.setdefault(op["id"], op)
        for key in ("use", "type", "flags"):
            if op[key] != f[key]:
                raise DataError("%s: %s differs from the first row of id %d"
                                % (op["where"], key, op["id"]))
    return out


FI_COLUMNS = ["fi_id", "kind", "opid", "cmplmnt", "flags", "args", "result",
              "rltype", "rlength", "rlprec", "ws", "npreinst", "routine",
              "begin", "end"]


def load_instances(path, ops, dt_ids):
    rows, directives = read_rows(path, FI_COLUMNS)
    name = os.path.basename(path)
    max_id, unused, targets = None, [], {}
    for where, words in directives:
        if words and words[0] == "max_builtin_id" and len(words) == 2:
            max_id = int(words[1])
        elif words and words[0] == "unused":
            unused.extend(parse_id_list(words[1:], where))
        elif words and words[0] == "target" and len(words) == 3:
            targets[words[1]] = int(words[2])
        else:
            raise DataError("%s: unknown directive @%s" % (where, " ".join(words)))
    if max_id is None or not 0 < max_id < 32767:
        raise DataError("%s: @max_builtin_id missing or out of range" % name)
    unused_set = set(unused)
    if len(unused_set) != len(unused):
        raise DataError("%s: an @unused id is listed twice" % name)
    op_type = {}
    for op in ops:
        op_type.setdefault(op["id"], op["type"])

    fis = []
    for r in rows:
        if r["kind"] not in KINDS:
            r.fail("kind must be one of %s" % ", ".join(KINDS))
        kind = KINDS[r["kind"]]
        fid = as_int(r, "fi_id", 0, max_id)
        if fid in unused_set:
            r.fail("fi_id %d is an @unused id" % fid)
        opid = as_int(r, "opid", -1, 32767)
        if opid == -1:
            if kind not in (6, 7):
                r.fail("only coercions and copy-coercions may have no operation")
        elif opid not in op_type:
            r.fail("opid %d is no operation" % opid)
        elif kind not in (6, 7) and op_type[opid] != kind:
            r.fail("kind %s differs from the op_type of operation %d"
                   % (r["kind"], opid))
        args = [] if r["args"] == "-" else r["args"].split(",")
        if len(args) > MAX_ARGS:
            r.fail("more than %d arguments" % MAX_ARGS)
        argv = []
        for a in args:
            try:
                argv.append(int(a.strip()))
            except ValueError:
                r.fail("args: not a type id: %r" % a)
        result = as_int(r, "result", -32767, 32767)
        for t in argv[:STORED_ARGS] + [result]:
            if abs(t) not in dt_ids and abs(t) != ANY_TYPE:
                r.fail("type %d is no datatype" % t)
        rltype_text = r["rltype"]
        if rltype_text in LENGTH_CODE:
            rltype = LENGTH_CODE[rltype_text]
        else:
            rltype = as_int(r, "rltype")
            if rltype not in LENGTH_CODE.values():
                r.fail("rltype %d is no result-length code" % rltype)
        if r["npreinst"] not in NPREINST:
            r.fail("npreinst must be one of %s" % ", ".join(NPREINST))
        if r["routine"] == "exec":
            routine, executor = None, True
        else:
            routine, executor = as_routine(r, "routine", allow_none=False), False
        begin = as_routine(r, "begin")
        end = as_routine(r, "end")
        cmplmnt = as_int(r, "cmplmnt", -1, max_id)
        if kind != 1 and cmplmnt != -1:
            r.fail("only comparisons have a complement")
        if kind == 3 and routine is not None and (begin is None or end is None):
            r.fail("an aggregate with a routine needs begin and end routines")
        if kind == 3 and routine is None and (begin or end):
            r.fail("an aggregate run by the executor has no begin or end routine")
        if kind != 3:
            if end is not None:
                r.fail("only aggregates have an end routine")
            if begin is not None and rltype not in LEN_EXTERN_CODES:
                r.fail("begin routine on a row that is neither an aggregate "
                       "nor an ADI_LEN_EXTERN* instance")
        if rltype in LEN_EXTERN_CODES and begin is None:
            r.fail("an ADI_LEN_EXTERN* instance needs its length routine in begin")
        fis.append(dict(
            where=r.where, id=fid, kind=kind, opid=opid, cmplmnt=cmplmnt,
            flags=as_int(r, "flags", 0, 0xFFFFFFFF), args=argv, result=result,
            rltype=rltype, rlength=as_int(r, "rlength", -2**31, 2**31 - 1),
            rlprec=as_int(r, "rlprec", -32768, 32767),
            ws=as_int(r, "ws", 0, 2**31 - 1), npreinst=NPREINST[r["npreinst"]],
            routine=routine, executor=executor, begin=begin, end=end))
    return fis, max_id, sorted(unused_set), targets


def load_pertype(path):
    cols = ["id", "class", "storage", "geom_dims", "prec_quel", "prec_quel_alt",
            "prec_sql", "prec_sql_alt"]
    rows, directives = read_rows(path, cols)
    if directives:
        raise DataError("%s: no directives here" % directives[0][0])
    table = {}
    for r in rows:
        i = as_int(r, "id", 0, PERTYPE_IDS - 1)
        if i in table:
            r.fail("id %d listed twice" % i)
        table[i] = [as_int(r, c, -128, 127) for c in cols[1:]]
    return [table.get(i, [0] * 7) for i in range(PERTYPE_IDS)]


def load_routines(path):
    rows, directives = read_rows(path, ["routine", "header"])
    if directives:
        raise DataError("%s: no directives here" % directives[0][0])
    out = {}
    for r in rows:
        name = as_routine(r, "routine", allow_none=False)
        if name in out:
            r.fail("%s listed twice" % name)
        if not r["header"] or r["header"].startswith("/") or ".." in r["header"]:
            r.fail("header must be a path below common/adf")
        out[name] = r["header"]
    return out


# ---------------------------------------------------------------------------
# Ordering and invariants of the instance table


def order_instances(fis):
    """Group order, then fi_opid inside every group but COERCION; equal keys
    keep file order (sorted() is stable)."""
    ordered = []
    for kind in GROUP_ORDER:
        group = [f for f in fis if f["kind"] == kind]
        if kind != 6:
            group = sorted(group, key=lambda f: f["opid"])
        ordered.extend(group)
    return ordered


def check_instances(ordered):
    by_id = {}
    for f in ordered:
        by_id.setdefault(f["id"], []).append(f)
    # One lookup row per id: the rows of a shared id must name one routine set.
    for fid, rows in by_id.items():
        first = rows[0]
        for f in rows[1:]:
            for key in ("routine", "executor", "begin", "end"):
                if f[key] != first[key]:
                    raise DataError("%s: id %d names other routines than %s"
                                    % (f["where"], fid, first["where"]))
    # A length code that names an instance (its rlength): the instance must
    # exist, and for ADI_LEN_EXTERN* carry the length routine in begin (its
    # lookup row's third routine), which an aggregate uses for its own.
    for f in ordered:
        if f["rltype"] not in LEN_NAMING_CODES:
            continue
        named = by_id.get(f["rlength"])
        if not named:
            raise DataError("%s: %s names instance %d, which has no row"
                            % (f["where"], LEN_NAMING_CODES[f["rltype"]], f["rlength"]))
        target = named[-1]
        if f["rltype"] in LEN_EXTERN_CODES and (target["begin"] is None or target["kind"] == 3):
            raise DataError("%s: %s names instance %d, which has no length routine"
                            % (f["where"], LEN_NAMING_CODES[f["rltype"]], f["rlength"]))
    # Complements point back.
    for f in ordered:
        if f["kind"] != 1 or f["cmplmnt"] == -1:
            continue
        partners = [g for g in by_id.get(f["cmplmnt"], []) if g["kind"] == 1]
        if not partners:
            raise DataError("%s: complement %d is no comparison instance"
                            % (f["where"], f["cmplmnt"]))
        for g in partners:
            if g["cmplmnt"] != f["id"]:
                raise DataError("%s: complement %d does not point back (it "
                                "names %d)" % (f["where"], f["cmplmnt"],
                                               g["cmplmnt"]))


def operation_counts(ordered):
    """op id -> (count, first row) over the rows before the coercion groups;
    the rows of one operation must be one run."""
    counts = {}
    prev = None
    for i, f in enumerate(ordered):
        if f["kind"] in (6, 7):
            prev = None
            continue
        key = f["opid"]
        if key != prev:
            if key in counts:
                raise DataError("%s: operation %d has instances in two kind "
                                "groups" % (f["where"], key))
            counts[key] = [0, i]
        counts[key][0] += 1
        prev = key
    return counts


# ---------------------------------------------------------------------------
# Output


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Routines:
    """Maps routine names to the C++ expression that fills a table cell."""

    def __init__(self, implemented):
        self.implemented = implemented
        self.used = set()
        self.slot_stubs = {}     # name -> slot type
        self.instance_stubs = set()

    def slot(self, name, slot_type):
        self.used.add(name)
        if name in self.implemented:
            return "&" + name
        prev = self.slot_stubs.setdefault(name, slot_type)
        if prev != slot_type:
            raise DataError("routine %s sits in slots of two types (%s, %s)"
                            % (name, prev, slot_type))
        return "&SlotStub<k_%s, %s>::fn" % (name, slot_type)

    def instance(self, name):
        if name is None:
            return "nullptr"
        self.used.add(name)
        if name in self.implemented:
            return "AS_ROUTINE(&%s)" % name
        self.instance_stubs.add(name)
        return "AS_ROUTINE(&InstanceStub<k_%s>::fn)" % name


SLOT_TYPES = {
    "adc_lenchk": "ADC_LENCHK_FUNC", "adc_compare": "ADC_COMPARE_FUNC",
    "adc_keybld": "ADC_KEYBLD_FUNC", "adc_getempty": "ADC_GETEMPTY_FUNC",
    "adc_klen": "ADC_KLEN_FUNC", "adc_kcvt": "ADC_KCVT_FUNC",
    "adc_valchk": "ADC_VALCHK_FUNC", "adc_hashprep": "ADC_HASHPREP_FUNC",
    "adc_helem": "ADC_HIST_FUNC", "adc_hmin": "ADC_HIST_FUNC",
    "adc_hmax": "ADC_HIST_FUNC", "adc_dhmin": "ADC_HIST_FUNC",
    "adc_dhmax": "ADC_HIST_FUNC", "adc_isminmax": "ADC_ISMINMAX_FUNC",
    "adc_xform": "ADC_XFORM_FUNC", "adc_hg_dtln": "ADC_HIST_FUNC",
    "adc_seglen": "ADC_SEGLEN_FUNC", "adc_minmaxdv": "ADC_MINMAXDV_FUNC",
    "adc_tmlen": "ADC_TMLEN_FUNC", "adc_tmcvt": "ADC_TMCVT_FUNC",
    "adc_dbtoev": "ADC_DBTOEV_FUNC",
}


def emit(out_dir, dts, ops, ordered, max_id, unused, targets, pertype,
         implemented, write=True):
    routines = Routines(implemented)
    counts = operation_counts(ordered)
    lookup_rows = max_id + 2  # ids 0 .. max_id + 1; the last row stays empty

    body = []
    w = body.append

    # Datatypes.
    w("extern const DatatypeEntry Adi_1RO_datatypes[%d] = {" % len(dts))
    for d in dts:
        slots = []
        for s in SLOTS:
            rtn = d["slots"].get(s)
            if rtn is None:
                slots.append(".%s = nullptr" % s)
            else:
                slots.append(".%s = %s" % (s, routines.slot(rtn, SLOT_TYPES[s])))
        w("    {.dt_name = %s, .dt_id = %d, .dt_family_id = %d, .dt_alt_id = %d,"
          % (c_string(d["name"]), d["id"], d["family"], d["alt"]))
        w("     .dt_stat = 0x%X, .dt_reserved = 0, .dt_coerce_quel = {},"
          " .dt_coerce_sql = {}, .dt_first_coercion = nullptr," % d["stat"])
        w("     .dt_embed_len = %d, .dt_paren_pos = %d, .dt_def_len = %d,"
          " .dt_def_prec = %d, .dt_def_scale = %d, .dt_underlying_id = %d,"
          % (d["emb"], d["paren"], d["len"], d["prec"], d["scale"], d["under"]))
        w("     .dt_services = {%s}}," % ",\n                     ".join(slots))
    w("};")
    w("extern const int32_t Adi_dts_size = sizeof(Adi_1RO_datatypes);")
    w("")

    # Operations.
    w("extern const OperationEntry Adi_3RO_operations[%d] = {" % (len(ops) + 1))
    for op in ops:
        cnt, first = counts.get(op["id"], (0, -1))
        w("    {.op_name = %s, .op_id = %d, .op_use = %d, .op_type = %d,"
          " .op_qlangs = %d, .op_systems = %d, .op_flags = 0x%X,"
          " .op_reserved = 0, .op_cntfi = %d, .op_first_fi = %d,"
          " .op_next = nullptr},"
          % (c_string(op["name"]), op["id"], op["use"], op["type"],
             op["qlangs"], op["systems"], op["flags"], cnt, first))
    w("    {.op_name = \"\", .op_id = -1, .op_use = 255, .op_type = 255,"
      " .op_qlangs = 0, .op_systems = 0, .op_flags = 0, .op_reserved = 0,"
      " .op_cntfi = -1, .op_first_fi = 0, .op_next = nullptr},")
    w("};")
    w("extern const int32_t Adi_3RO_ops_size = sizeof(Adi_3RO_operations);")
    w("")

    # Instances.
    w("extern const FunctionInstanceDescriptor Adi_fis[%d] = {" % (len(ordered) + 1))
    for i, f in enumerate(ordered):
        args = (f["args"][:STORED_ARGS] + [0] * STORED_ARGS)[:STORED_ARGS]
        w("    /* %d */ {.fi_id = %d, .fi_cmplmnt = %d, .fi_flags = 0x%X,"
          " .fi_type = %d, .fi_lang = 0, .fi_opid = %d,"
          " .fi_lenspec = {.fid_rltype = %d, .fid_rlength = %d, .rl_prec = %d},"
          " .fi_wslength = %d, .fi_npreinst = %d, .fi_numargs = %d,"
          " .fi_dtresult = %d, .fi_dtarg = {%s}},"
          % (i, f["id"], f["cmplmnt"], f["flags"], f["kind"], f["opid"],
             f["rltype"], f["rlength"], f["rlprec"], f["ws"], f["npreinst"],
             len(f["args"]), f["result"], ", ".join(str(a) for a in args)))
    w("    {.fi_id = -99, .fi_cmplmnt = -99, .fi_flags = 0, .fi_type = 0,"
      " .fi_lang = 255, .fi_opid = -1,"
      " .fi_lenspec = {.fid_rltype = 0, .fid_rlength = 0, .rl_prec = 0},"
      " .fi_wslength = 0, .fi_npreinst = 0, .fi_numargs = 0,"
      " .fi_dtresult = 0, .fi_dtarg = {0, 0, 0, 0, 0}},")
    w("};")
    w("extern const int32_t Adi_fis_size = sizeof(Adi_fis);")
    w("")

    # Lookup: the last row of a shared id wins.
    last_row = {}
    for i, f in enumerate(ordered):
        last_row[f["id"]] = i
    w("extern const FunctionInstanceLookup Adi_fi_lkup[%d] = {" % lookup_rows)
    for k in range(lookup_rows):
        if k not in last_row:
            w("    /* %d */ {nullptr, nullptr, nullptr, nullptr}," % k)
            continue
        f = ordered[last_row[k]]
        w("    /* %d */ {&Adi_fis[%d], %s, %s, %s}," % (
            k, last_row[k], routines.instance(f["routine"]),
            routines.instance(f["begin"]), routines.instance(f["end"])))
    w("};")
    w("extern const int32_t Adi_fil_size = sizeof(Adi_fi_lkup);")
    w("")

    # Per-type tables.
    names = ["dt_class", "dt_storage_class", "dt_geom_dims"]
    for col, nm in enumerate(names):
        vals = [str(pertype[i][col]) for i in range(PERTYPE_IDS)]
        w("extern const int32_t %s[%d] = {" % (nm, PERTYPE_IDS))
        for j in range(0, PERTYPE_IDS, 20):
            w("    " + ", ".join(vals[j:j + 20]) + ",")
        w("};")
    w("extern const int32_t dt_precedence[%d][4] = {" % PERTYPE_IDS)
    for i in range(PERTYPE_IDS):
        w("    {%s}, /* %d */" % (", ".join(str(v) for v in pertype[i][3:]), i))
    w("};")

    # Every routine the tables name, with the address they hold.
    w("")
    w('}  // extern "C"')
    w("")
    w("namespace adi_registry {")
    w("")
    w("#define AS_ADDRESS(...) reinterpret_cast<void (*)(void)>(__VA_ARGS__)")
    entries = []
    for name in sorted(routines.used):
        if name in implemented:
            entries.append('{"%s", AS_ADDRESS(&%s), nullptr}' % (name, name))
        elif name in routines.slot_stubs:
            t = routines.slot_stubs[name]
            entries.append('{"%s", AS_ADDRESS(&SlotStub<k_%s, %s>::fn), '
                           '&SlotStub<k_%s, %s>::probe}' % (name, name, t, name, t))
        else:
            entries.append('{"%s", AS_ADDRESS(&InstanceStub<k_%s>::fn), '
                           '&InstanceStub<k_%s>::probe}' % (name, name, name))
    w("extern const RoutineName kRoutineNames[] = {")
    for e in entries:
        w("    %s," % e)
    w("};")
    w("extern const int kRoutineNameCount = %d;" % len(entries))
    w("")
    w("}  // namespace adi_registry")
    w('extern "C" {')

    unknown = set(implemented) - routines.used
    if unknown:
        raise DataError("routines.txt: lists routines no table names: %s"
                        % ", ".join(sorted(unknown)))

    # Head of the unit: headers of the implemented routines, then the stubs.
    head = []
    h = head.append
    h("// Generated by tools/gen_registry.py from common/adf/adi/data; do not edit.")
    h("#include <cstdint>")
    h("")
    h('#include "adf.h"')
    h('#include "adirtab.h"')
    h('#include "adirtab_gen.h"')
    for hdr in sorted(set(implemented[n] for n in routines.used if n in implemented)):
        h('#include "%s"' % hdr)
    h("")
    h("namespace {")
    h("")
    h("// A routine that is not built yet: its slot or lookup row points at a")
    h("// stub that records the internal error with the routine's name.")
    h("constexpr int32_t kNotBuilt = 0x%X;" % INTERNAL_ERROR)
    h('constexpr char kUnit[] = "common/adf/adi/adirtab";')
    h("")
    h("template <const char *Name, typename Fn>")
    h("struct SlotStub;")
    h("template <const char *Name, typename... Args>")
    h("struct SlotStub<Name, int32_t (*)(AdfControlBlock *, Args...)> {")
    h("    static int32_t fn(AdfControlBlock *cb, Args...)")
    h("    {")
    h("        return aduErrorFcn(cb, kNotBuilt, kUnit, __LINE__, 2, 0, Name);")
    h("    }")
    h("    // The stub with empty arguments, for the tests.")
    h("    static int32_t probe(AdfControlBlock *cb) { return fn(cb, Args{}...); }")
    h("};")
    h("")
    h("// An instance routine is stored as ADF_ROUTINE and converted back to its")
    h("// own type by its caller. The detour through void (*)(void) says that the")
    h("// conversion is meant; the table stays a constant (no code runs to fill it).")
    h("#define AS_ROUTINE(...) \\")
    h("    reinterpret_cast<ADF_ROUTINE>(reinterpret_cast<void (*)(void)>(__VA_ARGS__))")
    h("")
    h("// Instance routines are called through ADF_ROUTINE converted to the")
    h("// instance's own type; every such type starts with the control block.")
    h("template <const char *Name>")
    h("struct InstanceStub {")
    h("    static int32_t fn(AdfControlBlock *cb)")
    h("    {")
    h("        return aduErrorFcn(cb, kNotBuilt, kUnit, __LINE__, 2, 0, Name);")
    h("    }")
    h("    static int32_t probe(AdfControlBlock *cb) { return fn(cb); }")
    h("};")
    h("")
    for name in sorted(set(routines.slot_stubs) | routines.instance_stubs):
        h("constexpr char k_%s[] = %s;" % (name, c_string(name)))
    h("")
    h("}  // namespace")
    h("")
    h('extern "C" {')
    h("")
    text = "\n".join(head + body + ["", '}  // extern "C"', ""])

    # Header for the tests: what the rows promise, computed from them.
    starts, sizes = [], []
    for kind in GROUP_ORDER:
        rows = [i for i, f in enumerate(ordered) if f["kind"] == kind]
        starts.append(rows[0] if rows else -1)
        sizes.append(len(rows))
    executor = [1 if f["executor"] else 0 for f in ordered]
    with_routine = sum(1 for k in last_row if not ordered[last_row[k]]["executor"])
    hdr = []
    a = hdr.append
    a("// Generated by tools/gen_registry.py from common/adf/adi/data; do not edit.")
    a("// Facts about the generated registry tables, computed from the rows.")
    a("#ifndef ADIRTAB_GEN_H_INCLUDED")
    a("#define ADIRTAB_GEN_H_INCLUDED")
    a("")
    a("#include <cstdint>")
    a("")
    a("struct AdfControlBlock;")
    a("")
    a("namespace adi_registry {")
    a("")
    a("// A routine named by the tables: its name, the address the tables hold")
    a("// and, while it is a stub, the stub called with empty arguments.")
    a("struct RoutineName {")
    a("    const char *name;")
    a("    void (*address)(void);")
    a("    int32_t (*probe)(AdfControlBlock *cb);")
    a("};")
    a("extern const RoutineName kRoutineNames[];")
    a("extern const int kRoutineNameCount;")
    a("")
    a("inline constexpr int kDatatypeRows = %d;  // terminator included" % len(dts))
    a("inline constexpr int kOperationRows = %d;  // terminator excluded" % len(ops))
    a("inline constexpr int kInstanceRows = %d;  // terminator excluded" % len(ordered))
    a("inline constexpr int kLookupRows = %d;" % lookup_rows)
    a("inline constexpr int kMaxBuiltinFiId = %d;" % max_id)
    a("inline constexpr int kDistinctFiIds = %d;" % len(last_row))
    a("inline constexpr int kFiIdsWithRoutine = %d;" % with_routine)
    a("")
    a("// Group start and row count per kind, in table order (ADF_GROUP_...).")
    a("inline constexpr int32_t kGroupStart[7] = {%s};" % ", ".join(map(str, starts)))
    a("inline constexpr int32_t kGroupRows[7] = {%s};" % ", ".join(map(str, sizes)))
    a("")
    a("// Ids without an instance.")
    a("inline constexpr int16_t kUnusedFiIds[] = {")
    for j in range(0, len(unused), 12):
        a("    " + ", ".join(map(str, unused[j:j + 12])) + ",")
    a("};")
    a("")
    a("// 1 where the row of Adi_fis is performed by the expression executor.")
    a("inline constexpr uint8_t kExecutorRow[%d] = {" % max(1, len(executor)))
    for j in range(0, len(executor), 40):
        a("    " + ", ".join(map(str, executor[j:j + 40])) + ",")
    a("};")
    a("")
    a("// The complete built-in table: the counts the rows grow towards.")
    tgt_groups = [targets.get(KIND_NAMES[k], -1) for k in GROUP_ORDER]
    a("inline constexpr int kTargetRows = %d;" % targets.get("rows", -1))
    a("inline constexpr int kTargetDistinctIds = %d;" % targets.get("distinct_ids", -1))
    a("inline constexpr int kTargetWithRoutine = %d;" % targets.get("with_routine", -1))
    a("inline constexpr int32_t kTargetGroupRows[7] = {%s};" % ", ".join(map(str, tgt_groups)))
    a("")
    a("}  // namespace adi_registry")
    a("")
    a("#endif")
    header = "\n".join(hdr) + "\n"

    if write:
        os.makedirs(out_dir, exist_ok=True)
        write_if_changed(os.path.join(out_dir, "adirtab_gen.cc"), text)
        write_if_changed(os.path.join(out_dir, "adirtab_gen.h"), header)
    return progress_line(routines, ordered, targets)


def progress_line(routines, ordered, targets):
    """How far the facility is: the named routines still stubs, the
    instance rows held against the complete table's row count."""
    stubs = len(set(routines.slot_stubs) | routines.instance_stubs)
    total = targets.get("rows")
    return ("%d of %d routines the registry names are stubs; %d of %s instance rows"
            % (stubs, len(routines.used), len(ordered),
               total if total is not None else "?"))


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                # Touch it so the build sees the output as fresh.
                os.utime(path, None)
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def load_all(data_dir):
    dts = load_datatypes(os.path.join(data_dir, "datatypes.txt"))
    ops = load_operations(os.path.join(data_dir, "operations.txt"))
    dt_ids = {d["id"] for d in dts if d["id"] != 0}
    fis, max_id, unused, targets = load_instances(
        os.path.join(data_dir, "instances.txt"), ops, dt_ids)
    pertype = load_pertype(os.path.join(data_dir, "pertype.txt"))
    implemented = load_routines(os.path.join(data_dir, "routines.txt"))
    ordered = order_instances(fis)
    check_instances(ordered)
    operation_counts(ordered)
    return dts, ops, ordered, max_id, unused, targets, pertype, implemented


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--data", required=True, action="append",
                    help="the data directory (with --check: may be repeated)")
    ap.add_argument("--out", help="directory for the generated files")
    ap.add_argument("--check", action="store_true", help="only check the rows")
    args = ap.parse_args(argv)
    if not args.check and (not args.out or len(args.data) != 1):
        ap.error("give one --data and --out, or --check")
    status = 0
    for data in args.data:
        try:
            loaded = load_all(data)
            line = emit(args.out, *loaded, write=not args.check)
            prefix = "%s: " % data if len(args.data) > 1 else ""
            print("gen_registry: %s%s" % (prefix, line))
        except (DataError, OSError) as e:
            prefix = "%s: " % data if len(args.data) > 1 else ""
            print("gen_registry: %s%s" % (prefix, e), file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
