// The data area of a pattern search: the subject value as segments (an
// ordinary value in one piece, a large object segment by segment from the
// host's large-object service), lower-cased, blank-free and normalised as
// the pattern asks; the UTF-16 case routines of one character; and the
// collation-element character routines of the collation-element machine.

#include <cstring>

#include "adgstartup.h"
#include "adires.h"
#include "adupat.h"
#include "adustr.h"
#include "aduucol.h"
#include "aduucore.h"
#include "cm.h"
#include "cmucs2.h"
#include "me.h"

namespace {

// Unit name passed with every fault, so each error report names this source together with the line
// it came from.
constexpr char kUnit[] = "common/adf/adu/adupatda";

// Returns aduErrorFcn's result, which callers hand back as their status. When text is given, the
// call also passes 2, 0 and the text after the line.
int32_t fault(AdfControlBlock *cb, int32_t code, const char *text = nullptr)
{
    if (text) return aduErrorFcn(cb, code, kUnit, __LINE__, 2, 0, text);
    return aduErrorFcn(cb, code, kUnit, __LINE__, 0);
}

// Reads the i-th 16-bit word of the compiled pattern by copying it, so a pattern at any alignment
// can be read. For example, i = 3 reads bytes 6 and 7.
uint16_t word_at(const CompiledPattern *p, int32_t i)
{
    uint16_t w;
    std::memcpy(&w, reinterpret_cast<const uint8_t *>(p) + 2 * static_cast<size_t>(i), 2);
    return w;
}

// Flags come from word 2 and the hint from word 3. Both are read again on every call; nothing is
// cached in the area.
uint16_t pattern_flags(const PatternDataArea *a) { return word_at(a->search->pattern, 2); }
uint16_t pattern_hint(const PatternDataArea *a) { return word_at(a->search->pattern, 3); }

// A negative type code takes the same case as its positive counterpart, so -27 and 27 classify
// alike in adu_patda_init.
int16_t abs_type(int16_t t) { return t < 0 ? static_cast<int16_t>(-t) : t; }

// Status is 0 when memory was obtained. On a null pointer it is the allocator's status, or 1 when
// the allocator reported none, so a failure is always nonzero.
uint8_t *alloc(size_t n, int32_t *status)
{
    STATUS st = OK;
    auto *p = static_cast<uint8_t *>(QXMEreqmem(0, n, 0, &st));
    *status = p ? 0 : (st ? static_cast<int32_t>(st) : 1);
    return p;
}

// Unicode data: UTF-16 units.
bool units_data(const PatternDataArea *a)
{
    // Kind 3 always works on units. Kind 4 does so only when adu_patda_init chose the Unicode
    // comparison routine, which it skips for a pattern hinted UCS_BASIC.
    return a->search->exec_kind == 3 ||
           (a->search->exec_kind == 4 && a->char_cmp == adu_pat_cmpCE_unich);
}

// Character length at p in the representation the fill walks.
int32_t char_len(const PatternDataArea *a, const uint8_t *p)
{
    // UTF-8 lengths come from the lead byte. Below 0xC0 (ASCII or a stray continuation byte) gives
    // 1, 0xC0 to 0xDF gives 2, 0xE0 to 0xEF gives 3, 0xF0 to 0xF7 gives 4, and anything above
    // gives 1. For example, 0xE2 gives 3. The result is never below 1, so every walk advances.
    const uint8_t b = *p;
    if (a->search->exec_kind == 1 || CM_isUTF8)
        return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 1;
    if (CM_isDBL && (CM_AttrTab[b] & CM_A_DBL1)) return 2;
    return 1;
}

// The same test that chooses the UTF-8 rule in char_len.
bool utf8_walk(const PatternDataArea *a) { return a->search->exec_kind == 1 || CM_isUTF8; }

// Writes the character at src (n bytes) lower-cased at dst, at most room
// bytes; the bytes written, or -1 when it does not fit.
int32_t lower_char(const PatternDataArea *a, const uint8_t *src, int32_t n, uint8_t *dst,
                   ptrdiff_t room)
{
    // The folded character is built in tmp first, so nothing reaches dst unless the whole
    // character fits.
    uint8_t tmp[8];
    int32_t out = n;
    if (utf8_walk(a)) {
        // A non-ASCII character of up to four bytes is folded by cmu_getutf8_tolower, and its
        // result becomes the output length, which may differ from n.
        if (*src >= 0x80 && n <= 4) {
            out = cmu_getutf8_tolower(src, n, tmp, 0);
        } else {
            std::memcpy(tmp, src, static_cast<size_t>(n));
            // Only a single-byte character marked upper in CM_AttrTab is folded, through
            // CM_CaseTab. Other characters are copied unchanged.
            if (n == 1 && (CM_AttrTab[*src] & CM_A_UPPER)) tmp[0] = CM_CaseTab[*src];
        }
    } else {
        // In a non-UTF-8 set a double-byte character is copied unchanged; only single-byte
        // upper-case characters fold.
        std::memcpy(tmp, src, static_cast<size_t>(n));
        if (n == 1 && (CM_AttrTab[*src] & CM_A_UPPER)) tmp[0] = CM_CaseTab[*src];
    }
    // The room check comes after folding because the folded length is only known then.
    if (out > room) return -1;
    std::memcpy(dst, tmp, static_cast<size_t>(out));
    return out;
}

// Bytes of a blank that BIGNORE drops at p, else 0.
int32_t blank_len(const PatternDataArea *a, const uint8_t *p, const uint8_t *end)
{
    // A space or a NUL byte is always a one-byte blank.
    if (*p == 0x20 || *p == 0x00) return 1;
    // In a double-byte, non-UTF-8 set, the pair 0xA1 0xA1 counts as a two-byte blank. This holds
    // only when two bytes remain and the lead byte's attributes include every bit of 0x190.
    if (!utf8_walk(a) && CM_isDBL && end - p >= 2 && p[0] == 0xA1 && p[1] == 0xA1 &&
        (CM_AttrTab[0xA1] & 0x190) == 0x190)
        return 2;
    return 0;
}

// Whether the segment being filled may end inside a character: a large
// object's segment other than its last.
bool may_cut(const PatternDataArea *a) { return a->is_large && !(a->search->flags & SEA_LAST_SEG); }

// Appends one character of the source (bytes [p, p + n)) to the segment
// as the pattern asks; 0, or a status.
int32_t put_char(PatternDataArea *a, const uint8_t *p, int32_t n, uint16_t flags)
{
    // The segment grows at seg_end and may not pass the end of the work buffer.
    SEA_CTX *s = a->search;
    uint8_t *limit = a->work + a->work_size;
    // A dropped blank also lowers value_len by its bytes, so the length the machine sees matches
    // the shortened segment. The blank must lie within this character's bytes.
    if ((flags & AD_PAT_BIGNORE)) {
        const int32_t b = blank_len(a, p, p + n);
        if (b != 0 && b <= n) {
            a->value_len -= n;
            return 0;
        }
    }
    // Folding writes straight at seg_end, bounded by the room left before limit.
    if (flags & AD_PAT_WO_CASE) {
        const int32_t w = lower_char(a, p, n, s->seg_end, limit - s->seg_end);
        // Running out of room is a fault, not a truncation.
        if (w < 0) return fault(a->adf_cb, 0x29998, "pat fill room");
        // The output length may differ from the input. For example, a 2-byte character that folds
        // to 3 bytes raises value_len by 1.
        s->seg_end += w;
        a->value_len += w - n;  // a folded character may change its length
        return 0;
    }
    // Without a transform the bytes go as they are. They may be a whole run of characters when
    // fill_chars passes one.
    if (n > limit - s->seg_end) return fault(a->adf_cb, 0x29998, "pat fill room");
    std::memcpy(s->seg_end, p, static_cast<size_t>(n));
    s->seg_end += n;
    return 0;
}

// Moves the bytes the machine left unconsumed to the start of the work
// buffer; the segment then begins with them.
void carry(PatternDataArea *a)
{
    // Bytes in [seg_end, recv_end) were received but not yet consumed by the machine. They move to
    // the start of the work buffer, and memmove is used because the ranges can overlap. For
    // example, with 100 bytes received and 90 consumed, 10 bytes move to offsets 0 to 9, and
    // seg_end becomes work + 10.
    SEA_CTX *s = a->search;
    size_t keep = 0;
    // A null seg_end, as before the first segment, keeps nothing.
    if (s->seg_end && s->recv_end > s->seg_end) {
        keep = static_cast<size_t>(s->recv_end - s->seg_end);
        std::memmove(a->work, s->seg_end, keep);
    }
    // Each fill restarts the segment at the buffer start and appends after the carried bytes.
    s->seg_start = a->work;
    s->seg_end = a->work + keep;
}

// Fill of character data (kinds 0 to 2) from [src, end).
int32_t fill_chars(PatternDataArea *a, const uint8_t *src, const uint8_t *end)
{
    SEA_CTX *s = a->search;
    const uint16_t flags = pattern_flags(a);
    carry(a);
    // A character the previous segment cut: complete it first.
    if (a->cut_len > 0) {
        const int32_t need = char_len(a, a->cut) - a->cut_len;
        int32_t take = need < end - src ? need : static_cast<int32_t>(end - src);
        std::memcpy(a->cut + a->cut_len, src, static_cast<size_t>(take));
        a->cut_len += take;
        src += take;
        // If the character is still incomplete and this segment may also be cut, nothing new is
        // placed. recv_end is set to seg_end, and the next segment completes the character.
        if (a->cut_len < char_len(a, a->cut) && may_cut(a)) {
            s->recv_end = s->seg_end;
            return 0;
        }
        // A completed character, or the incomplete remainder on a last segment, is appended as a
        // single character.
        const int32_t n = a->cut_len;
        a->cut_len = 0;
        if (const int32_t st = put_char(a, a->cut, n, flags)) return st;
    }
    // Without folding or blank dropping, put_char only copies, so whole runs of characters can go
    // in one call.
    const bool transform = (flags & (AD_PAT_WO_CASE | AD_PAT_BIGNORE)) != 0;
    while (src < end) {
        int32_t n = char_len(a, src);
        // A character running past the end is kept in cut for the next segment when this segment
        // may be cut. On a last segment, its truncated bytes are taken as they are.
        if (n > end - src) {
            if (may_cut(a)) {
                a->cut_len = static_cast<int32_t>(end - src);
                std::memcpy(a->cut, src, static_cast<size_t>(a->cut_len));
                break;
            }
            n = static_cast<int32_t>(end - src);
        }
        if (!transform) {
            // Copy the whole run of characters up to the last one that
            // may be cut.
            const uint8_t *run = src + n;
            while (run < end && char_len(a, run) <= end - run) run += char_len(a, run);
            // The run stops before a final character that overruns the end. For example, with 10
            // bytes whose last character is 3 bytes starting at offset 9, 9 bytes are copied and
            // the next iteration handles offset 9.
            const int32_t bytes = static_cast<int32_t>(run - src);
            if (const int32_t st = put_char(a, src, bytes, flags)) return st;
            src = run;
            continue;
        }
        // With a transform, each character goes to put_char on its own.
        if (const int32_t st = put_char(a, src, n, flags)) return st;
        src += n;
    }
    // recv_end marks the end of what was placed. The machine consumes up to it, and carry keeps
    // whatever it leaves.
    s->recv_end = s->seg_end;
    return 0;
}

// The units of an nchar or nvarchar value whose count is sound, as the
// normaliser reads them; false for any other value.
bool plain_units(const DataValue *v, const uint16_t **units, int32_t *count)
{
    // A null data pointer is never read as units.
    const auto *d = static_cast<const uint8_t *>(v->db_data);
    if (d == nullptr) return false;
    // A fixed-length value is its byte length halved, and an odd last byte is ignored. For
    // example, db_length 7 gives 3 units.
    if (v->db_datatype == ADU_DT_NCHAR) {
        *units = reinterpret_cast<const uint16_t *>(d);
        *count = v->db_length / 2;
        return *count >= 0;
    }
    // A varying value begins with a 2-byte count. The count must be non-negative, and its units
    // must fit in the length. For example, db_length 10 accepts n = 4 (2 + 8 bytes) but refuses n
    // = 5.
    if (v->db_datatype != ADU_DT_NVARCHAR || v->db_length < 2) return false;
    int16_t n;
    std::memcpy(&n, d, 2);
    *units = reinterpret_cast<const uint16_t *>(d + 2);
    *count = n;
    return n >= 0 && 2 + 2 * static_cast<int32_t>(n) <= v->db_length;
}

// The buffer of the normalised text, taken when a value first needs one
// and kept for the later segments.
int32_t norm_room(PatternDataArea *a)
{
    // The buffer is taken once, with the size adu_patda_init stored, and reused by every later
    // segment of the value.
    if (a->norm_buf != nullptr) return 0;
    int32_t st = 0;
    a->norm_buf = alloc(static_cast<size_t>(a->norm_size), &st);
    if (a->norm_buf == nullptr) return st;
    // norm_value describes the buffer as type 27. normalise sets its length before each use.
    a->norm_value = DataValue{};
    a->norm_value.db_datatype = 27;
    a->norm_value.db_prec = 0;
    a->norm_value.db_data = a->norm_buf;
    return 0;
}

// Normalises the source to NFC into norm_value; its units in *chars.  A
// source already in that form is used where it lies: the normaliser would
// only copy it (the same check decides, and the same counters record it).
int32_t normalise(PatternDataArea *a, DataValue *source, const uint8_t **chars, int32_t *length)
{
    AdfControlBlock *cb = a->adf_cb;
    const uint16_t *units = nullptr;
    int32_t count = 0;
    // Only values that plain_units accepts get the quick check. Every other value always goes
    // through adu_unorm.
    if (plain_units(source, &units, &count)) {
        const uint16_t *end = units + count;
        // The paranoid setting checks against NFD instead of NFC. A null result means the check
        // found nothing to change, so the source is used in place.
        const uint16_t *restart = ADU_mo_unorm_paranoid.load(std::memory_order_relaxed)
                                      ? CM_UCS2_LE_chkNFD(units, end)
                                      : CM_UCS2_LE_chkNFC(units, end);
        if (restart == nullptr) {
            // Both counters rise by one with relaxed ordering. They are counts, not a means of
            // synchronisation.
            for (auto *counter : {&ADU_mo_unorm, &ADU_mo_unorm_avoided})
                counter->store(counter->load(std::memory_order_relaxed) + 1,
                               std::memory_order_relaxed);
            *chars = reinterpret_cast<const uint8_t *>(units);
            *length = 2 * count;
            return 0;
        }
    }
    if (const int32_t st = norm_room(a)) return st;
    // The output length is reset to the whole buffer before every call, so adu_unorm always gets
    // its full room.
    a->norm_value.db_length = a->norm_size;
    // normal_form is forced to 1 only for this call. It is restored before the status is checked,
    // so a failure also leaves the block's setting as it was.
    const int16_t saved = cb->normal_form;
    cb->normal_form = 1;
    int32_t st = adu_unorm(cb, source, &a->norm_value);
    cb->normal_form = saved;
    if (st) return st;
    char *addr = nullptr;
    // The length and address returned are those of the normalised text in norm_buf.
    st = adu_lenaddr(cb, &a->norm_value, length, &addr);
    *chars = reinterpret_cast<const uint8_t *>(addr);
    return st;
}

// Fill of UTF-16 data for the code-unit machine (kind 3).
int32_t fill_units(PatternDataArea *a, const uint8_t *src, const uint8_t *end)
{
    SEA_CTX *s = a->search;
    const uint16_t flags = pattern_flags(a);
    // Without folding or blank dropping, the source units become the segment where they lie, and
    // no copy is made.
    if (!(flags & (AD_PAT_WO_CASE | AD_PAT_BIGNORE))) {
        s->seg_start = const_cast<uint8_t *>(src);
        s->seg_end = s->recv_end = const_cast<uint8_t *>(end);
        s->seg_len = static_cast<uint32_t>(end - src);
        return 0;
    }
    // Units the machine left unconsumed are kept before the new ones.
    carry(a);
    // With no collation table there is no chunk adjustment and no lowering, but blanks are still
    // dropped.
    const UnicodeCollationTable *table = a->adf_cb->unicode_collation;
    uint8_t *limit = a->work + a->work_size;
    // An odd trailing byte is ignored.
    const size_t n_units = static_cast<size_t>(end - src) / 2;
    // Units are read through copies: the source may be unaligned.
    uint16_t unit_buf[64];
    size_t i = 0;
    while (i < n_units) {
        size_t chunk = n_units - i < 64 ? n_units - i : 64;
        // A base unit and its marks stay together: the chunk ends before a
        // base unit.
        if (table && chunk < n_units - i) {
            // Scans back from the chunk end for the largest k above 1 whose unit i + k has class
            // 0, then ends the chunk there, so that base unit opens the next chunk. For example,
            // if units i+64 and i+63 are marks and i+62 is a base, the chunk is 62. If no base is
            // found, the chunk stays 64.
            for (size_t k = chunk; k > 1; --k) {
                uint16_t next;
                std::memcpy(&next, src + 2 * (i + k), 2);
                if (table->entries[next].uc_class == 0) {
                    chunk = k;
                    break;
                }
            }
        }
        // The chunk is copied to aligned storage before it is read.
        std::memcpy(unit_buf, src + 2 * i, 2 * chunk);
        const uint16_t *cur = unit_buf;
        const uint16_t *cend = unit_buf + chunk;
        while (cur < cend) {
            const uint16_t u = *cur;
            // A NUL or U+0020 unit is dropped, and value_len loses its 2 bytes.
            if ((flags & AD_PAT_BIGNORE) && (u == 0 || u == 0x20)) {
                ++cur;
                a->value_len -= 2;
                continue;
            }
            // out has room for the units that one composed character's case mapping writes.
            uint16_t out[8];
            uint16_t *o = out;
            const uint16_t *before = cur;
            // Lowering composes a base with its marks before mapping. It can consume several units
            // and write several.
            if ((flags & AD_PAT_WO_CASE) && table) {
                adu_patda_ucs2_lower_1(table, &cur, cend, &o);
            } else {
                *o++ = u;
                ++cur;
            }
            const size_t bytes = 2 * static_cast<size_t>(o - out);
            // value_len changes by the bytes written minus the bytes consumed. For example, 2
            // units consumed and 1 written lowers it by 2.
            a->value_len += static_cast<int64_t>(bytes) - 2 * (cur - before);
            // The output must fit before limit, or the fill faults.
            if (static_cast<ptrdiff_t>(bytes) > limit - s->seg_end)
                return fault(a->adf_cb, 0x29998, "pat fill room");
            std::memcpy(s->seg_end, out, bytes);
            s->seg_end += bytes;
        }
        i += chunk;
    }
    s->recv_end = s->seg_end;
    return 0;
}

// Transforms the current source into the segment.
int32_t fill(PatternDataArea *a)
{
    SEA_CTX *s = a->search;
    int32_t length = 0;
    char *addr = nullptr;
    // a->value is the whole subject for an ordinary value, and the current fetched segment for a
    // large object.
    if (const int32_t st = adu_lenaddr(a->adf_cb, a->value, &length, &addr)) return st;
    const uint8_t *src = reinterpret_cast<const uint8_t *>(addr);
    const uint32_t kind = s->exec_kind;
    // Kinds 3 and 4 read normalised text when need_nfc is set. An ordinary value's length becomes
    // the normalised length, while a large object keeps the total read from its reference.
    if (kind >= 3 && a->need_nfc) {
        if (const int32_t st = normalise(a, a->value, &src, &length)) return st;
        if (!a->is_large) a->value_len = length;
    }
    // Kind 4 always reads its data where it lies, normalised or not.
    if (kind == 4) {
        s->seg_start = const_cast<uint8_t *>(src);
        s->seg_end = s->recv_end = const_cast<uint8_t *>(src) + length;
        s->seg_len = static_cast<uint32_t>(length);
        return 0;
    }
    if (kind == 3) return fill_units(a, src, src + length);
    // With no work buffer, kinds 0 to 2 are used as they lie. Only the end of the segment needs
    // care.
    if (a->work == nullptr) {
        // In place: a large object's segment ends at its last whole
        // character, the rest waits for the next segment.
        const uint8_t *end = src + length;
        const uint8_t *p = src;
        while (p < end) {
            const int32_t n = char_len(a, p);
            // The trailing partial character of a large object's segment that is not the last one
            // goes into cut and is left out of the segment.
            if (n > end - p && may_cut(a)) {
                a->cut_len = static_cast<int32_t>(end - p);
                std::memcpy(a->cut, p, static_cast<size_t>(a->cut_len));
                break;
            }
            p += n;
        }
        // On a last segment, a final character longer than the remaining bytes would step p past
        // end, so p is clamped back to end.
        if (p > end) p = end;
        s->seg_start = const_cast<uint8_t *>(src);
        s->seg_end = s->recv_end = const_cast<uint8_t *>(p);
        // seg_len keeps the full source length even when seg_end stops earlier.
        s->seg_len = static_cast<uint32_t>(length);
        return 0;
    }
    // Otherwise the characters are transformed into the work buffer.
    return fill_chars(a, src, src + length);
}

// Trailing blanks cut from an ordinary segment used where it lies.
void cut_trailing_blanks(PatternDataArea *a)
{
    SEA_CTX *s = a->search;
    // A unit counts as blank when its second byte is 0 and its first byte is 0 or 0x20. value_len
    // shrinks by 2 for each such unit.
    if (units_data(a)) {
        while (s->seg_end - s->seg_start >= 2) {
            const uint8_t *u = s->seg_end - 2;
            if (u[1] != 0 || (u[0] != 0 && u[0] != 0x20)) break;
            s->seg_end -= 2;
            a->value_len -= 2;
        }
        return;
    }
    // Trailing space and NUL bytes are trimmed one at a time, and value_len follows each one.
    while (s->seg_end > s->seg_start && (s->seg_end[-1] == 0x20 || s->seg_end[-1] == 0)) {
        --s->seg_end;
        --a->value_len;
    }
}

int32_t host_fail(PatternDataArea *a, int32_t answer)
{
    // Records the host's error in the block and empties the segment pointers. The host's answer is
    // returned unchanged.
    a->adf_cb->err_block.err_code = a->lob_request.host_error;
    a->search->seg_start = a->search->seg_end = nullptr;
    return answer;
}

bool reference_empty(const PatternDataArea *a)
{
    // The large object is empty when both halves of its stored length are zero.
    PeripheralValue pv;
    std::memcpy(&pv, a->reference.db_data, sizeof pv);
    return pv.length_high == 0 && pv.length_low == 0;
}

// Work buffer size for S bytes of characters.
int32_t work_size_for(const PatternDataArea *a, int64_t S, uint16_t flags)
{
    // For example, S = 100 with WO_CASE on a large object gives 2 * 100 + 2 + 16 = 218 bytes. Kind
    // 4 gets a size only when normalisation is needed, and a result of 0 means no work buffer.
    const uint32_t kind = a->search->exec_kind;
    const int64_t extra = a->is_large ? 16 : 0;
    if (kind == 4) return a->need_nfc ? static_cast<int32_t>(S + 2 + extra) : 0;
    if (flags & AD_PAT_WO_CASE) return static_cast<int32_t>(2 * S + 2 + extra);
    if (flags & AD_PAT_BIGNORE) return static_cast<int32_t>(S + 2 + extra);
    return 0;
}

// Collation elements of one unit of data, level 1, 2 and 3 each.
struct Units {
    // Up to two code units, which is enough for a surrogate pair. count is 1 or 2.
    uint16_t unit[2];
    int32_t count;
};

// The elements are triples of 16-bit weights (levels 1, 2, 3), read by copy. Each unit is matched
// in turn: an entry with weights uses them and then any expansion elements, and a unit without
// weights uses an implicit element. The result is the difference at the first mismatch, 1 when the
// elements run out, and 0 when all match. *pos always ends past the triples consumed.
int32_t compare_units(const UnicodeCollationTable *table, const Units &u, const uint16_t **pos,
                      const uint16_t *end, uint32_t flags)
{
    const bool diacrit_off = (flags & AD_PAT_DIACRIT_OFF) != 0;
    const bool wo_case = (flags & AD_PAT_WO_CASE) != 0;
    const uint16_t *e = *pos;
    // Level 1 is compared first. Level 2 is skipped when diacritics are off. Level 3 is
    // case-folded under WO_CASE; for example, w3 = 10 folds to 4 before it is compared with t[2].
    auto element = [&](uint16_t w1, uint16_t w2, uint16_t w3, int32_t *r) {
        if (end - e < 3) {
            *r = 1;
            return false;
        }
        uint16_t t[3];
        std::memcpy(t, e, sizeof t);
        e += 3;
        if (w1 != t[0])
            *r = static_cast<int32_t>(w1) - t[0];
        else if (!diacrit_off && w2 != t[1])
            *r = static_cast<int32_t>(w2) - t[1];
        else {
            const uint16_t v3 = wo_case ? CEcaseFold(w3) : w3;
            *r = v3 != t[2] ? static_cast<int32_t>(v3) - t[2] : 0;
        }
        return *r == 0;
    };
    int32_t r = 0;
    for (int32_t k = 0; k < u.count; ++k) {
        const uint16_t code = u.unit[k];
        const UnicodeCharEntry *ent = table ? &table->entries[code] : nullptr;
        if (ent && (ent->uc_flags & ADU_UC_WEIGHTS)) {
            if (!element(static_cast<uint16_t>(ent->uc_weight[0]),
                         static_cast<uint16_t>(ent->uc_weight[1]),
                         static_cast<uint16_t>(ent->uc_weight[2]), &r))
                break;
            if ((ent->uc_flags & ADU_UC_EXPANSION) && ent->uc_expansion) {
                const CollationExpansion *x = ent->uc_expansion;
                // Expansion elements are five words apart, and only the first three words are
                // compared. With diacritics off, an element with primary weight 0 is skipped. The
                // loop is also capped at ADU_UCOL_MAX_EXPANSION elements.
                for (int32_t i = 0; i < x->ce_count && i < ADU_UCOL_MAX_EXPANSION; ++i) {
                    const uint16_t *w = x->ce_elements + 5 * i;
                    if (diacrit_off && w[0] == 0) continue;
                    if (!element(w[0], w[1], w[2], &r)) break;
                }
                // A mismatch inside an expansion also ends the outer loop.
                if (r) break;
            }
        } else {
            // The implicit element of a character without weights.
            if (end - e < 3) {
                r = 1;
                break;
            }
            uint16_t t[3];
            std::memcpy(t, e, sizeof t);
            e += 3;
            // The implicit element is (code unit, 1, 1). With diacritics off, its level 2 is taken
            // as 0 and is still compared against t[1].
            r = static_cast<int32_t>(code) - t[0];
            if (r == 0) r = (diacrit_off ? 0 : 1) - static_cast<int32_t>(t[1]);
            if (r == 0) r = 1 - static_cast<int32_t>(t[2]);
            if (r) break;
        }
    }
    *pos = e;
    return r;
}

// The comparison shared by the three character routines, once the
// character is read (code points above U+FFFF as their two surrogates).
int32_t compare_char(PatternDataArea *a, uint32_t code, const uint16_t **elements,
                     const uint16_t *elements_end, uint32_t flags)
{
    // A null element cursor matches every character.
    if (elements == nullptr) return 0;
    flags &= 0xFFFF;
    // Under BIGNORE a blank matches without consuming any element.
    if ((code == 0 || code == 0x20) && (flags & AD_PAT_BIGNORE)) return 0;
    Units u{};
    // For example, U+1F600 gives v = 0xF600, so the units are 0xD83D and 0xDE00.
    if (code > 0xFFFF && code <= 0x10FFFF) {
        const uint32_t v = code - 0x10000;
        u.unit[0] = static_cast<uint16_t>(0xD800 + (v >> 10));
        u.unit[1] = static_cast<uint16_t>(0xDC00 + (v & 0x3FF));
        u.count = 2;
    } else {
        // A code beyond U+10FFFF is compared as U+FFFD.
        u.unit[0] = static_cast<uint16_t>(code > 0xFFFF ? 0xFFFD : code);
        u.count = 1;
    }
    const uint16_t *e = *elements;
    const uint16_t *end = elements_end;
    // A null end selects group mode. A first word from 1 to 511 counts the triples that follow it;
    // any other first word begins a single triple. For example, a first word of 2 spans the next 6
    // words.
    const bool group = elements_end == nullptr;
    if (group) {
        uint16_t first;
        std::memcpy(&first, e, 2);
        int32_t n = 1;
        if (first >= 1 && first <= 511) {
            n = first;
            ++e;
        }
        end = e + 3 * n;
    }
    const UnicodeCollationTable *table = a && a->adf_cb ? a->adf_cb->unicode_collation : nullptr;
    const uint16_t *cur = e;
    // An empty element range never matches.
    int32_t r = cur >= end ? 1 : compare_units(table, u, &cur, end, flags);
    // In a group, triples left over after the character's own triples make it compare lower.
    if (r == 0 && group && cur < end) r = -1;
    // A group is always passed over whole. Otherwise the cursor moves only on a match, so a
    // mismatch leaves it in place.
    if (group)
        *elements = end;
    else if (r == 0)
        *elements = cur;
    return r;
}

// Composes the unit at the cursor with the combining units after it.
uint16_t compose(const UnicodeCollationTable *t, const uint16_t **src, const uint16_t *end)
{
    // Always consumes one unit. A unit with a nonzero class is returned alone. A base absorbs
    // following marks while adu_get_recomb returns a composite, and the first mark that does not
    // combine stays unconsumed.
    uint16_t c = **src;
    ++*src;
    if (t->entries[c].uc_class != 0) return c;
    while (*src < end && t->entries[**src].uc_class != 0) {
        const uint16_t comp = adu_get_recomb(t, c, **src);
        if (comp == 0) break;
        c = comp;
        ++*src;
    }
    return c;
}

// A case mapping of c: lower 0, title 1, upper 2; c itself when it has
// none.
int32_t mapping(const UnicodeCollationTable *t, uint16_t c, int32_t which, const uint16_t **units,
                uint16_t *self)
{
    // The mapping units store lower, then title, then upper, one after another, and only positive
    // counts occupy space. For example, with counts 1, 0 and 2, the upper mapping starts at unit
    // 1. A missing mapping yields the character itself as one unit, held in *self.
    const UnicodeCharEntry &e = t->entries[c];
    *self = c;
    if (!(e.uc_flags & ADU_UC_CASEMAP) || e.uc_casemap == nullptr) {
        *units = self;
        return 1;
    }
    const CaseMappingData *m = e.uc_casemap;
    const int32_t counts[3] = {m->cm_lower_count, m->cm_title_count, m->cm_upper_count};
    if (counts[which] <= 0) {
        *units = self;
        return 1;
    }
    int32_t skip = 0;
    for (int32_t i = 0; i < which; ++i) skip += counts[i] > 0 ? counts[i] : 0;
    *units = m->cm_units + skip;
    return counts[which];
}

// Sequence order: a proper prefix is smaller.
int32_t seq_cmp(const uint16_t *a, int32_t na, const uint16_t *b, int32_t nb)
{
    // For example, {A} against {A, B} gives -1, and {B} against {A, B} gives 1.
    for (int32_t i = 0; i < na && i < nb; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return na == nb ? 0 : na < nb ? -1 : 1;
}

}  // namespace

extern "C" int32_t adu_patda_init(AdfControlBlock *cb, DataValue *subject, SEA_CTX *search,
                                  PatternDataArea *a)
{
    // Every field a later step or adu_patda_term reads starts empty; the
    // large-object records are cleared only for a large object (this runs
    // once per row).
    a->adf_cb = cb;
    a->search = search;
    a->value = nullptr;
    a->seg_type = DataValue{};
    a->work = nullptr;
    a->char_cmp = nullptr;
    a->need_nfc = a->is_large = a->in_place = 0;
    a->gets = 0;
    a->seg_offset = a->value_len = 0;
    a->seg_size = 0;
    a->seg_buf = a->norm_buf = nullptr;
    a->cut_len = 0;
    a->work_size = a->norm_size = 0;
    a->conv = ConversionBlock{};
    // The conversion block serves the UTF-8 and native comparison routines. Its flags take bit 0
    // of the block's conversion option.
    a->conv.cv_map = Adf_globs ? Adf_globs->charset_map : nullptr;
    a->conv.cv_subst_char = cb->substitution_char;
    a->conv.cv_flags = (cb->conversion_option & 1) | 0x58;
    a->conv.cv_src_pad = 32;
    a->conv.cv_tgt_pad = 32;

    // Each listed type sets up to three of four marks. counted means a 2-byte count precedes the
    // data, unicode means UTF-16 units, character means bytes of a character set, and large means
    // the value is read through the host. Type 23 sets none, and any unlisted type faults.
    const int16_t type = abs_type(subject->db_datatype);
    const uint16_t hint = pattern_hint(a);
    const uint16_t flags = pattern_flags(a);
    bool counted = false, large = false, unicode = false, character = false;
    switch (type) {
        case 27:
        case 54: counted = unicode = true; break;
        case 26: unicode = true; break;
        case 24: counted = true; break;
        case 21:
        case 37:
        case 41:
        case 47: counted = character = true; break;
        case 20:
        case 32:
        case 48: character = true; break;
        case 23: break;
        case 28:
        case 29: large = unicode = true; break;
        case 22:
        case 25:
        case 35:
        case 36: large = character = true; break;
        default: return fault(cb, 0x29999);
    }
    if (unicode) {
        // Normalisation is needed unless the block's normal form is already 1, the value normalise
        // sets while it calls adu_unorm.
        a->need_nfc = cb->normal_form != 1;
        if (!(hint & AD_PAT_HINT_UCS_BASIC)) a->char_cmp = adu_pat_cmpCE_unich;
    } else if (character) {
        // Character data uses the UTF-8 routine when the server is UTF-8, when the collation is 1,
        // 2, 6, 7 or 8, or when the type is 47 or 48. Otherwise the native decoder is used.
        const int32_t col = static_cast<uint16_t>(subject->db_collation);
        const bool utf8 = CM_isUTF8 || col == 1 || col == 2 || col == 6 || col == 7 || col == 8 ||
                          type == 47 || type == 48;
        a->char_cmp = utf8 ? adu_pat_cmpCE_utf8ch : adu_pat_cmpCE_natch;
    }

    int64_t S = 0;
    if (!large) {
        int32_t length = 0;
        uint8_t *chars = static_cast<uint8_t *>(subject->db_data);
        // The count is read by copy, and Unicode doubles it to bytes. For example, a count of 5
        // gives 10 bytes. The result must fit in db_length less the prefix.
        if (counted) {
            uint16_t count = 0;
            std::memcpy(&count, subject->db_data, 2);
            length = unicode ? 2 * count : count;
            chars += 2;
            if (length > subject->db_length - 2) return fault(cb, 0x29998, "pat bad len");
        } else {
            length = subject->db_length;
        }
        a->value_len = length;
        // The segment type, and seg_size with it, is 2 bytes longer than the value.
        a->seg_type.db_length = length + 2;
        a->seg_type.db_datatype = 0;
        a->seg_size = length + 2;
        a->value = subject;
        S = length;
        // The segment starts empty at the first character, before get fills or trims it.
        search->seg_start = chars;
        search->seg_end = chars;
    } else {
        a->is_large = 1;
        // Only a large object clears the request, reference, segment and normalised-value records.
        std::memset(static_cast<void *>(&a->lob_request), 0, sizeof a->lob_request);
        a->reference = a->segment = a->norm_value = DataValue{};
        HostFunctionTable *host = Adf_globs ? Adf_globs->host_functions : nullptr;
        if (host == nullptr || host->peripheral == nullptr)
            return fault(cb, 0x29998, "No fexi rtn");
        // A locator is asked about through the type it stands for: the
        // locator types themselves carry no large-object attribute.
        const bool locator = type == 29 || type == 35 || type == 36;
        // For example, type 29 is asked about as 28. Types that are not locators map to
        // themselves.
        const int16_t long_type = type == 29 ? 28 : type == 35 ? 25 : type == 36 ? 22 : type;
        uint32_t stat = 0;
        // A type whose returned status lacks bit 0x100 is refused.
        if (const int32_t st = adi_dtinfo(cb, long_type, &stat)) return st;
        if (!(stat & 0x100)) return fault(cb, 0x29998, "Not peripheral");
        if (const int32_t st = adi_per_under(cb, long_type, &a->seg_type)) return st;
        // The request starts a first-in-sequence read at segment 0, and it points at the
        // reference, the segment and the segment type.
        PeripheralOpBlock &r = a->lob_request;
        r.blk_length = PERIPH_BLOCK_LENGTH;
        r.blk_type = PERIPH_BLOCK_TYPE;
        r.blk_tag = PERIPH_BLOCK_TAG;
        r.seq_flags = PERIPH_SEQ_FIRST;
        r.writes_value = 1;
        r.seg_number = 0;
        r.value_dv = &a->reference;
        r.segment_dv = &a->segment;
        r.segtype_dv = &a->seg_type;
        a->segment = a->seg_type;
        // From here on, fill reads each fetched segment through a->value.
        a->value = &a->segment;
        // A locator is converted into a reference held in the area's 32-byte ref_buf. Any other
        // reference is copied from the subject.
        if (locator) {
            a->reference.db_datatype = long_type;
            a->reference.db_length = 32;
            a->reference.db_data = a->ref_buf;
            if (const int32_t st = adu_locator_to_cpn(cb, subject, &a->reference)) return st;
        } else {
            a->reference = *subject;
        }
        // The reference must hold at least the 32 bytes the stored length is read from.
        if (a->reference.db_data == nullptr || a->reference.db_length < 32)
            return fault(cb, 0x29998, "pat bad len");
        // A failed PERIPH_INFO call faults with the host's error, or with 0x27000 when the host
        // gave none.
        if (host->peripheral(PERIPH_INFO, &r) != 0)
            return fault(cb, r.host_error ? r.host_error : 0x27000);
        // A tunable from 16 to 32000 sets the segment size. Any other value falls back to the
        // segment type's length; for example, 8 is ignored.
        const int32_t tunable = ADU_pat_seg_sz.load(std::memory_order_relaxed);
        a->seg_size = tunable >= 16 && tunable <= 32000 ? tunable : a->seg_type.db_length;
        // A size of at least 3 keeps P = seg_size - 2 positive in the end-literal skip made by
        // adu_patda_get.
        if (a->seg_size < 3) return fault(cb, 0x29998, "pat bad len");
        int32_t st = 0;
        // The segment buffer is taken with 8 bytes beyond the segment size.
        a->seg_buf = alloc(static_cast<size_t>(a->seg_size) + 8, &st);
        if (a->seg_buf == nullptr) return st;
        a->segment.db_datatype = a->seg_type.db_datatype;
        a->segment.db_prec = a->seg_type.db_prec;
        a->segment.db_length = a->seg_size;
        a->segment.db_data = a->seg_buf;
        PeripheralValue pv;
        std::memcpy(&pv, a->reference.db_data, sizeof pv);
        // value_len takes only the low half of the stored length.
        a->value_len = pv.length_low;
        S = a->seg_size;
        search->seg_start = search->seg_end = a->seg_buf;
    }

    const int32_t size = work_size_for(a, S, flags);
    // norm_only holds for kinds 3 and 4 when normalisation is needed.
    const bool norm_only = a->need_nfc && (search->exec_kind == 4 || search->exec_kind == 3);
    if (norm_only) {
        // The normalised text gets a buffer of its own, so a fold never
        // overwrites units not yet read; it is taken once a value needs it.
        a->norm_size = static_cast<int32_t>(S + 2 + (a->is_large ? 16 : 0));
    }
    // Kind 4 never gets a work buffer. A size that fits small_work uses the area's own storage.
    if (size > 0 && search->exec_kind != 4) {
        int32_t st = 0;
        // A short value's work buffer asks for no memory.
        a->work = static_cast<size_t>(size) <= sizeof a->small_work
                      ? reinterpret_cast<uint8_t *>(a->small_work)
                      : alloc(static_cast<size_t>(size), &st);
        if (a->work == nullptr) return st;
        a->work_size = size;
        search->seg_start = search->seg_end = search->recv_end = a->work;
        // The segment starts empty in the work buffer, with seg_len of S + 2.
        search->seg_len = static_cast<uint32_t>(S + 2);
    } else if (!a->is_large && !norm_only) {
        a->in_place = 1;
        search->seg_end = search->seg_start + a->value_len;
    }
    return 0;
}

extern "C" int32_t adu_patda_get(PatternDataArea *a)
{
    SEA_CTX *s = a->search;
    AdfControlBlock *cb = a->adf_cb;
    // Asking again after the last segment is a fault.
    if (s->flags & SEA_LAST_SEG) return fault(cb, 0x29999);
    const uint16_t flags = pattern_flags(a);
    if (!a->is_large) {
        // An ordinary value is one segment, both first and last.
        s->flags |= SEA_FIRST_SEG | SEA_LAST_SEG;
        if (a->in_place) {
            // Trailing blanks are trimmed here for a value used in place. Kind 4 trims after its
            // fill, and the other kinds have dropped blanks while filling.
            if (flags & AD_PAT_BIGNORE) cut_trailing_blanks(a);
            return 0;
        }
        const int32_t st = fill(a);
        if (st == 0 && s->exec_kind == 4 && (flags & AD_PAT_BIGNORE)) cut_trailing_blanks(a);
        return st;
    }
    // seg_offset grows by the previous segment's length before the next one is fetched.
    if (s->seg_end) a->seg_offset += s->seg_end - s->seg_start;
    s->flags &= static_cast<uint8_t>(~SEA_FIRST_SEG);
    // FIRST_SEG is set only on the first get.
    if (a->gets == 0) s->flags |= SEA_FIRST_SEG;
    PeripheralOpBlock &r = a->lob_request;
    if (a->gets == 0) {
        // An empty large object becomes one empty last segment, and the host is not asked for it.
        if (reference_empty(a)) {
            s->flags |= SEA_LAST_SEG;
            s->seg_start = s->seg_end = s->recv_end = a->work ? a->work : a->seg_buf;
            return 0;
        }
        // Source offsets and segment offsets agree only when nothing is folded, dropped or
        // normalised.
        const bool same_length = !(flags & (AD_PAT_WO_CASE | AD_PAT_BIGNORE)) && !a->need_nfc;
        if ((pattern_hint(a) & AD_PAT_HINT_ENDLIT) && same_length) {
            // Skip the segments that cannot hold the end literal.
            const uint8_t *code = reinterpret_cast<const uint8_t *>(s->pattern) + 10;
            const uint8_t *p = code + 1;
            int32_t L = 0;
            adu_pat_num_read(&p, nullptr, &L);
            const int64_t P = a->seg_size - 2;
            // The end literal's length L is read from the pattern code. For example, value_len
            // 10000, L = 10 and seg_size 1002 give P = 1000 and k = 9. The request then asks for
            // segment 10, positioned, and seg_offset becomes 9000.
            const int64_t k = a->value_len >= L ? (a->value_len - L) / P : 0;
            if (k > 2) {
                r.seq_flags |= PERIPH_SEQ_POSITIONED;
                r.seg_number = static_cast<int32_t>(k + 1);
                a->seg_offset = k * P;
            }
        }
    }
    // Bytes the machine left, or a cut character, without a work buffer.
    if (a->work == nullptr && ((s->seg_end && s->seg_end < s->recv_end) || a->cut_len > 0) &&
        s->exec_kind != 4) {
        int32_t st = 0;
        const int32_t size = a->seg_size + 16;
        a->work = alloc(static_cast<size_t>(size), &st);
        if (a->work == nullptr) return st;
        a->work_size = size;
        const size_t keep = s->seg_end && s->recv_end > s->seg_end
                                ? static_cast<size_t>(s->recv_end - s->seg_end)
                                : 0;
        if (keep) std::memcpy(a->work, s->seg_end, keep);
        s->seg_start = s->seg_end = a->work;
        s->recv_end = a->work + keep;
    }
    // An odd answer from PERIPH_GET is a failure.
    const int32_t answer = Adf_globs->host_functions->peripheral(PERIPH_GET, &r);
    if (answer & 1) return host_fail(a, answer);
    // After the first get the first and positioned flags are cleared, so later gets continue the
    // sequence.
    r.seq_flags &= ~static_cast<uint32_t>(PERIPH_SEQ_FIRST | PERIPH_SEQ_POSITIONED);
    ++a->gets;
    // The host's last-segment answer marks the segment as last for the machine.
    if (r.host_error == PERIPH_LAST_SEGMENT) s->flags |= SEA_LAST_SEG;
    return fill(a);
}

extern "C" int32_t adu_patda_term(PatternDataArea *a)
{
    int32_t result = 0;
    // The read is closed only for a large object that was read at least once.
    if (a->is_large && a->gets != 0 && Adf_globs && Adf_globs->host_functions &&
        Adf_globs->host_functions->peripheral)
        result = Adf_globs->host_functions->peripheral(PERIPH_CLOSE, &a->lob_request);
    // small_work lives inside the area, so the pointer is cleared before the free loop and never
    // reaches MEfree.
    if (a->work == reinterpret_cast<uint8_t *>(a->small_work)) a->work = nullptr;
    // Each buffer is nulled after it is freed, so a second call frees nothing.
    for (uint8_t **buf : {&a->seg_buf, &a->work, &a->norm_buf}) {
        if (*buf) MEfree(*buf);
        *buf = nullptr;
    }
    a->gets = 0;
    return result;
}

// ---- UTF-16 case routines ----

void inline_patda_ucs2_lower_1(const UnicodeCollationTable *t, const uint16_t **src,
                               const uint16_t *end, uint16_t **dst)
{
    const uint16_t c = compose(t, src, end);
    // The composed unit U+03A3 is always written as U+03C3, whatever the table's mapping says.
    if (c == 0x03A3) {
        *(*dst)++ = 0x03C3;
        return;
    }
    const uint16_t *units;
    uint16_t self;
    // Index 0 selects the lower mapping. It may write several units, and *dst advances past them.
    const int32_t n = mapping(t, c, 0, &units, &self);
    for (int32_t i = 0; i < n; ++i) *(*dst)++ = units[i];
}

extern "C" void adu_patda_ucs2_lower_1(const UnicodeCollationTable *t, const uint16_t **src,
                                       const uint16_t *end, uint16_t **dst)
{
    inline_patda_ucs2_lower_1(t, src, end, dst);
}

extern "C" void adu_patda_ucs2_upper_1(const UnicodeCollationTable *t, const uint16_t **src,
                                       const uint16_t *end, uint16_t **dst)
{
    const uint16_t c = compose(t, src, end);
    // The reverse special case applies here, and index 2 selects the upper mapping.
    if (c == 0x03C3) {
        *(*dst)++ = 0x03A3;
        return;
    }
    const uint16_t *units;
    uint16_t self;
    const int32_t n = mapping(t, c, 2, &units, &self);
    for (int32_t i = 0; i < n; ++i) *(*dst)++ = units[i];
}

extern "C" void adu_patda_ucs2_minmax_1(const UnicodeCollationTable *t, const uint16_t **src,
                                        const uint16_t *end, uint16_t **min, uint16_t **max)
{
    const uint16_t c = compose(t, src, end);
    const uint16_t *seq[3];
    int32_t len[3];
    uint16_t self[3];
    // Upper first, so that it wins a tie with lower.
    const int32_t order[3] = {2, 0, 1};
    // Each of the three mappings falls back to the character itself when it is absent.
    for (int32_t i = 0; i < 3; ++i) len[i] = mapping(t, c, order[i], &seq[i], &self[i]);
    int32_t lo = 0, hi = 0;
    for (int32_t i = 1; i < 3; ++i) {
        if (seq_cmp(seq[i], len[i], seq[lo], len[lo]) < 0) lo = i;
        if (seq_cmp(seq[i], len[i], seq[hi], len[hi]) > 0) hi = i;
    }
    // The smallest sequence lowers *min unit by unit, and the largest raises *max. Each pointer
    // advances by its sequence length. For example, a *min holding 0x0061 with a chosen sequence
    // {0x0041} becomes 0x0041.
    for (int32_t i = 0; i < len[lo]; ++i, ++*min)
        if (seq[lo][i] < **min) **min = seq[lo][i];
    for (int32_t i = 0; i < len[hi]; ++i, ++*max)
        if (seq[hi][i] > **max) **max = seq[hi][i];
}

// ---- Collation-element character routines ----

extern "C" uint16_t CEcaseFold(uint16_t w)
{
    // For example, 10 folds to 4, 21 folds to 29, and every unlisted weight stays as it is.
    switch (w) {
        case 8:
        case 9:
        case 10:
        case 11:
        case 12: return static_cast<uint16_t>(w - 6);
        case 20:
        case 21:
        case 28: return 29;
        default: return w;
    }
}

extern "C" int32_t adu_pat_cmpCE_unich(PatternDataArea *a, const uint8_t *pos, int32_t *length,
                                       const uint16_t **elements, const uint16_t *elements_end,
                                       uint32_t flags)
{
    // The unit is read by copy, so pos may be unaligned. A surrogate is compared alone as one
    // unit.
    uint16_t u;
    std::memcpy(&u, pos, 2);
    *length = 2;
    return compare_char(a, u, elements, elements_end, flags);
}

extern "C" int32_t adu_pat_cmpCE_utf8ch(PatternDataArea *a, const uint8_t *pos, int32_t *length,
                                        const uint16_t **elements, const uint16_t *elements_end,
                                        uint32_t flags)
{
    const uint8_t *end = a->search->seg_end;
    const u_char *src = pos;
    uint8_t out[4] = {0, 0, 0, 0};
    u_char *dst = out;
    uint32_t code = 0xFFFD;
    // res starts with the bit the check below treats as unreadable, so a position at seg_end
    // yields U+FFFD.
    int32_t res = 0x10;
    if (pos < end) {
        res = CM_UTF8_to_UCS4_LE(&a->conv, 3, &src, end, &dst, out + 4);
        // The code is taken only when all four output bytes were written.
        if (dst == out + 4) std::memcpy(&code, out, 4);
    }
    int32_t n = static_cast<int32_t>(src - pos);
    // An unreadable character is one byte, U+FFFD, substituted or not.
    if (n <= 0 || dst != out + 4 || (res & 0x10)) {
        n = 1;
        code = 0xFFFD;
    }
    *length = n;
    return compare_char(a, code, elements, elements_end, flags);
}

extern "C" int32_t adu_pat_cmpCE_natch(PatternDataArea *a, const uint8_t *pos, int32_t *length,
                                       const uint16_t **elements, const uint16_t *elements_end,
                                       uint32_t flags)
{
    // With no map or no decoder, the character is read as UTF-8 instead.
    const auto *map = static_cast<const CM_MAP_HEAD *>(a->conv.cv_map);
    if (map == nullptr || map->cm_decoder == nullptr)
        return adu_pat_cmpCE_utf8ch(a, pos, length, elements, elements_end, flags);
    int32_t n = 0;
    const uint16_t code =
        map->cm_decoder(reinterpret_cast<const CM_MAP *>(map), pos, a->search->seg_end, &n);
    *length = n > 0 ? n : 1;
    return compare_char(a, code, elements, elements_end, flags);
}
