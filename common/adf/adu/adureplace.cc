// replace() of character, byte and national strings, and the UTF-8 case
// translation.  replace writes its result itself and applies the session's
// truncation option piece by piece: the piece of s before a match, the
// replacement, and the rest of s.

#include <cstdint>
#include <cstring>

#include "adf.h"
#include "adustr.h"
#include "adustrfn.h"
#include "aduucore.h"
#include "cm.h"
#include "me.h"

namespace {

// Implements replace(s, old, new) for character, byte and national strings, plus a UTF-8 case
// mapping. The three extern entries each pick a Kind and call replace. replace checks the operand
// and result types and sizes the writable area of the result. It then scans s for old and feeds
// Out::put, in order, the gap before each match, the replacement and the final tail. Out counts
// the bytes written and sends any piece that overflows to the truncation handler. Afterwards
// replace stores a 2-byte count or pads the unused area, and ad0_utf8_casetranslate maps case by
// converting UTF-8 to national text and back.
constexpr char kUnit[] = "common/adf/adu/adureplace";

using uchar = unsigned char;

// Reports code for this unit at the given line, with no extra parameters, and returns the status
// aduErrorFcn gives back.
int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

enum Kind { kChar, kRaw, kUni };

// kChar accepts CHAR, VARCHAR, C and TEXT, kRaw accepts BYTE and VBYTE, and kUni accepts NCHAR and
// NVARCHAR.
bool of_kind(Kind k, int32_t t)
{
    switch (k) {
        case kChar:
            return t == ADU_DT_CHAR || t == ADU_DT_VARCHAR || t == ADU_DT_C || t == ADU_DT_TEXT;
        case kRaw: return t == ADU_DT_BYTE || t == ADU_DT_VBYTE;
        default: return t == ADU_DT_NCHAR || t == ADU_DT_NVARCHAR;
    }
}

// Output cursor over the writable area of the result. p is its start, room its size in bytes and w
// the bytes written so far; w never exceeds room. full becomes true once a piece has been cut and
// stays true.
struct Out {
    AdfControlBlock *cb;
    Kind kind;
    int32_t rules;  // character rules of a cut (kChar)
    uchar *p;
    int64_t room;
    int64_t w = 0;
    bool full = false;
    bool apart = false;  // the output shares no byte with the operands
    // Writes a piece; site is the truncation row it answers to.
    int32_t put(const uchar *piece, int64_t n, int32_t site)
    {
        // A piece that fits is copied whole. A zero-length piece always takes this branch, even
        // when the area is already full.
        if (n <= room - w) {
            // memcpy is used only when s and new were shown not to overlap the area; otherwise
            // memmove handles operands that lie inside the result buffer.
            if (apart)
                std::memcpy(p + w, piece, static_cast<size_t>(n));
            else
                std::memmove(p + w, piece, static_cast<size_t>(n));
            w += n;
            return STATUS_OK;
        }
        return cut(piece, n, site);
    }
    // A piece that does not fit whole.
    int32_t cut(const uchar *piece, int64_t n, int32_t site)
    {
        // rest is the space left. The dropped tail (n - rest bytes) and the whole piece go to
        // adu_trunc_apply under this site, and a nonzero status from it is returned before
        // anything is written.
        const int64_t rest = room - w;
        if (int32_t st = adu_trunc_apply(cb, site, piece + rest, static_cast<int32_t>(n - rest),
                                         piece, static_cast<int32_t>(n), nullptr))
            return st;
        int64_t part = rest;
        if (kind == kUni) {
            // National text keeps whole 2-byte units: with rest 5, only 4 bytes are copied.
            part &= ~int64_t{1};
        } else if (kind == kChar && rules != ADU_RULES_SINGLE) {
            // Whole characters only.
            int64_t i = 0;
            // Example with UTF-8 rules, rest 3 and two 2-byte characters: i goes from 0 to 2, then
            // 2+2 exceeds 3, so part is 2 and one byte stays unused.
            while (i < rest) {
                const int32_t c = adu_charlen(rules, piece + i);
                if (i + c > rest) break;
                i += c;
            }
            part = i;
        }
        if (part > 0) std::memmove(p + w, piece, static_cast<size_t>(part));
        w += part;
        // When the session ignores truncation, replace stops scanning once this is set. Under
        // other options the scan goes on, and each later non-empty piece is cut again with no room
        // left.
        full = true;
        return STATUS_OK;
    }
};

int32_t replace(AdfControlBlock *cb, Kind kind, DataValue *s, DataValue *old_part,
                DataValue *new_part, DataValue *result)
{
    // All three operands must belong to the chosen family; old and new are checked even when an
    // empty old returns early below.
    if (!of_kind(kind, s->db_datatype) || !of_kind(kind, old_part->db_datatype) ||
        !of_kind(kind, new_part->db_datatype))
        return fail(cb, E_ADF20B0_REPLACE_TYPE, __LINE__);
    int32_t sn = 0, on = 0, nn = 0;
    char *sa, *oa, *na;
    if (int32_t st = adu_lenaddr(cb, s, &sn, &sa)) return st;
    if (int32_t st = adu_lenaddr(cb, old_part, &on, &oa)) return st;
    if (int32_t st = adu_lenaddr(cb, new_part, &nn, &na)) return st;
    if (kind == kUni) {
        // National lengths in bytes, whole code units.
        sn &= ~1;
        // A 7-byte operand is treated as 6 bytes, dropping the odd trailing byte.
        on &= ~1;
        nn &= ~1;
    }
    // An empty old leaves s unchanged: adu_movestring copies it into result, receiving the type of
    // s for kUni and 0 otherwise. The result-type checks below are not reached.
    if (on == 0) return adu_movestring(cb, sa, sn, kind == kUni ? s->db_datatype : 0, result);

    const int32_t rt = adf_base_type(result->db_datatype);
    bool counted;
    int32_t piece_site, new_site;
    uchar filler[2] = {0x20, 0x00};
    switch (kind) {
        case kChar:
            if (!of_kind(kChar, rt) && rt != ADU_DT_LONGTEXT)
                return fail(cb, E_ADF20B0_REPLACE_TYPE, __LINE__);
            // Counted result types carry a 2-byte length prefix. Fixed-width CHAR and C results
            // have no prefix and are padded instead.
            counted = rt != ADU_DT_CHAR && rt != ADU_DT_C;
            piece_site = new_site = ADU_TRUNC_REPLACE;
            break;
        case kRaw:
            if (!of_kind(kRaw, rt)) return fail(cb, E_ADF20B0_REPLACE_TYPE, __LINE__);
            counted = rt == ADU_DT_VBYTE;
            piece_site = ADU_TRUNC_REPLACE_RAW_PIECE;
            new_site = ADU_TRUNC_REPLACE_RAW_NEW;
            filler[0] = 0x00;
            break;
        default:
            if (!of_kind(kUni, rt)) return fail(cb, E_ADF20B0_REPLACE_TYPE, __LINE__);
            counted = rt == ADU_DT_NVARCHAR;
            piece_site = new_site = ADU_TRUNC_REPLACE_UNI;
            break;
    }
    if (result->db_data == nullptr) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    // Writable bytes are db_length, less one when the datatype is negative, less 2 for a counted
    // type. Example: length 12 with a negative counted type gives 12 - 1 - 2 = 9. The value is
    // clamped at 0 and made even for national text.
    int64_t room = result->db_length - (result->db_datatype < 0 ? 1 : 0) - (counted ? 2 : 0);
    if (room < 0) room = 0;
    if (kind == kUni) room &= ~int64_t{1};

    int32_t rules = ADU_RULES_SINGLE;
    // UTF-8 data uses UTF-8 character rules whatever the installation; other data uses the
    // installation's rules.
    if (kind == kChar) rules = adu_is_utf8_data(s) ? ADU_RULES_UTF8 : adu_install_rules();
    const uchar *sp = reinterpret_cast<const uchar *>(sa);
    const uchar *op = reinterpret_cast<const uchar *>(oa);
    const uchar *np = reinterpret_cast<const uchar *>(na);
    const uchar *end = sp + sn;
    Out out{cb, kind, rules, static_cast<uchar *>(result->db_data) + (counted ? 2 : 0), room};
    // Under the ignore option both scans stop once a piece has been cut, since nothing more will
    // be written.
    const bool ignore = cb->string_truncation == ADF_TRUNC_IGNORE;
    {
        const auto at = [](const void *a) { return reinterpret_cast<uintptr_t>(a); };
        // True when the range [a, a+n) ends at or before the output area or starts at or after its
        // end.
        const auto clear = [&](const uchar *a, int64_t n) {
            return at(a) + static_cast<uintptr_t>(n) <= at(out.p) ||
                   at(a) >= at(out.p) + static_cast<uintptr_t>(room);
        };
        // old is only read, so only s and new are tested for overlap with the area.
        out.apart = clear(sp, sn) && clear(reinterpret_cast<const uchar *>(na), nn);
    }

    const uchar *piece = sp, *c = sp;
    // With one byte per character any offset can start a match, so memchr can skip ahead. With
    // multibyte rules or national text a match may start only on a character boundary.
    if (kind == kRaw || (kind == kChar && rules == ADU_RULES_SINGLE)) {
        // One byte to a character: find old's first byte, then the rest.
        const uchar *last = end - on;  // the last start that leaves room for old
        // If old is longer than s, last lies before sp and the loop does not run. Example: s
        // "abcabc", old "bc", new "X" hits at offsets 1 and 4 and writes "a", "X", "a", "X". c
        // then reaches 6, the tail is empty and w ends at 4.
        while (c <= last && !(ignore && out.full)) {
            const void *hit = std::memchr(c, *op, static_cast<size_t>(last - c) + 1);
            if (hit == nullptr) break;
            c = static_cast<const uchar *>(hit);
            // For a one-byte old this compares zero bytes, so every memchr hit is a match.
            if (std::memcmp(c + 1, op + 1, static_cast<size_t>(on) - 1) != 0) {
                ++c;
                continue;
            }
            // The gap before the match is written first, then the replacement. If the gap was cut
            // under the ignore option, the replacement is skipped.
            if (int32_t st = out.put(piece, c - piece, piece_site)) return st;
            if (ignore && out.full) break;
            if (int32_t st = out.put(np, nn, new_site)) return st;
            c += on;
            piece = c;
        }
    } else {
        while (c < end && !(ignore && out.full)) {
            if (end - c >= on && *c == *op && std::memcmp(c, op, static_cast<size_t>(on)) == 0) {
                if (int32_t st = out.put(piece, c - piece, piece_site)) return st;
                if (ignore && out.full) break;
                if (int32_t st = out.put(np, nn, new_site)) return st;
                c += on;
                piece = c;
                continue;
            }
            // Advances one character: 2 bytes for national text, otherwise whatever adu_charlen
            // reports. A step that would pass end lands exactly on end.
            const int32_t step = kind == kUni ? 2 : adu_charlen(rules, c);
            c = end - c > step ? c + step : end;
        }
    }
    // Copies the unmatched tail of s unless output has already stopped.
    if (!(ignore && out.full))
        if (int32_t st = out.put(piece, end - piece, piece_site)) return st;

    uchar *data = static_cast<uchar *>(result->db_data);
    if (counted) {
        // The prefix counts 2-byte units (w / 2) for national results and bytes otherwise, stored
        // in native byte order.
        const uint16_t n = static_cast<uint16_t>(kind == kUni ? out.w / 2 : out.w);
        std::memcpy(data, &n, sizeof n);
    } else if (kind == kUni) {
        // Fixed-width national results are filled from w up to room in 2-byte steps with the
        // filler pair.
        for (int64_t i = out.w; i + 2 <= room; i += 2) {
            out.p[i] = filler[0];
            out.p[i + 1] = filler[1];
        }
    } else {
        // Fixed-width character and byte results are filled from w up to room with filler[0].
        std::memset(out.p + out.w, filler[0], static_cast<size_t>(room - out.w));
    }
    return STATUS_OK;
}

}  // namespace

extern "C" {

int32_t adu_29replace(AdfControlBlock *cb, DataValue *s, DataValue *old_part, DataValue *new_part,
                      DataValue *result)
{
    return replace(cb, kChar, s, old_part, new_part, result);
}

int32_t adu_29replace_raw(AdfControlBlock *cb, DataValue *s, DataValue *old_part,
                          DataValue *new_part, DataValue *result)
{
    return replace(cb, kRaw, s, old_part, new_part, result);
}

int32_t adu_29replace_uni(AdfControlBlock *cb, DataValue *s, DataValue *old_part,
                          DataValue *new_part, DataValue *result)
{
    return replace(cb, kUni, s, old_part, new_part, result);
}

// mode 1 maps to upper case, 2 to lower case and 3 to title case. Any other mode fails before
// source is read.
int32_t ad0_utf8_casetranslate(AdfControlBlock *cb, DataValue *source, DataValue *result,
                               int32_t mode)
{
    const int32_t t = source->db_datatype;
    if (t != ADU_DT_CHAR && t != ADU_DT_VARCHAR && t != ADU_DT_C && t != ADU_DT_TEXT)
        return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    if (mode < 1 || mode > 3) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    int32_t n = 0;
    char *addr;
    if (int32_t st = adu_lenaddr(cb, source, &n, &addr)) return st;
    // wide gets 2 bytes per source byte plus 2, and mapped gets three times that plus 2; both are
    // capped at 32002. Example: n = 100 gives a = 202 and b = 608, which fit on the stack. n =
    // 20000 hits both caps and needs 64004 heap bytes.
    int64_t a = 2 * static_cast<int64_t>(n) + 2;
    if (a > 32002) a = 32002;
    int64_t b = 3 * a + 2;
    if (b > 32002) b = 32002;

    alignas(2) uchar stack_a[2000];
    alignas(2) uchar stack_b[6000];
    uchar *pa = stack_a, *pb = stack_b;
    void *heap = nullptr;
    // b at most 6000 forces a to at most 1999, so stack_a is large enough whenever the heap is
    // skipped.
    if (b > 6000) {
        STATUS ms = OK;
        heap = QXMEreqmem(0, static_cast<size_t>(a + b), 0, &ms);
        if (heap == nullptr)
            return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, __LINE__, 2,
                               static_cast<int32_t>(sizeof ms), &ms);
        pa = static_cast<uchar *>(heap);
        // mapped starts at the next even offset after a, so its 2-byte units stay aligned.
        pb = pa + ((a + 1) & ~int64_t{1});
    }
    DataValue wide{}, mapped{};
    wide.db_datatype = mapped.db_datatype = ADU_DT_NVARCHAR;
    wide.db_length = static_cast<int32_t>(a);
    wide.db_data = pa;
    mapped.db_length = static_cast<int32_t>(b);
    mapped.db_data = pb;

    const int16_t saved = cb->normal_form;
    // normal_form is forced to 1 for the conversions and restored afterwards on success and
    // failure alike.
    cb->normal_form = 1;
    int32_t st = adu_nvchr_fromutf8(cb, source, &wide);
    if (st == STATUS_OK) {
        switch (mode) {
            case 1: st = adu_nvchr_toupper(cb, &wide, &mapped); break;
            case 2: st = adu_nvchr_tolower(cb, &wide, &mapped); break;
            default: st = adu_nvchr_totitle(cb, &wide, &mapped); break;
        }
    }
    if (st == STATUS_OK) st = adu_nvchr_toutf8(cb, &mapped, result);
    cb->normal_form = saved;
    // The heap block is released only after the result has been written or the error recorded.
    if (heap != nullptr) MEfree(heap);
    return st;
}

}  // extern "C"
