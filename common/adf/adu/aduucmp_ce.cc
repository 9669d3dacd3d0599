// Collation elements of UTF-16 text under a session's Unicode table: the
// one builder MakeCE (element lists, pattern lists and sort keys), the
// routines that choose its mode from a collation id, the comparison
// aduucmp, collation_weight of the national types, and the elements of
// pattern literals.
//
// Choices made here:
// - Of the contraction records that match at a position the longest wins;
//   two matching records of that winning length are ambiguous (0x21014).
// - A variable expansion element under four slots gives (0, 0, 0, its own
//   level 1 weight), as every variable element does.
// - A result whose count would not fit its u16 count word is refused
//   (0x29998 "collation elements too long") instead of being cut; the
//   test is on the count actually written.  The legacy matchers take
//   element lists of any length from adu_umakelist, bounded by an end
//   pointer instead of a count.

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "adf.h"
#include "adferr.h"
#include "aduucol.h"
#include "me.h"

namespace {

// Unit name passed to aduErrorFcn with every error recorded in this file.
constexpr char kUnit[] = "common/adf/adu/aduucmp";
// Code recorded by fail_text for the internal errors that carry a text.
constexpr int32_t kInternal = 0x29998;
// Largest count a u16 count word can hold; longer results are refused by MakeCE instead of being
// cut.
constexpr size_t kMaxCount = 0xFFFF;
// 1024 units: the stack element buffer of MakeCE, used only under four slots.
constexpr size_t kStackElems = 2048 / sizeof(uint16_t);

// Records code with the unit name and the caller's line and no parameter, returning what
// aduErrorFcn returns so callers can pass it straight back.
int32_t fail(AdfControlBlock *cb, int32_t code, int line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Records code with the unit name, the caller's line and text attached.
int32_t fail_text(AdfControlBlock *cb, int32_t code, int line, const char *text)
{
    return aduErrorFcn(cb, code, kUnit, line, 2, 0, text);
}

// Records the memory error with the status of the failed request attached.
int32_t fail_memory(AdfControlBlock *cb, STATUS status, int line)
{
    return aduErrorFcn(cb, E_ADF2042_MEMORY, kUnit, line, 2, 4, &status);
}

// Requests units * 2 bytes; on failure frees any pointer the request still returned, records the
// memory error (status 1 when the request reported OK but gave no memory) and returns null with
// *rc set.
uint16_t *alloc_units(AdfControlBlock *cb, size_t units, int32_t *rc, int line)
{
    STATUS st = OK;
    auto *p = static_cast<uint16_t *>(QXMEreqmem(0, units * sizeof(uint16_t), 1, &st));
    if (!p || st != OK) {
        if (p) MEfree(p);
        *rc = fail_memory(cb, st ? st : 1, line);
        return nullptr;
    }
    return p;
}

// Case folding of a level 3 weight: 8 to 12 map to 2 to 6 (9 gives 3), 20, 21 and 28 all map to
// 29, and every other weight is returned unchanged.
inline uint16_t fold3(uint16_t t)
{
    switch (t) {
        case 8: return 2;
        case 9: return 3;
        case 10: return 4;
        case 11: return 5;
        case 12: return 6;
        case 20:
        case 21:
        case 28: return 29;
        default: return t;
    }
}

// Writes collation elements of the text at one position.
struct ElementWriter {
    AdfControlBlock *cb;
    const UnicodeCollationTable *table;
    // 3 or 4 u16 per element, from ADU_CE_THREE in prepare_elements.
    int slots;
    // When set, every level 3 weight written passes through fold3.
    bool casefold;

    // Under three slots the weights are written as given. Under four, a variable element becomes
    // (0, 0, 0, w1), and any other gets 0xFFFF as its fourth weight unless all three weights are
    // 0, then 0. Example: (0x1234, 0x20, 0x2) gives (0x1234, 0x20, 0x2, 0xFFFF).
    void put(uint16_t *&o, uint16_t w1, uint16_t w2, uint16_t w3, bool variable) const
    {
        if (slots == 3) {
            o[0] = w1;
            o[1] = w2;
            o[2] = w3;
            o += 3;
        } else if (variable) {
            o[0] = o[1] = o[2] = 0;
            o[3] = w1;
            o += 4;
        } else {
            o[0] = w1;
            o[1] = w2;
            o[2] = w3;
            o[3] = (w1 | w2 | w3) ? 0xFFFF : 0;
            o += 4;
        }
    }

    // The elements of the character at s: the units consumed, or 0 after
    // recording an error in *rc.
    size_t at(const uint16_t *s, const uint16_t *end, uint16_t *&o, int32_t *rc) const
    {
        // s must lie before end; the caller's loop keeps that.
        const uint16_t u = *s;
        const UnicodeCharEntry &e = table->entries[u];
        if (e.uc_flags & ADU_UC_CONTRACTION) {
            const CollationContraction *best = nullptr;
            int32_t best_len = 0;
            bool tie = false;
            // Units left in the text: no contraction longer than this can match.
            const size_t left = static_cast<size_t>(end - s);
            for (const CollationContraction *c = e.uc_contraction; c; c = c->cc_next) {
                const int32_t n = c->cc_count;
                // A contraction of no units cannot match anything and is refused as malformed.
                if (n <= 0) {
                    *rc = fail(cb, E_ADF1014_CONTRACTION, __LINE__);
                    return 0;
                }
                if (static_cast<size_t>(n) > left ||
                    std::memcmp(c->cc_units, s, static_cast<size_t>(n) * 2) != 0)
                    continue;
                // Ties count only against the best length so far: records of 2 and 3 units that
                // both match give the 3-unit one, while a later longer match clears the tie flag
                // again.
                if (n == best_len) tie = true;
                if (n > best_len) {
                    best = c;
                    best_len = n;
                    tie = false;
                }
            }
            if (tie) {
                *rc = fail(cb, E_ADF1014_CONTRACTION, __LINE__);
                return 0;
            }
            // With no matching record the character falls through to its own weights, as if it had
            // no contractions.
            if (best) {
                // Bit 0 of cc_flags marks the contraction's element as variable.
                const uint16_t w3 = static_cast<uint16_t>(best->cc_weight[2]);
                put(o, static_cast<uint16_t>(best->cc_weight[0]),
                    static_cast<uint16_t>(best->cc_weight[1]), casefold ? fold3(w3) : w3,
                    best->cc_flags & 0x1);
                return static_cast<size_t>(best_len);
            }
        }
        if (e.uc_flags & ADU_UC_WEIGHTS) {
            const uint16_t w3 = static_cast<uint16_t>(e.uc_weight[2]);
            put(o, static_cast<uint16_t>(e.uc_weight[0]), static_cast<uint16_t>(e.uc_weight[1]),
                casefold ? fold3(w3) : w3, e.uc_flags & ADU_UC_VARIABLE);
            // Expansion elements follow the character's own element; each is 5 u16: three weights,
            // then el[4], whose low byte marks the element variable.
            if (e.uc_flags & ADU_UC_EXPANSION) {
                const CollationExpansion *x = e.uc_expansion;
                for (int32_t i = 0; i < x->ce_count; ++i) {
                    const uint16_t *el = x->ce_elements + 5 * i;
                    put(o, el[0], el[1], casefold ? fold3(el[2]) : el[2], (el[4] & 0xFF) != 0);
                }
            }
            // One unit consumed, however many elements its expansion wrote.
            return 1;
        }
        // A unit without weights is its own level 1 weight with 1 on every other level; under
        // three slots 0x4E00 gives (0x4E00, 1, 1).
        if (slots == 3) {
            o[0] = u;
            o[1] = o[2] = 1;
            o += 3;
        } else {
            o[0] = u;
            o[1] = o[2] = o[3] = 1;
            o += 4;
        }
        return 1;
    }
};

// The test o - base > 2 makes the look-back false while only two units are written.
bool is_pair(const uint16_t *base, const uint16_t *o, uint16_t a, uint16_t b)
{
    // A look-back never reaches the list's first pair.
    return o - base > 2 && o[-2] == a && o[-1] == b;
}

// Element lists, with markers and pattern items.
int32_t make_list(const ElementWriter &w, const uint16_t *first, const uint16_t *end,
                  const uint16_t *escape, uint16_t *list, int32_t mode, size_t *written)
{
    AdfControlBlock *cb = w.cb;
    // Pattern mode turns escapes, wildcards and sets into ESCAPED and OPERATOR items instead of
    // elements.
    const bool pattern = mode & ADU_CE_LIKE;
    const bool quel = mode & ADU_CE_QUEL;
    const uint16_t esc = escape ? *escape : 0;
    // QUEL patterns use units 1 and 2 as their wildcards, LIKE patterns '%' and '_'.
    const uint16_t one = quel ? 1 : '%', any = quel ? 2 : '_';
    // The list's first u16 is left for the count word, written by make_elements.
    uint16_t *const base = list + 1;
    uint16_t *o = base;
    // set_before_escaped_open keeps whether a set was open before an escaped '[', so that '\[\]'
    // can put back the state it changed.
    bool in_set = false, set_before_escaped_open = false;
    int32_t rc = 0;
    const uint16_t *s = first;
    while (s < end) {
        const uint16_t u = *s;
        const bool starter = w.table->entries[u].uc_class == 0;
        // Markers and pattern items come only before class 0 units; a unit of any other class adds
        // its elements to the preceding character's.
        if (w.slots == 3 && starter) {
            if (!pattern) {
                *o++ = ADU_CE_MARK;
            } else if (esc && u == esc) {
                *o++ = ADU_CE_ESCAPED;
                // An escape as the text's last unit has nothing to escape.
                if (++s == end) return fail(cb, E_ADF1017_ESC_AT_END, __LINE__);
                const uint16_t v = *s;
                // An escaped '[' opens a set and is written as ESCAPED '[' with no elements.
                if (v == '[') {
                    *o++ = '[';
                    set_before_escaped_open = in_set;
                    in_set = true;
                    ++s;
                    continue;
                }
                // Here o[-1] is the ESCAPED just written for this ']', so o[-3] and o[-2] are the
                // escaped '[' before it; dropping all three leaves a marker and, below, the
                // elements of ']' itself.
                if (v == ']') {
                    if (o - base > 3 && o[-3] == ADU_CE_ESCAPED && o[-2] == '[') {
                        o -= 3;  // \[\] is the character ']'
                        in_set = set_before_escaped_open;
                        *o++ = ADU_CE_MARK;
                    } else {
                        *o++ = ']';
                        in_set = false;
                        ++s;
                        continue;
                    }
                } else if (v == '%' || v == '_' || v == '-' || v == esc) {
                    *o++ = ADU_CE_MARK;
                } else {
                    return fail(cb, E_ADF1018_BAD_ESCAPE, __LINE__);
                }
            } else if (u == one) {
                // Runs of the many-unit wildcard collapse: '%%' gives a single OPERATOR '%' pair.
                if (!is_pair(base, o, ADU_CE_OPERATOR, one)) {
                    *o++ = ADU_CE_OPERATOR;
                    *o++ = one;
                }
                ++s;
                continue;
            } else if (u == any) {
                // A single-unit wildcard after the many-unit one is moved before it: '%_' is
                // written as OPERATOR '_' then OPERATOR '%'.
                if (is_pair(base, o, ADU_CE_OPERATOR, one)) {
                    o[-1] = any;
                    *o++ = ADU_CE_OPERATOR;
                    *o++ = one;
                } else {
                    *o++ = ADU_CE_OPERATOR;
                    *o++ = any;
                }
                ++s;
                continue;
            } else if (quel && u == 3) {
                *o++ = ADU_CE_OPERATOR;
                *o++ = 3;
                // With an escape unit given, QUEL set delimiters do not change in_set.
                if (!esc) in_set = true;
                ++s;
                continue;
            } else if (quel && u == 4) {
                if (!esc) in_set = false;
                // A close directly after an open replaces the OPERATOR 3 pair with the single unit
                // 4.
                if (is_pair(base, o, ADU_CE_OPERATOR, 3)) {
                    o -= 2;
                    *o++ = 4;
                } else {
                    *o++ = ADU_CE_OPERATOR;
                    *o++ = 4;
                }
                ++s;
                continue;
            } else if (u == '-' && in_set &&
                       !(quel ? (s > first && s[-1] == '[')
                              : is_pair(base, o, ADU_CE_ESCAPED, '['))) {
                *o++ = ADU_CE_OPERATOR;
                *o++ = '-';
                ++s;
                continue;
            } else {
                // Without an escape unit, LIKE brackets still track whether a set is open, but
                // they are written as literals.
                if (!quel && !esc && (u == '[' || u == ']')) in_set = u == '[';
                *o++ = ADU_CE_MARK;
            }
        }
        // at records its error in rc and returns 0, which ends the list.
        const size_t used = w.at(s, end, o, &rc);
        if (!used) return rc;
        s += used;
    }
    *written = static_cast<size_t>(o - base);
    return 0;
}

// -1 and 0xFFFF both stand for ADU_COLL_UNICODE.
int32_t normal_id(int32_t id) { return id == -1 || id == 0xFFFF ? ADU_COLL_UNICODE : id; }

// Ids 1 to 6 are collated through the session's Unicode table; any other id compares by code
// units.
bool table_id(int32_t id) { return id == 1 || id == 2 || id == 3 || id == 4 || id == 5 || id == 6; }

// The MakeCE mode for a collation id, from the base bits of the routine.
int32_t choose_mode(AdfControlBlock *cb, const uint16_t *first, const uint16_t *end, int32_t id,
                    int32_t base, int32_t *mode)
{
    id = normal_id(id);
    // Code-unit mode needs no table, so the missing-table check is skipped.
    if (!table_id(id)) {
        *mode = base | ADU_CE_UNITS;
        return 0;
    }
    const UnicodeCollationTable *t = cb->unicode_collation;
    if (!t) return fail(cb, E_ADF5012_NO_TABLE_COLL, __LINE__);
    // Case-insensitive ignores backwards; otherwise French or a first unit flagged backwards sets
    // it. Only the first unit's flag is read, and an empty text never sets it.
    if (id == ADU_COLL_UNICODE_CI)
        *mode = base | ADU_CE_CASEFOLD;
    else if (id == ADU_COLL_FRENCH ||
             (first < end && (t->entries[*first].uc_flags & ADU_UC_BACKWARDS)))
        *mode = base | ADU_CE_BACKWARDS;
    else
        *mode = base;
    return 0;
}

// The number of elements of [first, end) (one per unit and one per
// expansion element) and of units of class 0 among them (one marker each).
int32_t count_elements(AdfControlBlock *cb, const UnicodeCollationTable *table,
                       const uint16_t *first, size_t n, size_t *elements, size_t *starters)
{
    // One element per unit to start with: a contraction writes fewer and a unit never writes more,
    // except its expansion elements added below.
    size_t m = n, k = 0;
    for (size_t i = 0; i < n; ++i) {
        const UnicodeCharEntry &e = table->entries[first[i]];
        if (e.uc_flags & ADU_UC_EXPANSION) {
            const int32_t c = e.uc_expansion->ce_count;
            // An expansion over ADU_UCOL_MAX_EXPANSION elements is refused before any space is
            // sized from it.
            if (c > ADU_UCOL_MAX_EXPANSION) return fail(cb, E_ADF5516_EXPANSION, __LINE__);
            m += static_cast<size_t>(c);
        }
        if (e.uc_class == 0) ++k;
    }
    *elements = m;
    *starters = k;
    return 0;
}

// The writer of the session's table for a mode, and the counts of
// count_elements.
int32_t prepare_elements(AdfControlBlock *cb, const uint16_t *first, size_t n, int32_t mode,
                         ElementWriter *w, size_t *elements, size_t *starters)
{
    const UnicodeCollationTable *table = cb->unicode_collation;
    if (!table) return fail(cb, E_ADF5082_NO_UNICODE_TABLE, __LINE__);
    *w = ElementWriter{cb, table, (mode & ADU_CE_THREE) ? 3 : 4, (mode & ADU_CE_CASEFOLD) != 0};
    return count_elements(cb, table, first, n, elements, starters);
}

// An element list (or, in code-unit mode, the units) of any length:
// *result is the caller's buffer or null on entry and the list's own
// buffer (count word first) on return; *count is the number of u16 after
// the count word, which is stored there only when it fits.
int32_t make_elements(AdfControlBlock *cb, const uint16_t *first, const uint16_t *end,
                      const uint16_t *escape, uint16_t **result, int32_t mode, size_t *count)
{
    // A reversed range counts as empty.
    const size_t n = end > first ? static_cast<size_t>(end - first) : 0;
    int32_t rc = 0;
    if (mode & ADU_CE_UNITS) {
        // The caller's buffer takes the units only when it holds them with its count word (n <=
        // ADU_CE_BUFFER - 2); otherwise n + 1 units are allocated.
        uint16_t *out =
            (*result && n <= ADU_CE_BUFFER - 2) ? *result : alloc_units(cb, n + 1, &rc, __LINE__);
        if (!out) return rc;
        // A count over kMaxCount leaves 0 in the count word; *count still holds the true length.
        out[0] = static_cast<uint16_t>(n <= kMaxCount ? n : 0);
        if (n) std::memcpy(out + 1, first, n * sizeof(uint16_t));
        *result = out;
        *count = n;
        return 0;
    }
    ElementWriter w{};
    size_t m = 0, starters = 0;
    if (int32_t r = prepare_elements(cb, first, n, mode, &w, &m, &starters)) return r;
    const int slots = w.slots;
    // Room for every element, a marker per character and, in a pattern,
    // at most two units of operator or escape per code unit.
    const size_t room = 1 + 2 * n + static_cast<size_t>(slots) * m + starters;
    uint16_t *list = alloc_units(cb, room, &rc, __LINE__);
    if (!list) return rc;
    size_t written = 0;
    // Three-slot lists get markers and pattern items; four-slot lists are the elements alone.
    if (slots == 3) {
        rc = make_list(w, first, end, escape, list, mode, &written);
    } else {
        uint16_t *o = list + 1;
        for (const uint16_t *s = first; s < end;) {
            const size_t used = w.at(s, end, o, &rc);
            // A failing position ends the loop with rc set, and the list is freed below.
            if (!used) break;
            s += used;
        }
        written = static_cast<size_t>(o - list - 1);
    }
    if (rc) {
        MEfree(list);
        return rc;
    }
    // Element lists always use their own buffer, never the caller's; the caller frees it when it
    // differs from what it passed.
    list[0] = static_cast<uint16_t>(written <= kMaxCount ? written : 0);
    *result = list;
    *count = written;
    return 0;
}

}  // namespace

extern "C" {

// fold3 for callers outside this file.
uint16_t MakeCEcaseFold(uint16_t tertiary) { return fold3(tertiary); }

int32_t MakeCE(AdfControlBlock *cb, const uint16_t *first, const uint16_t *end,
               const uint16_t *escape, uint16_t **result, int32_t mode)
{
    const size_t n = end > first ? static_cast<size_t>(end - first) : 0;
    int32_t rc = 0;
    // Lists and code units go through make_elements; only element modes with ADU_CE_KEY build a
    // sort key below.
    if (!(mode & ADU_CE_KEY) || (mode & ADU_CE_UNITS)) {
        // Code units beyond kMaxCount are refused before anything is allocated or copied.
        if ((mode & ADU_CE_UNITS) && n > kMaxCount)
            return fail_text(cb, kInternal, __LINE__, "collation elements too long");
        // The caller's buffer is kept aside so that only a buffer this call allocated is freed.
        uint16_t *const given = *result;
        uint16_t *out = given;
        size_t count = 0;
        if (int32_t r = make_elements(cb, first, end, escape, &out, mode, &count)) return r;
        // The count word holds what was written; a longer list has no
        // count and is refused.
        if (count > kMaxCount) {
            if (out != given) MEfree(out);
            return fail_text(cb, kInternal, __LINE__, "collation elements too long");
        }
        *result = out;
        return 0;
    }
    ElementWriter w{};
    size_t m = 0, starters = 0;
    if (int32_t r = prepare_elements(cb, first, n, mode, &w, &m, &starters)) return r;
    const int slots = w.slots;

    // Sort key: the elements first, then level by level.
    const size_t key_room = static_cast<size_t>(slots) * m + static_cast<size_t>(slots);
    uint16_t stack_elems[kStackElems];
    const size_t elem_room = static_cast<size_t>(slots) * m;
    // The stack buffer is used under four slots while the elements fit 1024 units (m = 256 does, m
    // = 257 goes to the heap); at least one unit is requested so an empty text still gets a
    // buffer.
    uint16_t *elems = elem_room <= kStackElems && slots == 4
                          ? stack_elems
                          : alloc_units(cb, elem_room ? elem_room : 1, &rc, __LINE__);
    if (!elems) return rc;
    uint16_t *o = elems;
    for (const uint16_t *s = first; s < end;) {
        const size_t used = w.at(s, end, o, &rc);
        // On failure rc is set and the key is not built.
        if (!used) break;
        s += used;
    }
    uint16_t *out = nullptr;
    if (!rc) {
        // The caller's buffer holds the key when key_room fits ADU_CE_BUFFER.
        out = (*result && key_room <= ADU_CE_BUFFER) ? *result
                                                     : alloc_units(cb, key_room, &rc, __LINE__);
    }
    if (rc) {
        if (elems != stack_elems) MEfree(elems);
        return rc;
    }
    // Elements actually written, fewer than m when contractions matched.
    const size_t count = static_cast<size_t>(o - elems) / static_cast<size_t>(slots);
    // Each level's non-zero weights in element order, then a 0 separator. Example: elements (0x10,
    // 0x20, 2, 0xFFFF) and (0x11, 0x20, 2, 0xFFFF) give 0x10 0x11 0 0x20 0x20 0 2 2 0 0xFFFF
    // 0xFFFF, count 11.
    uint16_t *k = out + 1;
    for (size_t i = 0; i < count; ++i)
        if (uint16_t v = elems[i * slots]) *k++ = v;
    *k++ = 0;
    // Under ADU_CE_BACKWARDS only level 2 is read from the last element to the first.
    if (mode & ADU_CE_BACKWARDS) {
        for (size_t i = count; i-- > 0;)
            if (uint16_t v = elems[i * slots + 1]) *k++ = v;
    } else {
        for (size_t i = 0; i < count; ++i)
            if (uint16_t v = elems[i * slots + 1]) *k++ = v;
    }
    *k++ = 0;
    for (size_t i = 0; i < count; ++i)
        if (uint16_t v = elems[i * slots + 2]) *k++ = v;
    if (slots == 4) {
        *k++ = 0;
        for (size_t i = 0; i < count; ++i)
            if (uint16_t v = elems[i * slots + 3]) *k++ = v;
    }
    const size_t written = static_cast<size_t>(k - out - 1);
    if (elems != stack_elems) MEfree(elems);
    // Empty slots drop out of the key: only what was written must fit the
    // count word.
    if (written > kMaxCount) {
        // *result still holds the caller's buffer, so a key written there is not freed.
        if (out != *result) MEfree(out);
        return fail_text(cb, kInternal, __LINE__, "collation elements too long");
    }
    out[0] = static_cast<uint16_t>(written);
    *result = out;
    return 0;
}

// Sort key under four slots, with the mode chosen from collation.
int32_t adu_umakeskey(AdfControlBlock *cb, const uint16_t *first, const uint16_t *end,
                      uint16_t **key, int32_t collation)
{
    int32_t mode = 0;
    if (int32_t rc = choose_mode(cb, first, end, collation, ADU_CE_KEY, &mode)) return rc;
    return MakeCE(cb, first, end, nullptr, key, mode);
}

// Three-slot element list with a marker before each character.
int32_t adu_umakelces(AdfControlBlock *cb, const uint16_t *first, const uint16_t *end,
                      uint16_t **list, int32_t collation)
{
    int32_t mode = 0;
    if (int32_t rc = choose_mode(cb, first, end, collation, ADU_CE_THREE, &mode)) return rc;
    return MakeCE(cb, first, end, nullptr, list, mode);
}

// LIKE pattern list: three slots, escapes and '%', '_' wildcards.
int32_t adu_umakelpat(AdfControlBlock *cb, const uint16_t *first, const uint16_t *end,
                      const uint16_t *escape, uint16_t **list, int32_t collation)
{
    int32_t mode = 0;
    if (int32_t rc = choose_mode(cb, first, end, collation, ADU_CE_THREE | ADU_CE_LIKE, &mode))
        return rc;
    return MakeCE(cb, first, end, escape, list, mode);
}

// QUEL pattern list: units 1 and 2 as wildcards, 3 and 4 as set delimiters.
int32_t adu_umakeqpat(AdfControlBlock *cb, const uint16_t *first, const uint16_t *end,
                      const uint16_t *escape, uint16_t **list, int32_t collation)
{
    int32_t mode = 0;
    if (int32_t rc =
            choose_mode(cb, first, end, collation, ADU_CE_THREE | ADU_CE_LIKE | ADU_CE_QUEL, &mode))
        return rc;
    return MakeCE(cb, first, end, escape, list, mode);
}

// A list of any length: *list_end points past its last unit, so callers need not read a count word
// that is 0 for a list over kMaxCount.
int32_t adu_umakelist(AdfControlBlock *cb, const uint16_t *first, const uint16_t *end,
                      const uint16_t *escape, int32_t kind, int32_t collation, uint16_t **list,
                      uint16_t **list_end)
{
    int32_t base = ADU_CE_THREE;
    if (kind == ADU_ULIST_LIKE) base |= ADU_CE_LIKE;
    if (kind == ADU_ULIST_QUEL) base |= ADU_CE_LIKE | ADU_CE_QUEL;
    int32_t mode = 0;
    if (int32_t rc = choose_mode(cb, first, end, collation, base, &mode)) return rc;
    size_t count = 0;
    if (int32_t rc = make_elements(cb, first, end, escape, list, mode, &count)) return rc;
    *list_end = *list + 1 + count;
    return 0;
}

}  // extern "C"

namespace {

// Short strings are the common case: whole words, overlapping at the
// end, and no call.
template <typename T> inline T load(const char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint64_t diff8(const char *a, const char *b)
{
    // Non-zero exactly where the two 8-byte words differ.
    return load<uint64_t>(a) ^ load<uint64_t>(b);
}

// Byte equality of two texts of at most 32 bytes; false for longer ones.
inline bool bytes_equal(const uint16_t *first, const uint16_t *first_end, const uint16_t *second,
                        const uint16_t *second_end);

// The 8-byte words at a, a + step, a + 2 * step and a_last against those of
// b, in two vector registers.
inline bool vector_words_equal(const char *a, const char *b, ptrdiff_t step, const char *a_last,
                               const char *b_last)
{
#if defined(__SSE2__)
    // Two 8-byte words into the low and high halves of one 128-bit register.
    auto pair = [](const char *lo, const char *hi) {
        const __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(lo));
        return _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(l), reinterpret_cast<const double *>(hi)));
    };
    const __m128i d1 = _mm_xor_si128(pair(a, a + step), pair(b, b + step));
    const __m128i d2 = _mm_xor_si128(pair(a + 2 * step, a_last), pair(b + 2 * step, b_last));
    // Each byte of the combined differences is tested against zero; a mask of 0xFFFF means all 32
    // bytes compared are equal.
    const __m128i zero = _mm_cmpeq_epi8(_mm_or_si128(d1, d2), _mm_setzero_si128());
    return _mm_movemask_epi8(zero) == 0xFFFF;
#else
    return (diff8(a, b) | diff8(a + step, b + step) | diff8(a + 2 * step, b + 2 * step) |
            diff8(a_last, b_last)) == 0;
#endif
}

// Byte equality of at most 32 bytes.  From 8 bytes on, four overlapping
// words cover the text whatever its length, so the length costs no branch.
inline bool short_equal(const char *a, const char *b, size_t n)
{
    // Four words at 0, min(last, 8), min(last, 16) and last cover n bytes; n = 20 gives words at
    // 0, 8, 12 and 12.
    if (n >= 8) {
        const size_t last = n - 8;
        const size_t p1 = last < 8 ? last : 8, p2 = last < 16 ? last : 16;
        return (diff8(a, b) | diff8(a + p1, b + p1) | diff8(a + p2, b + p2) |
                diff8(a + last, b + last)) == 0;
    }
    // 4 to 7 bytes: two 32-bit words, the first and last, overlapping.
    if (n >= 4)
        return ((load<uint32_t>(a) ^ load<uint32_t>(b)) |
                (load<uint32_t>(a + n - 4) ^ load<uint32_t>(b + n - 4))) == 0;
    // 2 or 3 bytes: the first two bytes and the last one.
    if (n >= 2) return load<uint16_t>(a) == load<uint16_t>(b) && a[n - 1] == b[n - 1];
    return n == 0 || a[0] == b[0];
}

inline bool bytes_equal(const uint16_t *first, const uint16_t *first_end, const uint16_t *second,
                        const uint16_t *second_end)
{
    const auto *a = reinterpret_cast<const char *>(first);
    const auto *b = reinterpret_cast<const char *>(second);
    const auto *a_end = reinterpret_cast<const char *>(first_end);
    const auto *b_end = reinterpret_cast<const char *>(second_end);
    const ptrdiff_t la = a_end - a;
    // Lengths are compared in bytes; texts of unequal length are never byte-equal.
    if (la != b_end - b) return false;
    // The size_t cast turns a length under 8 into a huge value, so only 8 to 32 bytes pass this
    // test.
    if (static_cast<size_t>(la - 8) <= 24) {
        // 8 to 32 bytes: words at 0, step, 2 * step and the last 8 bytes
        // cover them all (step <= 8, 2 * step + 8 <= la and
        // la - 8 - 2 * step <= 8).  Compared in vector registers, which
        // leaves the general ones to the arguments: no call, no spill.
        const ptrdiff_t half = (la - 15) >> 1;
        // Example: 32 bytes give step 8 (words at 0, 8, 16, 24), 20 bytes give step 2 (0, 2, 4,
        // 12), and 8 bytes give step 0 with all four words at 0.
        const ptrdiff_t step = half > 0 ? half : 0;
        return vector_words_equal(a, b, step, a_end - 8, b_end - 8);
    }
    // Longer than 32 bytes is false here and left to compare_by_keys; a negative length is false.
    return la >= 0 && la < 8 && short_equal(a, b, static_cast<size_t>(la));
}

// The level 1 weights of a text under four slots, one at a time: what the
// first part of its sort key holds.  Only for texts without contractions.
struct PrimaryCursor {
    const UnicodeCollationTable *table;
    const uint16_t *p, *end;
    // Next pending expansion element and the count left; pending elements are read before the next
    // unit.
    const uint16_t *expansion = nullptr;
    int32_t expansion_left = 0;

    // The next non-zero level 1 weight; 0 once the text is done.
    uint16_t next()
    {
        for (;;) {
            // An expansion element gives its weight only when that weight is non-zero and the
            // element is not variable, matching the zero level 1 put writes for variable elements
            // under four slots.
            while (expansion_left > 0) {
                const uint16_t *el = expansion;
                expansion += 5;
                --expansion_left;
                if (el[0] && !(el[4] & 0xFF)) return el[0];
            }
            if (p == end) return 0;
            const uint16_t u = *p++;
            const UnicodeCharEntry &e = table->entries[u];
            // A unit without weights is its own level 1 weight, as in ElementWriter::at; unit 0 is
            // skipped because 0 ends the walk and zeros drop out of keys.
            if (!(e.uc_flags & ADU_UC_WEIGHTS)) {
                if (u) return u;
                continue;
            }
            // Elements are set pending before the character's own weight is returned, so they come
            // after it, as in put's order.
            if (e.uc_flags & ADU_UC_EXPANSION) {
                expansion = e.uc_expansion->ce_elements;
                expansion_left = e.uc_expansion->ce_count;
            }
            const uint16_t w1 = static_cast<uint16_t>(e.uc_weight[0]);
            // Zero and variable weights drop out of level 1, so the loop moves on.
            if (w1 && !(e.uc_flags & ADU_UC_VARIABLE)) return w1;
        }
    }
};

// Texts whose level 1 weights differ are ordered by them alone, as their
// sort keys would be: true with *result set.  Texts where a key could fail
// (contractions, over-long expansions) or a table is missing are left to
// the keys.
bool primaries_differ(AdfControlBlock *cb, const uint16_t *sa, const uint16_t *ea,
                      const uint16_t *sb, const uint16_t *eb, int16_t collation, int32_t *result)
{
    const int32_t id = normal_id(collation);
    const UnicodeCollationTable *t = cb->unicode_collation;
    // Code-unit ids and a missing table are left to the keys, which handle both.
    if (!table_id(id) || !t) return false;
    const uint16_t *const texts[2][2] = {{sa, ea}, {sb, eb}};
    // A contraction anywhere in either text, or an expansion MakeCE would refuse, sends both texts
    // to the keys.
    for (const auto &text : texts) {
        for (const uint16_t *s = text[0]; s < text[1]; ++s) {
            const UnicodeCharEntry &x = t->entries[*s];
            if (x.uc_flags & ADU_UC_CONTRACTION) return false;
            if ((x.uc_flags & ADU_UC_EXPANSION) &&
                x.uc_expansion->ce_count > ADU_UCOL_MAX_EXPANSION)
                return false;
        }
    }
    PrimaryCursor a{t, sa, ea}, b{t, sb, eb};
    for (;;) {
        const uint16_t wa = a.next(), wb = b.next();
        // The first differing weight gives the result as its difference; weights 0x30 and 0x31
        // give -1, and a text that ends first gives a negative result.
        if (wa != wb) {
            *result = static_cast<int32_t>(wa) - static_cast<int32_t>(wb);
            return true;
        }
        // Both texts ended together: level 1 is equal and the keys decide the lower levels.
        if (!wa) return false;
    }
}

// aduucmp past its quick answers: copies, blanks, keys.
__attribute__((noinline)) int32_t compare_by_keys(AdfControlBlock *cb, int32_t mode,
                                                  const uint16_t *first, const uint16_t *first_end,
                                                  const uint16_t *second,
                                                  const uint16_t *second_end, int32_t *result,
                                                  int16_t collation)
{
    const auto *a = reinterpret_cast<const char *>(first);
    const auto *b = reinterpret_cast<const char *>(second);
    const ptrdiff_t la = reinterpret_cast<const char *>(first_end) - a;
    const ptrdiff_t lb = reinterpret_cast<const char *>(second_end) - b;
    // Equal texts longer than bytes_equal handles need no keys; *result is already 0 from aduucmp.
    if (la == lb && la > 32 && std::memcmp(a, b, static_cast<size_t>(la)) == 0) return 0;
    // Texts must be whole u16: negative or odd byte lengths are refused.
    if (la < 0 || lb < 0 || (la & 1) || (lb & 1))
        return fail_text(cb, kInternal, __LINE__, "bad length");

    // Odd addresses and blank mode 0x2 work on aligned copies.
    const bool copy_a = (mode & 0x2) || (reinterpret_cast<uintptr_t>(a) & 1);
    const bool copy_b = (mode & 0x2) || (reinterpret_cast<uintptr_t>(b) & 1);
    uint16_t work[1024];
    uint16_t *heap = nullptr;
    // Bytes for both copies, placed one after the other; work holds 2048 bytes.
    const size_t need = (copy_a ? size_t(la) : 0) + (copy_b ? size_t(lb) : 0);
    uint16_t *dst = work;
    int32_t rc = 0;
    if (need > sizeof work) {
        heap = alloc_units(cb, need / 2, &rc, __LINE__);
        if (!heap) return rc;
        dst = heap;
    }
    auto prepare = [&](const char *p, ptrdiff_t bytes, bool copy, const uint16_t *&s,
                       const uint16_t *&e) {
        if (!copy) {
            s = reinterpret_cast<const uint16_t *>(p);
            e = s + bytes / 2;
            return;
        }
        uint16_t *d = dst;
        for (ptrdiff_t i = 0; i < bytes; i += 2) {
            uint16_t u;
            std::memcpy(&u, p + i, 2);
            // Blanks are dropped wherever they occur, not only at the end.
            if ((mode & 0x2) && u == 0x20) continue;
            *d++ = u;
        }
        s = dst;
        e = d;
        // The second copy starts where the first ended.
        dst = d;
    };
    const uint16_t *sa, *ea, *sb, *eb;
    prepare(a, la, copy_a, sa, ea);
    prepare(b, lb, copy_b, sb, eb);
    // Mode bit 0x1 trims trailing blanks and zero units from both texts.
    if (mode & 0x1) {
        while (ea > sa && (ea[-1] == 0x20 || ea[-1] == 0)) --ea;
        while (eb > sb && (eb[-1] == 0x20 || eb[-1] == 0)) --eb;
    }
    // An empty side is ordered by length alone: empty against three units gives -3, and two empty
    // texts give 0.
    if (sa == ea || sb == eb) {
        *result = static_cast<int32_t>((ea - sa) - (eb - sb));
        if (heap) MEfree(heap);
        return 0;
    }
    if (primaries_differ(cb, sa, ea, sb, eb, collation, result)) {
        if (heap) MEfree(heap);
        return 0;
    }
    // MakeCE writes a key into these buffers when it fits ADU_CE_BUFFER and allocates otherwise;
    // each is freed below only if it differs.
    uint16_t buf_a[ADU_CE_BUFFER], buf_b[ADU_CE_BUFFER];
    uint16_t *ka = buf_a, *kb = buf_b;
    rc = adu_umakeskey(cb, sa, ea, &ka, collation);
    if (!rc) rc = adu_umakeskey(cb, sb, eb, &kb, collation);
    if (!rc) {
        // Keys are compared unit by unit; when one is a prefix of the other, the shorter comes
        // first.
        const size_t na = ka[0], nb = kb[0];
        const size_t n = na < nb ? na : nb;
        size_t i = 0;
        while (i < n && ka[1 + i] == kb[1 + i]) ++i;
        if (i < n)
            *result = static_cast<int32_t>(ka[1 + i]) - static_cast<int32_t>(kb[1 + i]);
        else
            *result = na < nb ? -1 : na > nb ? 1 : 0;
    }
    if (ka != buf_a) MEfree(ka);
    if (kb != buf_b) MEfree(kb);
    if (heap) MEfree(heap);
    return rc;
}

}  // namespace

extern "C" {

// Byte equality first: an equal pair of at most 32 bytes returns at once under any mode, and every
// other pair goes to compare_by_keys.
int32_t aduucmp(AdfControlBlock *cb, int32_t mode, const uint16_t *first, const uint16_t *first_end,
                const uint16_t *second, const uint16_t *second_end, int32_t *result,
                int16_t collation)
{
    *result = 0;
    // The same string, or byte-equal ones, need no keys.
    if (bytes_equal(first, first_end, second, second_end)) [[likely]]
        return 0;
    return compare_by_keys(cb, mode, first, first_end, second, second_end, result, collation);
}

int32_t adu_ucollweight(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    const int16_t type = adf_base_type(value->db_datatype);
    // A negative datatype carries a trailing null-indicator byte, which is not data.
    const int32_t len = value->db_length - (value->db_datatype < 0 ? 1 : 0);
    const auto *data = static_cast<const char *>(value->db_data);
    auto *out = static_cast<unsigned char *>(result->db_data);
    // Output bytes after the 2-byte count word and any null-indicator byte.
    const int32_t room = result->db_length - 2 - (result->db_datatype < 0 ? 1 : 0);
    const uint16_t none = 0;
    // The count is 0 until the key is written, so a failure leaves an empty result.
    std::memcpy(out, &none, 2);
    size_t units;
    const char *text;
    // Type 26 is all units of the value; type 27 has a u16 count first, clamped to what the length
    // holds: length 10 with count 7 gives 4 units.
    if (type == 26) {
        units = len > 0 ? static_cast<size_t>(len) / 2 : 0;
        text = data;
    } else if (type == 27) {
        uint16_t count = 0;
        if (len >= 2) std::memcpy(&count, data, 2);
        const size_t fit = len > 2 ? static_cast<size_t>(len - 2) / 2 : 0;
        units = count < fit ? count : fit;
        text = data + 2;
    } else {
        return fail(cb, E_ADF5001_BAD_TYPE, __LINE__);
    }
    int32_t id = value->db_collation;
    // -1 is the default Unicode collation; choose_mode maps the remaining ids.
    if (id == -1) id = ADU_COLL_UNICODE;

    // The key routines read whole u16: an odd address is copied first.
    uint16_t local[1024];
    uint16_t *heap = nullptr;
    const uint16_t *first = reinterpret_cast<const uint16_t *>(text);
    int32_t rc = 0;
    // Only an odd address is copied, into local or, past 1024 units, the heap.
    if (reinterpret_cast<uintptr_t>(text) & 1) {
        uint16_t *dst = local;
        if (units > sizeof local / 2) {
            heap = alloc_units(cb, units, &rc, __LINE__);
            if (!heap) return rc;
            dst = heap;
        }
        std::memcpy(dst, text, units * 2);
        first = dst;
    }
    uint16_t buf[ADU_CE_BUFFER];
    uint16_t *key = buf;
    rc = adu_umakeskey(cb, first, first + units, &key, id);
    if (!rc) {
        const size_t bytes_max = room > 0 ? static_cast<size_t>(room) : 0;
        // Key units times two, cut to the room left in the result.
        const size_t bytes = 2 * size_t(key[0]) < bytes_max ? 2 * size_t(key[0]) : bytes_max;
        for (size_t i = 0; i < bytes; ++i) {
            const uint16_t u = key[1 + i / 2];
            // Each key unit is stored high byte first (0x1234 gives 0x12, 0x34), so byte order of
            // two results follows the order of their written key units.
            out[2 + i] = static_cast<unsigned char>(i % 2 ? u & 0xFF : u >> 8);
        }
        // The count word holds bytes, not units.
        const uint16_t count = static_cast<uint16_t>(bytes);
        std::memcpy(out, &count, 2);
        if (key != buf) MEfree(key);
    }
    if (heap) MEfree(heap);
    return rc;
}

int32_t adu_ucollweightn(AdfControlBlock *cb, DataValue *value, DataValue *collation,
                         DataValue *result)
{
    // The collation operand is a signed integer of 1, 2, 4 or 8 bytes; any other length is an
    // internal error.
    const int32_t len = collation->db_length - (collation->db_datatype < 0 ? 1 : 0);
    const void *p = collation->db_data;
    int64_t id;
    switch (len) {
        case 1: id = *static_cast<const int8_t *>(p); break;
        case 2: {
            int16_t v;
            std::memcpy(&v, p, 2);
            id = v;
            break;
        }
        case 4: {
            int32_t v;
            std::memcpy(&v, p, 4);
            id = v;
            break;
        }
        case 8: std::memcpy(&id, p, 8); break;
        default: return fail_text(cb, kInternal, __LINE__, "adu_ucollweightn length");
    }
    // Ids outside -1 to 8 are refused before the weight is built.
    if (id < -1 || id > 8) return fail(cb, E_ADF900A_BAD_COLLATION, __LINE__);
    // A copy of the descriptor carries the new id; the data pointer is shared with value, and
    // value itself is left unchanged.
    DataValue copy = *value;
    copy.db_collation = static_cast<int16_t>(id);
    return adu_ucollweight(cb, &copy, result);
}

int32_t adu_pat_MakeCEchar(AdfControlBlock *cb, const uint16_t **cursor, const uint16_t *end,
                           uint16_t **elements, PatternFlags flags)
{
    // Three-slot elements of each unit in turn; contractions are not looked up.
    // adu_pat_MakeCElen's count for the same text and flags covers what is written here.
    const UnicodeCollationTable *table = cb->unicode_collation;
    if (!table) return fail(cb, E_ADF5082_NO_UNICODE_TABLE, __LINE__);
    const bool no_diacritics = flags & ADU_PAT_DIACRIT_OFF;
    const bool fold = flags & ADU_PAT_WO_CASE;
    const uint16_t *s = *cursor;
    uint16_t *o = *elements;
    int32_t rc = 0;
    for (; s < end; ++s) {
        const uint16_t u = *s;
        // With ADU_PAT_BIGNORE, zero and blank units write no elements.
        if ((flags & ADU_PAT_BIGNORE) && (u == 0 || u == 0x20)) continue;
        const UnicodeCharEntry &e = table->entries[u];
        // A unit without weights is its own level 1 weight; its level 2 is 0 with diacritics off
        // and 1 otherwise.
        if (!(e.uc_flags & ADU_UC_WEIGHTS)) {
            o[0] = u;
            o[1] = no_diacritics ? 0 : 1;
            o[2] = 1;
            o += 3;
            continue;
        }
        const CollationExpansion *x = (e.uc_flags & ADU_UC_EXPANSION) ? e.uc_expansion : nullptr;
        // On an over-long expansion, *cursor stops at that unit and *elements after what was
        // written before it.
        if (x && x->ce_count > ADU_UCOL_MAX_EXPANSION) {
            rc = fail(cb, E_ADF5516_EXPANSION, __LINE__);
            break;
        }
        const uint16_t w3 = static_cast<uint16_t>(e.uc_weight[2]);
        o[0] = static_cast<uint16_t>(e.uc_weight[0]);
        o[1] = no_diacritics ? 0 : static_cast<uint16_t>(e.uc_weight[1]);
        o[2] = fold ? fold3(w3) : w3;
        o += 3;
        for (int32_t i = 0; x && i < x->ce_count; ++i) {
            const uint16_t *el = x->ce_elements + 5 * i;
            // With diacritics off, an expansion element with no level 1 weight is left out
            // entirely.
            if (no_diacritics && el[0] == 0) continue;
            o[0] = el[0];
            o[1] = no_diacritics ? 0 : el[1];
            o[2] = fold ? fold3(el[2]) : el[2];
            o += 3;
        }
    }
    *cursor = s;
    *elements = o;
    return rc;
}

int32_t adu_pat_MakeCElen(AdfControlBlock *cb, const uint16_t *first, const uint16_t *end,
                          uint32_t *bytes, PatternFlags flags)
{
    *bytes = 0;
    const UnicodeCollationTable *table = cb->unicode_collation;
    if (!table) return fail(cb, E_ADF5082_NO_UNICODE_TABLE, __LINE__);
    uint64_t units = 0;
    for (const uint16_t *s = first; s < end; ++s) {
        // Three units per text unit, blank or not, so the count can exceed what adu_pat_MakeCEchar
        // writes with ADU_PAT_BIGNORE.
        units += 3;
        const UnicodeCharEntry &e = table->entries[*s];
        if ((e.uc_flags & (ADU_UC_WEIGHTS | ADU_UC_EXPANSION)) !=
            (ADU_UC_WEIGHTS | ADU_UC_EXPANSION))
            continue;
        const CollationExpansion *x = e.uc_expansion;
        if (x->ce_count > ADU_UCOL_MAX_EXPANSION) return fail(cb, E_ADF5516_EXPANSION, __LINE__);
        // Three more units per expansion element kept: two units, one of them expanding into two
        // elements, give 3 + 3 + 6 = 12 units, 24 bytes.
        for (int32_t i = 0; i < x->ce_count; ++i)
            if (!(flags & ADU_PAT_DIACRIT_OFF) || x->ce_elements[5 * i] != 0) units += 3;
    }
    *bytes = static_cast<uint32_t>(2 * units);
    return 0;
}

}  // extern "C"
