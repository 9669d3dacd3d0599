// translate: every character of s found in the from list becomes the
// character at the same place of the to list, or the pad beyond its end.
// Characters are those of the character set, UTF-16 code points, or
// extended grapheme clusters.  A sequence cut short by the end of its text
// is taken byte by byte (unit by unit), never read past the end.
#include "adutslt.h"

#include <cstring>

#include "adferr.h"
#include "adustr.h"
#include "cm.h"
#include "me.h"

extern "C" {
#include "grapheme_tables.inc"
}

namespace {

constexpr const char *kUnit = "adutslt.cc";
// Results whose declared length is at most this many bytes are built in the stack buffer of
// translate; longer ones get heap memory.
constexpr int32_t kStackResult = 2048;
constexpr int32_t kEntryData = 48;      // bytes of an entry before its key
constexpr int32_t kDoubleByte = 0x100;  // iterator flag: double-byte installation

// A stored replacement; its key (the from character) follows at kEntryData.
struct Replacement {
    int32_t length;  // 0 = the pad
    // Points into the to operand's text rather than holding its own bytes, so the table is only of
    // use while that text stays in place.
    const unsigned char *bytes;
    int32_t key_length;
};
// HSH_Insert is asked for kEntryData bytes plus the key, so these fields must fit before the key.
static_assert(sizeof(Replacement) <= kEntryData);

// The grapheme value of a code point.
int32_t gc_value(uint32_t cp)
{
    if (cp < 256) return gc__lookup_tab_gcbp_vals_latin[cp];
    // Other code points hash to a home slot; when that slot holds a different code point and is
    // not -1, the next slot is tried once, and a miss in both gives 0.
    uint32_t slot = (cp * 116u) % 46175u;
    const int32_t *home = gc__hash_tab_gcbp_vals_remaining[slot];
    if (home[0] == static_cast<int32_t>(cp)) return home[1];
    if (home[0] != -1 && gc__hash_tab_gcbp_vals_remaining[slot + 1][0] == static_cast<int32_t>(cp))
        return gc__hash_tab_gcbp_vals_remaining[slot + 1][1];
    return 0;
}

// Reads one UTF-16 unit in host byte order through memcpy, so p need not be aligned.
inline uint16_t unit_at(const unsigned char *p)
{
    uint16_t u;
    std::memcpy(&u, p, 2);
    return u;
}

// Decodes the code point at p (before end); *length gets its bytes.
uint32_t decode(const GraphemeIterator *it, const unsigned char *p, uint8_t *length)
{
    const unsigned char *end = it->text + it->text_length;
    if (it->flags & TSLT_UTF16) {
        // A lone trailing byte is taken as a one-byte character, so decoding never reads past end.
        if (end - p < 2) {
            *length = 1;
            return p[0];
        }
        uint16_t u0 = unit_at(p);
        // A high surrogate with a full unit after it combines both: D83D DE00 gives ((0x03D << 10)
        // | 0x200) + 0x10000 = 0x1F600; with fewer than four bytes left, the surrogate is returned
        // as its own 16-bit value.
        if ((u0 & 0xFC00) == 0xD800 && end - p >= 4) {
            uint16_t u1 = unit_at(p + 2);
            *length = 4;
            return ((static_cast<uint32_t>(u0 & 0x3FF) << 10) | (u1 & 0x3FF)) + 0x10000;
        }
        *length = 2;
        return u0;
    }
    // The sequence length comes from a table indexed by the lead byte's high four bits; a one-byte
    // lead, or a sequence running past end, yields the lead byte alone with length 1.
    uint8_t n = gc__code_units_tab[p[0] >> 4];
    if (n == 1 || end - p < n) {
        *length = 1;
        return p[0];
    }
    *length = n;
    // Each case keeps the lead byte's payload bits and six bits of each continuation byte, e.g. E2
    // 82 AC gives (0x2 << 12) | (0x02 << 6) | 0x2C = 0x20AC.
    switch (n) {
        case 2: return (static_cast<uint32_t>(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        case 3:
            return (static_cast<uint32_t>(p[0] & 0x0F) << 12) |
                   (static_cast<uint32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        default:
            return (static_cast<uint32_t>(p[0] & 0x07) << 18) |
                   (static_cast<uint32_t>(p[1] & 0x3F) << 12) |
                   (static_cast<uint32_t>(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
}

// Walks one cluster from char_start (whose unit and state are current) to
// the next boundary.
void next_cluster(GraphemeIterator *it)
{
    const unsigned char *end = it->text + it->text_length;
    // Scanning resumes after the code point already folded into the state, whose byte length is
    // unit_length.
    const unsigned char *p = it->scan + it->unit_length;
    int32_t state = it->state;
    uint8_t len = 0;
    for (;;) {
        if (p >= end) {
            // Reaching end closes the cluster with state 3, which init and next read as no more
            // clusters.
            state = 3;
            len = 0;
            break;
        }
        // Each code point moves the state through the state matrix, and the break matrix says
        // whether a boundary falls before it.
        int32_t next = gc__state_matrix[state][gc_value(decode(it, p, &len))];
        bool brk = gc__break_matrix[state][next] != 0;
        state = next;
        // On a break, p stays at the code point that opens the new cluster; its state and length
        // are kept for the next call.
        if (brk) break;
        p += len;
    }
    it->state = state;
    it->unit_length = len;
    it->scan = p;
    it->char_length = static_cast<int32_t>(p - it->char_start);
}

// Byte length of the character at p under the iterator's rules (not
// grapheme clusters); a sequence cut by the end is taken byte by byte.
int32_t char_length_at(const GraphemeIterator *it, const unsigned char *p)
{
    const unsigned char *end = it->text + it->text_length;
    // Zero marks the end, and both init and next stop iterating on it.
    if (p >= end) return 0;
    int32_t n = 1;
    if (it->flags & TSLT_UTF16) {
        if (end - p < 2) return 1;
        // A high surrogate wants four bytes, but with only two or three left the unit alone (2
        // bytes) is taken.
        n = (unit_at(p) & 0xFC00) == 0xD800 ? 4 : 2;
        return end - p >= n ? n : 2;
    }
    if (it->flags & TSLT_UTF8) {
        unsigned char b = p[0];
        // Lead byte ranges give the length, e.g. 0xE2 gives 3; continuation bytes and bytes from
        // 0xF8 up count as one byte each.
        n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 1;
    } else if ((it->flags & kDoubleByte) && (CM_AttrTab[p[0]] & CM_A_DBL1)) {
        n = 2;
    }
    // A sequence cut short by end falls back to a single byte.
    return end - p >= n ? n : 1;
}

void init(int32_t flags, GraphemeIterator *it, const unsigned char *text, int32_t length)
{
    // The double-byte flag is added only for plain character-set text, and only when the
    // installation rules are double-byte.
    if (!(flags & (TSLT_UTF8 | TSLT_UTF16 | TSLT_EGC)) && adu_install_rules() == ADU_RULES_DOUBLE)
        flags |= kDoubleByte;
    it->flags = flags;
    it->text = text;
    // A negative length counts as empty.
    it->text_length = length > 0 ? length : 0;
    it->scan = text;
    it->char_start = text;
    it->char_length = 0;
    // State 15 is the state the first code point is fed from.
    it->state = 15;
    it->unit_length = 0;
    // Empty text is at its end at once: char_length stays 0.
    if (it->text_length == 0) {
        it->state = 3;
        return;
    }
    if (flags & TSLT_EGC) {
        uint8_t len = 0;
        // The first code point sets the state and unit length that next_cluster continues from; if
        // this already yields state 3, char_length stays 0.
        it->state = gc__state_matrix[15][gc_value(decode(it, text, &len))];
        it->unit_length = len;
        if (it->state == 3) return;
        next_cluster(it);
    } else {
        // The other modes need only the first character's length.
        it->char_length = char_length_at(it, text);
    }
}

void next(GraphemeIterator *it)
{
    // An iterator at its end stays there.
    if (it->char_length == 0) return;
    if (it->flags & TSLT_EGC) {
        // The next cluster starts where the last scan stopped; state 3 means the text is used up.
        it->char_start = it->scan;
        if (it->state == 3) {
            it->char_length = 0;
            return;
        }
        next_cluster(it);
    } else {
        it->char_start += it->char_length;
        it->char_length = char_length_at(it, it->char_start);
    }
}

// Records a code with two texts as parameters (UTF-16 texts for national
// data). A parameter of size 0 is read up to a NUL byte: an empty text is
// given as the empty C string.
int32_t error2(AdfControlBlock *cb, int32_t code, int32_t line, bool national, int32_t n1,
               const void *p1, int32_t n2, const void *p2)
{
    if (n1 <= 0) n1 = 0, p1 = "";
    if (n2 <= 0) n2 = 0, p2 = "";
    if (national) return aduErrorFcnUCS2(cb, code, kUnit, line, 4, n1, p1, n2, p2);
    return aduErrorFcn(cb, code, kUnit, line, 4, n1, p1, n2, p2);
}

struct Operand {
    const unsigned char *p = nullptr;
    int32_t n = 0;
};

// Fills the operand's length and data address through adu_lenaddr; the caller stops on a nonzero
// status.
int32_t operand(AdfControlBlock *cb, const DataValue *v, Operand *o)
{
    char *addr = nullptr;
    int32_t status = adu_lenaddr(cb, v, &o->n, &addr);
    o->p = reinterpret_cast<const unsigned char *>(addr);
    return status;
}

// Appends one piece (a replacement or a copied character) when it fits;
// otherwise applies the truncation option and copies the whole characters
// that fit.  *full turns true when the rest of s is to be dropped.
int32_t put(AdfControlBlock *cb, TranslateRequest *r, const unsigned char *p, int32_t n, bool *full)
{
    if (n <= r->capacity - r->used) {
        // A deleting replacement (no pad) has no bytes at all.
        if (n > 0) std::memcpy(r->out + r->used, p, static_cast<size_t>(n));
        r->used += n;
        return 0;
    }
    // Under the error option an overflowing piece raises E_ADF20C3_TSLT_TOO_LONG, and the nonzero
    // status stops translate before the result is written.
    if (cb->string_truncation == ADF_TRUNC_ERROR)
        return aduErrorFcn(cb, E_ADF20C3_TSLT_TOO_LONG, kUnit, __LINE__, 0);
    // The warn option counts one warning and one character truncation; any other option truncates
    // without counting.
    if (cb->string_truncation == ADF_TRUNC_WARN) {
        ++cb->warning_count;
        ++cb->char_trunc_count;
    }
    GraphemeIterator it;
    // The piece is split at character or code-point boundaries (grapheme clusters are not used
    // here), and only whole units that fit are copied, so a multibyte character is never cut.
    init(r->flags & ~TSLT_EGC, &it, p, n);
    while (it.char_length > 0 && it.char_length <= r->capacity - r->used) {
        std::memcpy(r->out + r->used, it.char_start, static_cast<size_t>(it.char_length));
        r->used += it.char_length;
        next(&it);
    }
    *full = true;
    return 0;
}

int32_t translate(AdfControlBlock *cb, int32_t count, DataValue **args, bool national)
{
    // Arguments are the result, s, from and to, then optionally the pad and the mode text.
    if (count < 4 || count > 6 || args == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    DataValue *result = args[0];
    // Capacity is the result's length less 2 bytes, and less one more byte for a nullable
    // (negative datatype) result.
    int32_t capacity = result->db_length - 2 - (result->db_datatype < 0 ? 1 : 0);
    if (capacity < 0) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);

    TranslateRequest r{};
    Operand s, from, to, pad;
    int32_t status = operand(cb, args[1], &s);
    if (status == 0) status = operand(cb, args[2], &from);
    if (status == 0) status = operand(cb, args[3], &to);
    // Without a fifth argument the pad stays a null pointer of length 0, so from characters beyond
    // the end of to are deleted.
    if (status == 0 && count >= 5) status = operand(cb, args[4], &pad);
    if (status) return status;
    if (national) {
        r.flags = TSLT_UTF16;
    } else {
        // Non-national data is decoded as UTF-8 when any of the text operands is UTF-8 data.
        bool utf8 = adu_is_utf8_data(args[1]) || adu_is_utf8_data(args[2]) ||
                    adu_is_utf8_data(args[3]) || (count >= 5 && adu_is_utf8_data(args[4]));
        r.flags = utf8 ? TSLT_UTF8 : 0;
    }
    if (count == 6) {
        Operand mode;
        if ((status = operand(cb, args[5], &mode)) != 0) return status;
        // Matching is case-insensitive through bit 0x20 of each mode byte, so "EGC" and "Cp"
        // match; the length must be exact.
        auto is = [&](const char *word, int32_t n) {
            if (mode.n != n) return false;
            for (int32_t i = 0; i < n; ++i)
                if ((mode.p[i] | 0x20) != word[i]) return false;
            return true;
        };
        // "egc" also turns on UTF-8 decoding for non-national data; "cp" keeps the flags as they
        // are, and any other word is an error.
        if (is("egc", 3))
            r.flags |= TSLT_EGC | (national ? 0 : TSLT_UTF8);
        else if (!is("cp", 2))
            return aduErrorFcn(cb, E_ADF20C4_TSLT_BAD_MODE, kUnit, __LINE__, 0);
    }
    r.src = s.p;
    r.src_length = s.n;
    r.from = from.p;
    r.from_length = from.n;
    r.to = to.p;
    r.to_length = to.n;
    r.pad = pad.p;
    r.pad_length = pad.n;
    r.capacity = capacity;

    auto init_it = national ? tslt_str_init_ucs2 : tslt_str_init_ncs;
    auto next_it = national ? tslt_str_next_char_ucs2 : tslt_str_next_char_ncs;

    HSH_TABLE *table = HSH_New(1031, kEntryData, kEntryData + 4, 1, 0x7fffffff, "", 2);
    if (table == nullptr) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);

    GraphemeIterator fi, ti;
    init_it(r.flags, &fi, r.from, r.from_length);
    bool any_from = false;
    init_it(r.flags, &ti, r.to, r.to_length);
    // From and to characters are paired in order, and each pair is stored; a from character that
    // repeats must map to the same to character.
    while (status == 0 && fi.char_length > 0 && ti.char_length > 0) {
        status = tslt_store_replacement(cb, &r, table, &fi, &ti);
        any_from = true;
        next_it(&fi);
        next_it(&ti);
    }
    // Characters of to left over after from is used up are an error naming both texts.
    if (status == 0 && fi.char_length == 0 && ti.char_length > 0)
        status = error2(cb, E_ADF20C0_TSLT_TO_LONGER, __LINE__, national, r.from_length, r.from,
                        r.to_length, r.to);
    if (status == 0) {
        GraphemeIterator pi;
        init_it(r.flags, &pi, r.pad, r.pad_length);
        // A pad of more than one character is refused, because its first character is then shorter
        // than the whole pad.
        if (pi.char_length < r.pad_length) {
            status = national ? aduErrorFcnUCS2(cb, E_ADF20C2_TSLT_LONG_PAD, kUnit, __LINE__, 2,
                                                r.pad_length, r.pad)
                              : aduErrorFcn(cb, E_ADF20C2_TSLT_LONG_PAD, kUnit, __LINE__, 2,
                                            r.pad_length, r.pad);
        }
        // An iterator over zero bytes gives a replacement of length 0, which later stands for the
        // pad.
        GraphemeIterator none;
        init_it(r.flags, &none, r.pad, 0);
        // Each from character beyond the end of to maps to the pad, or to nothing when there is no
        // pad.
        while (status == 0 && fi.char_length > 0) {
            status = tslt_store_replacement(cb, &r, table, &fi, &none);
            any_from = true;
            next_it(&fi);
        }
    }

    unsigned char stack[2060];
    unsigned char *heap = nullptr;
    if (status == 0) {
        if (result->db_length <= kStackResult) {
            r.out = stack;
        } else {
            heap = static_cast<unsigned char *>(
                QXMEreqmem(0, static_cast<size_t>(result->db_length), 0, nullptr));
            if (heap == nullptr) status = aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
            r.out = heap;
        }
    }
    if (status == 0) {
        // The stored one-byte characters also go into a table of 256
        // entries, so that a one-byte character of s costs one index.
        const Replacement *single[256];
        std::memset(single, 0, sizeof single);
        // single is filled only when from had characters; otherwise every lookup finds null and s
        // is copied unchanged.
        if (any_from) {
            GraphemeIterator it;
            for (init_it(r.flags, &it, r.from, r.from_length); it.char_length > 0; next_it(&it))
                if (it.char_length == 1)
                    single[it.char_start[0]] =
                        static_cast<const Replacement *>(HSH_Find(table, it.char_start, 1));
        }
        GraphemeIterator si;
        bool full = false;
        // bytewise holds for character-set and UTF-8 text, where an ASCII byte is a whole
        // character and the fast path below applies.
        const bool bytewise = !(r.flags & (TSLT_EGC | TSLT_UTF16));
        const unsigned char *const src_end = r.src + r.src_length;
        for (init_it(r.flags, &si, r.src, r.src_length); status == 0 && !full && si.char_length > 0;
             next_it(&si)) {
            // Fast path: a run of ASCII bytes is translated with one index per byte, until a
            // non-ASCII byte, a double-byte lead or a piece that does not fit.
            if (bytewise && si.char_length == 1 && si.char_start[0] < 0x80) {
                // A run of ASCII characters: each one byte under every rule.
                const unsigned char *p = si.char_start;
                for (; p < src_end && *p < 0x80; ++p) {
                    if ((si.flags & kDoubleByte) && (CM_AttrTab[*p] & CM_A_DBL1)) break;
                    const Replacement *e = single[*p];
                    const unsigned char *piece = e == nullptr     ? p
                                                 : e->length == 0 ? r.pad
                                                                  : e->bytes;
                    const int32_t n = e == nullptr ? 1 : e->length == 0 ? r.pad_length : e->length;
                    // A piece that does not fit ends the run; the general path below then hands it
                    // to put, which applies the truncation option.
                    if (n > r.capacity - r.used) break;
                    if (n == 1)
                        r.out[r.used++] = *piece;
                    else if (n > 0) {
                        std::memcpy(r.out + r.used, piece, static_cast<size_t>(n));
                        r.used += n;
                    }
                }
                // The iterator moves to the byte that stopped the run, and the general path
                // handles it in this same pass; at the end of s the loop ends.
                si.char_start = p;
                si.char_length = char_length_at(&si, p);
                if (si.char_length == 0) break;
            }
            const Replacement *e;
            // One-byte characters are found through single, longer ones in the hash table by their
            // bytes.
            if (si.char_length == 1) {
                e = single[si.char_start[0]];
            } else {
                e = static_cast<const Replacement *>(
                    HSH_Find(table, si.char_start, si.char_length));
            }
            // With no entry the character itself is copied; length 0 puts the pad; otherwise the
            // stored to character is put.
            if (e == nullptr)
                status = put(cb, &r, si.char_start, si.char_length, &full);
            else if (e->length == 0)
                status = put(cb, &r, r.pad, r.pad_length, &full);
            else
                status = put(cb, &r, e->bytes, e->length, &full);
        }
    }
    // No return lies between the table's creation and here, so the table is released on every
    // path, errors included.
    HSH_Release(table);
    if (status == 0) {
        // The result takes the non-nullable type of s.
        int16_t type = args[1]->db_datatype < 0 ? static_cast<int16_t>(-args[1]->db_datatype)
                                                : args[1]->db_datatype;
        status = adu_movestring(cb, r.out, r.used, type, result);
    }
    if (heap != nullptr) MEfree(heap);
    return status;
}

}  // namespace

extern "C" {

void tslt_str_init_ncs(int32_t flags, GraphemeIterator *it, const unsigned char *text,
                       int32_t length)
{
    // Character-set entry: the UTF-16 flag is masked off.
    init(flags & ~TSLT_UTF16, it, text, length);
}

void tslt_str_init_ucs2(int32_t flags, GraphemeIterator *it, const unsigned char *text,
                        int32_t length)
{
    // National entry: always UTF-16, never UTF-8.
    init((flags & ~TSLT_UTF8) | TSLT_UTF16, it, text, length);
}

void tslt_str_next_char_ncs(GraphemeIterator *it) { next(it); }
void tslt_str_next_char_ucs2(GraphemeIterator *it) { next(it); }

int32_t tslt_store_replacement(AdfControlBlock *cb, TranslateRequest *request, HSH_TABLE *table,
                               const GraphemeIterator *from, const GraphemeIterator *replacement)
{
    // A replacement iterator at its end (length 0) stores the pad marker with no bytes.
    const int32_t n = replacement->char_length;
    const unsigned char *bytes = n ? replacement->char_start : nullptr;
    const Replacement *old =
        static_cast<const Replacement *>(HSH_Find(table, from->char_start, from->char_length));
    // A from character seen again is accepted only with the same replacement: from "aa" to "xx"
    // passes, while from "aa" to "xy" raises E_ADF20C1_TSLT_TWO_REPLACEMENTS.
    if (old != nullptr) {
        if (old->length == n &&
            (n == 0 || std::memcmp(old->bytes, bytes, static_cast<size_t>(n)) == 0))
            return 0;
        return error2(cb, E_ADF20C1_TSLT_TWO_REPLACEMENTS, __LINE__,
                      (request->flags & TSLT_UTF16) != 0, request->to_length, request->to,
                      request->from_length, request->from);
    }
    Replacement *e = static_cast<Replacement *>(
        HSH_Insert(table, from->char_start, from->char_length, from->char_length + kEntryData));
    if (e == nullptr) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    e->length = n;
    e->bytes = bytes;
    e->key_length = from->char_length;
    return 0;
}

int32_t adu_translate_ncs(AdfControlBlock *cb, int32_t count, DataValue **args)
{
    return translate(cb, count, args, false);
}

int32_t adu_translate_ucs2(AdfControlBlock *cb, int32_t count, DataValue **args)
{
    return translate(cb, count, args, true);
}

const uint16_t *firstoccurence_ucs2(const uint16_t *start, const uint16_t *delimiter,
                                    const uint16_t *end, const uint16_t *delimiter_end)
{
    // An empty delimiter matches at start.
    const ptrdiff_t n = delimiter_end - delimiter;
    if (n <= 0) return start;
    // A match that would run into end is not taken, so a delimiter cut off at end is not found;
    // end is returned when there is no match.
    for (const uint16_t *p = start; p < end; ++p) {
        ptrdiff_t i = 0;
        while (i < n && p + i < end && p[i] == delimiter[i]) ++i;
        if (i == n) return p;
    }
    return end;
}

int32_t elements_count_ucs2(const uint16_t *start, const uint16_t *delimiter, const uint16_t *end,
                            const uint16_t *delimiter_end)
{
    // Reversed ranges give -1.
    if (end < start || delimiter_end < delimiter) return -1;
    const ptrdiff_t n = delimiter_end - delimiter;
    int32_t count = 0;
    const uint16_t *p = start;
    while (p < end) {
        const uint16_t *hit = firstoccurence_ucs2(p, delimiter, end, delimiter_end);
        if (hit >= end) break;
        // Matches do not overlap: the search resumes after the delimiter, or one unit further on
        // for an empty delimiter.
        p = hit + (n ? n : 1);
        ++count;
    }
    // Elements are the matches plus one: "a,b,c" with "," gives 2 + 1 = 3, and an empty text gives
    // 1; with an empty delimiter the count is one per unit instead.
    return count + (n ? 1 : 0);
}

}  // extern "C"
