// Ordering of character strings: the compare slots of c, char, varchar,
// text and longtext, the lexical comparison, and the one-character step.
// Three families of rules: text (blanks count, the longer string is
// greater), blank-padded (the shorter string is extended with blanks) and
// c (blanks ignored).  A byte collation of the session decides where one
// applies; national operands are compared as UTF-16.

#include <cstring>

#include "adf.h"
#include "aducol.h"
#include "adustr.h"
#include "aduquel.h"
#include "cm.h"
#include "me.h"
#include "st.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aducompare";

using uchar = unsigned char;

// Comparison modes passed to adugcmp, unicode_compare and the inline walk in adu_lexcomp. kText
// lets trailing blanks count, so the longer string is greater. kPadded compares as if the shorter
// string were extended with blanks. kCRules skips blanks and NUL bytes wherever they occur.
constexpr int32_t kText = 0, kPadded = 1, kCRules = 2;

// One-character blank that adu_varcharcmp uses in place of an exhausted operand; kBlank + 1 is its
// end, which leaves out the terminating NUL.
const uchar kBlank[] = " ";

bool is_national(const DataValue *v)
{
    const int16_t t = adf_base_type(v->db_datatype);
    return t == ADU_DT_NCHAR || t == ADU_DT_NVARCHAR;
}

// Compares the first character of each range and returns a negative, zero or positive value. An
// empty range sorts before a non-empty one, and two empty ranges are equal. Under single-byte
// rules only the first bytes matter. Otherwise adu_charlen gives each character's length, and when
// both characters fit, their bytes are compared. A character cut off by its range end is compared
// by its first byte only. If the first bytes are equal, a cut-off a against a whole b gives -1, a
// whole a against a cut-off b gives 1, and two cut-off characters give 0.
int32_t step(int32_t rules, const uchar *a, const uchar *ae, const uchar *b, const uchar *be)
{
    if (a >= ae) return b < be ? -1 : 0;
    if (b >= be) return 1;
    if (rules == ADU_RULES_SINGLE) return static_cast<int32_t>(a[0]) - static_cast<int32_t>(b[0]);
    const int32_t la = adu_charlen(rules, a), lb = adu_charlen(rules, b);
    // A character fits when its byte length is no more than the bytes left before the range end.
    const bool a_in = la <= ae - a, b_in = lb <= be - b;
    if (a_in && b_in) {
        // Lengths follow from the first byte: different lengths differ there.
        const int32_t n = la < lb ? la : lb;
        for (int32_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[i]);
        return 0;
    }
    if (!a_in) {
        if (a[0] != b[0]) return static_cast<int32_t>(a[0]) - static_cast<int32_t>(b[0]);
        return b_in ? -1 : 0;
    }
    if (a[0] != b[0]) return static_cast<int32_t>(a[0]) - static_cast<int32_t>(b[0]);
    return 1;
}

// The character step a walk uses: the UTF-8 twin for UTF-8 data walked
// in another installation, the installation's step in a multi-byte
// installation, else byte differences.
int32_t walk_step(int32_t rules, const uchar *a, const uchar *ae, const uchar *b, const uchar *be)
{
    if (rules == ADU_RULES_UTF8 && !CM_isUTF8) return cmicmpcaselen_UTF8(a, ae, b, be);
    if (CM_isDBL) return cmicmpcaselen(a, ae, b, be);
    return step(ADU_RULES_SINGLE, a, ae, b, be);
}

// Moves past one character. A character whose length reaches or passes end moves p to end, so the
// walks stop instead of stepping beyond the data. For example, with 2 bytes left and a 3-byte
// character, the result is end.
const uchar *advance(int32_t rules, const uchar *p, const uchar *end)
{
    const int32_t len = adu_charlen(rules, p);
    return len < end - p ? p + len : end;
}

// Both values are UTF-8 data in an installation that is not UTF-8.
bool utf8_pair(const DataValue *a, const DataValue *b)
{
    return !CM_isUTF8 && adu_collation_utf8(a->db_collation) && adu_collation_utf8(b->db_collation);
}

// Returns the session's byte collation only when the installation is not UTF-8, a collation is
// set, and neither operand has a UTF-8 collation. A nullptr result sends the caller to its own
// character walk.
const ByteCollationTable *collation_for(const AdfControlBlock *cb, const DataValue *a,
                                        const DataValue *b)
{
    if (CM_isUTF8 || cb->byte_collation == nullptr) return nullptr;
    if (adu_collation_utf8(a->db_collation) || adu_collation_utf8(b->db_collation)) return nullptr;
    return cb->byte_collation;
}

// Half-open byte range [p, end); the walks consume it by moving p forward.
struct Span {
    const uchar *p;
    const uchar *end;
};

// Fills s from the length and address that adu_lenaddr reports for v. On failure it returns that
// status and leaves s unchanged.
int32_t span_of(AdfControlBlock *cb, const DataValue *v, Span *s)
{
    int32_t length = 0;
    char *address = nullptr;
    const int32_t status = adu_lenaddr(cb, v, &length, &address);
    if (status != STATUS_OK) return status;
    s->p = reinterpret_cast<const uchar *>(address);
    s->end = s->p + length;
    return STATUS_OK;
}

// A character operand met by a national one is converted to nvarchar
// first, so that both sides are UTF-16.
class NationalCopy {
public:
    // Frees memory only when make needed more room than local_.
    ~NationalCopy()
    {
        if (heap_ != nullptr) MEfree(heap_);
    }
    // Coerces source to nvarchar, either in local_ or, when 2 + 2 * db_length bytes exceed it, in
    // requested memory. It then points units at the UTF-16 code units that follow the 2-byte
    // count. For example, db_length 3000 gives size 6002, which uses the heap. A negative length
    // is treated as 0, which gives size 2.
    int32_t make(AdfControlBlock *cb, DataValue *source, Span *units)
    {
        const int32_t bytes = source->db_length;
        // One code unit per source byte at most.
        const size_t size = 2 + 2 * static_cast<size_t>(bytes > 0 ? bytes : 0);
        uchar *area = local_;
        if (size > sizeof local_) {
            STATUS st = OK;
            heap_ = static_cast<uchar *>(QXMEreqmem(0, size, 1, &st));
            if (heap_ == nullptr)
                return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, kUnit, __LINE__, 2, 0,
                                   "national comparison memory");
            area = heap_;
        }
        DataValue dv{};
        dv.db_data = area;
        dv.db_length = static_cast<int32_t>(size);
        dv.db_datatype = ADU_DT_NVARCHAR;
        dv.db_collation = source->db_collation;
        const int32_t status = adu_nvchr_coerce(cb, source, &dv);
        if (status != STATUS_OK) return status;
        uint16_t count;
        // The coerced value starts with a 16-bit unit count; memcpy reads it without assuming
        // alignment.
        std::memcpy(&count, area, 2);
        const size_t room = (size - 2) / 2;
        units->p = area + 2;
        // The count is capped at the units the area can hold, so the span never runs past the
        // buffer; each unit takes 2 bytes.
        units->end = units->p + 2 * (count < room ? count : room);
        return STATUS_OK;
    }

private:
    // Sources of up to 2047 bytes fit here without a heap request, because 2 + 2 * 2047 = 4096.
    uchar local_[4096];
    uchar *heap_ = nullptr;
};

// Both operands as UTF-16 spans; a character one is converted.
int32_t national_spans(AdfControlBlock *cb, DataValue *first, DataValue *second, Span *a, Span *b,
                       NationalCopy *ca, NationalCopy *cb2)
{
    // The caller owns the copies, so a converted span stays valid until the caller's comparison
    // has finished.
    int32_t status = is_national(first) ? span_of(cb, first, a) : ca->make(cb, first, a);
    if (status != STATUS_OK) return status;
    return is_national(second) ? span_of(cb, second, b) : cb2->make(cb, second, b);
}

// Brings both operands to UTF-16, then lets aduucmp compare them in the given mode. The copies
// live in this frame, so their buffers outlive the aduucmp call. Only the first operand's
// collation is passed, and -1 is passed as 1.
int32_t unicode_compare(AdfControlBlock *cb, int32_t mode, DataValue *first, DataValue *second,
                        int32_t *result)
{
    Span a{}, b{};
    NationalCopy ca, cb2;
    int32_t status = national_spans(cb, first, second, &a, &b, &ca, &cb2);
    if (status != STATUS_OK) return status;
    const int16_t coll = first->db_collation == -1 ? int16_t{1} : first->db_collation;
    int32_t r = 0;
    status =
        aduucmp(cb, mode, reinterpret_cast<const uint16_t *>(a.p),
                reinterpret_cast<const uint16_t *>(a.end), reinterpret_cast<const uint16_t *>(b.p),
                reinterpret_cast<const uint16_t *>(b.end), &r, coll);
    // result is written only when aduucmp succeeds.
    if (status == STATUS_OK) *result = r;
    return status;
}

// Reports whether p starts a character that the c rules ignore. That is a single blank or NUL byte
// (len 1) or, as adu_dblblank decides, a two-byte blank (len 2).
bool c_skipped(const uchar *p, const uchar *end, bool utf8_walk, int32_t *len)
{
    if (*p == 0x20 || *p == 0x00) {
        *len = 1;
        return true;
    }
    if (adu_dblblank(p, end, utf8_walk)) {
        *len = 2;
        return true;
    }
    return false;
}

}  // namespace

// The exported one-character step under the installation's rules; walk_step reaches it in a
// multi-byte installation.
extern "C" int32_t cmicmpcaselen(const uchar *first, const uchar *first_end, const uchar *second,
                                 const uchar *second_end)
{
    return step(adu_install_rules(), first, first_end, second, second_end);
}

// The same step fixed to UTF-8 rules, used for UTF-8 data in an installation that is not UTF-8.
extern "C" int32_t cmicmpcaselen_UTF8(const uchar *first, const uchar *first_end,
                                      const uchar *second, const uchar *second_end)
{
    return step(ADU_RULES_UTF8, first, first_end, second, second_end);
}

// Applies the c rules to db_data and db_length directly, without adu_lenaddr. It uses adugcmp with
// kCRules when a byte collation applies, otherwise the function in the ST_SLOT_CCOMPARE slot of
// ST_fvp. It returns STATUS_OK on both paths.
extern "C" int32_t adu_ccmp(AdfControlBlock *cb, DataValue *first, DataValue *second,
                            int32_t *result)
{
    const uchar *a = static_cast<const uchar *>(first->db_data);
    const uchar *b = static_cast<const uchar *>(second->db_data);
    if (const ByteCollationTable *t = collation_for(cb, first, second)) {
        *result = adugcmp(t, kCRules, a, a + first->db_length, b, b + second->db_length);
        return STATUS_OK;
    }
    const auto compare = reinterpret_cast<ST_CCOMPARE_FUNC>(ST_fvp[ST_SLOT_CCOMPARE]);
    *result = compare(reinterpret_cast<const char *>(a), first->db_length,
                      reinterpret_cast<const char *>(b), second->db_length);
    return STATUS_OK;
}

// Applies the text rules by walking character by character; the step value of the first unequal
// pair is the result. If one string runs out, the result is the difference of byte lengths na -
// nb. So "ab" against "ab " gives -1, because the trailing blank counts.
extern "C" int32_t adu_textcmp(AdfControlBlock *cb, DataValue *first, DataValue *second,
                               int32_t *result)
{
    Span a{}, b{};
    int32_t status = span_of(cb, first, &a);
    if (status == STATUS_OK) status = span_of(cb, second, &b);
    if (status != STATUS_OK) return status;
    int32_t rules = adu_install_rules();
    // In a UTF-8 installation neither the UTF-8 rules nor the byte collation is used here; the
    // installation's rules walk the data.
    if (!CM_isUTF8) {
        if (utf8_pair(first, second)) {
            rules = ADU_RULES_UTF8;
        } else if (const ByteCollationTable *t = collation_for(cb, first, second)) {
            *result = adugcmp(t, kText, a.p, a.end, b.p, b.end);
            return STATUS_OK;
        }
    }
    // Byte lengths are taken before the loop moves a.p and b.p.
    const int32_t na = static_cast<int32_t>(a.end - a.p), nb = static_cast<int32_t>(b.end - b.p);
    while (a.p < a.end && b.p < b.end) {
        const int32_t r = walk_step(rules, a.p, a.end, b.p, b.end);
        if (r != 0) {
            *result = r;
            return STATUS_OK;
        }
        a.p = advance(rules, a.p, a.end);
        b.p = advance(rules, b.p, b.end);
    }
    *result = na - nb;
    return STATUS_OK;
}

// Applies the blank-padded rules. A national operand sends both operands to unicode_compare.
// Otherwise the byte collation is tried first, then a character walk on a multi-byte server, and
// last a byte comparison.
extern "C" int32_t adu_varcharcmp(AdfControlBlock *cb, DataValue *first, DataValue *second,
                                  int32_t *result)
{
    if (is_national(first) || is_national(second))
        return unicode_compare(cb, kPadded, first, second, result);
    Span a{}, b{};
    int32_t status = span_of(cb, first, &a);
    if (status == STATUS_OK) status = span_of(cb, second, &b);
    if (status != STATUS_OK) return status;

    if (const ByteCollationTable *t = collation_for(cb, first, second)) {
        *result = adugcmp(t, kPadded, a.p, a.end, b.p, b.end);
        return STATUS_OK;
    }
    const ServerControlBlock *scb = Adf_globs;
    // The character walk runs only when the server flags mark a multi-byte server; with no server
    // block the byte path is used.
    if (scb != nullptr && (scb->server_flags & ADF_SRV_MULTIBYTE)) {
        const int32_t rules = utf8_pair(first, second) ? ADU_RULES_UTF8 : adu_install_rules();
        for (;;) {
            // An exhausted string, or one whose next character runs past
            // its end, goes on as blanks.
            const bool a_blank = a.p >= a.end || adu_charlen(rules, a.p) > a.end - a.p;
            const bool b_blank = b.p >= b.end || adu_charlen(rules, b.p) > b.end - b.p;
            // Both sides exhausted means equal, so "ab" and "ab  " compare as 0.
            if (a_blank && b_blank) {
                *result = 0;
                return STATUS_OK;
            }
            const uchar *ca = a_blank ? kBlank : a.p, *cae = a_blank ? kBlank + 1 : a.end;
            const uchar *cbp = b_blank ? kBlank : b.p, *cbe = b_blank ? kBlank + 1 : b.end;
            const int32_t r = walk_step(rules, ca, cae, cbp, cbe);
            if (r != 0) {
                *result = r;
                return STATUS_OK;
            }
            // A side that has gone blank jumps to its end, so it stays blank on every later round.
            if (a_blank)
                a.p = a.end;
            else
                a.p += adu_charlen(rules, a.p);
            if (b_blank)
                b.p = b.end;
            else
                b.p += adu_charlen(rules, b.p);
        }
    }
    // On the byte path, memcmp covers the common prefix. If the prefixes are equal and the lengths
    // differ, the tail of the longer string decides.
    const size_t na = static_cast<size_t>(a.end - a.p), nb = static_cast<size_t>(b.end - b.p);
    const size_t common = na < nb ? na : nb;
    const int r = common > 0 ? std::memcmp(a.p, b.p, common) : 0;
    if (r != 0 || na == nb) {
        *result = r;
        return STATUS_OK;
    }
    const uchar *p = (na > nb ? a.p : b.p) + common;
    const uchar *end = na > nb ? a.end : b.end;
    const int32_t longer_first = na > nb ? 1 : -1;
    while (p < end && *p == 0x20) ++p;
    if (p == end)
        *result = 0;
    else
        *result = *p < 0x20 ? -longer_first : longer_first;
    return STATUS_OK;
}

extern "C" int32_t adu_lvarcharcmp(AdfControlBlock *cb, DataValue *first, DataValue *second,
                                   int32_t *result)
{
    // Long varchar values are compared entirely by adu_longcmp.
    return adu_longcmp(cb, first, second, result);
}

extern "C" int32_t adu_lexcomp(AdfControlBlock *cb, int32_t pattern, DataValue *first,
                               DataValue *second, int32_t *result)
{
    // Plain character operands in a UTF-8 installation, or UTF-8 data on both sides, go to
    // adu_nvchr_utf8comp, unless either collation is 7 or 8.
    const int16_t ta = adf_base_type(first->db_datatype), tb = adf_base_type(second->db_datatype);
    auto plain_char = [](int16_t t) {
        return t == ADU_DT_CHAR || t == ADU_DT_VARCHAR || t == ADU_DT_C || t == ADU_DT_TEXT;
    };
    const uint16_t ca = static_cast<uint16_t>(first->db_collation);
    const uint16_t cb_ = static_cast<uint16_t>(second->db_collation);
    const bool both_utf8 = adu_is_utf8_data(first) && adu_is_utf8_data(second);
    if ((CM_isUTF8 || both_utf8) && ca != 7 && ca != 8 && cb_ != 7 && cb_ != 8 && plain_char(ta) &&
        plain_char(tb))
        return adu_nvchr_utf8comp(cb, pattern, first, second, result);

    // c on either side chooses kCRules. Otherwise a char, varchar, nchar or nvarchar operand
    // chooses kPadded, and only text against text keeps kText. For example, text against char
    // gives kPadded.
    int32_t mode = kText;
    if (ta == ADU_DT_C || tb == ADU_DT_C) {
        mode = kCRules;
    } else {
        auto padded = [](int16_t t) {
            return t == ADU_DT_CHAR || t == ADU_DT_VARCHAR || t == ADU_DT_NCHAR ||
                   t == ADU_DT_NVARCHAR;
        };
        if (padded(ta) || padded(tb)) mode = kPadded;
    }
    if (is_national(first) || is_national(second))
        return unicode_compare(cb, mode, first, second, result);

    Span a{}, b{};
    int32_t status = span_of(cb, first, &a);
    if (status == STATUS_OK) status = span_of(cb, second, &b);
    if (status != STATUS_OK) return status;
    const int32_t padded_flag = mode == kPadded, c_flag = mode == kCRules;

    if (const ByteCollationTable *t = collation_for(cb, first, second)) {
        // When pattern is set, collation cursors go to adu_qpm_clexcomp, whose status is returned.
        // Otherwise adugcmp gives the result in the chosen mode.
        if (pattern) {
            ByteCollationCursor x, y;
            adu_bcc_start(&x, t, a.p, a.end);
            adu_bcc_start(&y, t, b.p, b.end);
            return adu_qpm_clexcomp(cb, &x, a.end, &y, b.end, padded_flag, c_flag, result);
        } else {
            *result = adugcmp(t, mode, a.p, a.end, b.p, b.end);
        }
        return STATUS_OK;
    }
    const bool twin = utf8_pair(first, second);
    // A pattern comparison without a collation goes to adu_qpm_lexcomp, told whether the UTF-8
    // rules apply.
    if (pattern) {
        return adu_qpm_lexcomp(cb, twin ? 1 : 0, a.p, a.end, b.p, b.end, padded_flag, c_flag,
                               result);
    }

    // Inline comparison.
    const int32_t rules = twin ? ADU_RULES_UTF8 : adu_install_rules();
    const bool utf8_walk = rules == ADU_RULES_UTF8;
    // Under the c rules each round first skips the ignored characters on both sides, so "a b" and
    // "ab" walk as equal.
    for (;;) {
        if (mode == kCRules) {
            int32_t len;
            while (a.p < a.end && c_skipped(a.p, a.end, utf8_walk, &len)) a.p += len;
            while (b.p < b.end && c_skipped(b.p, b.end, utf8_walk, &len)) b.p += len;
        }
        if (a.p >= a.end || b.p >= b.end) break;
        const int32_t r = walk_step(rules, a.p, a.end, b.p, b.end);
        if (r != 0) {
            *result = r;
            return STATUS_OK;
        }
        a.p = advance(rules, a.p, a.end);
        b.p = advance(rules, b.p, b.end);
    }
    if (a.p >= a.end && b.p >= b.end) {
        *result = 0;
        return STATUS_OK;
    }
    // Only one side has bytes left, and sign says which side that is.
    const bool first_left = a.p < a.end;
    Span rest = first_left ? a : b;
    const int32_t sign = first_left ? 1 : -1;
    // In padded and c modes, the tail's blanks are skipped; in c mode, its NUL bytes are skipped
    // too. The first remaining byte decides. In padded mode, a byte below 0x20 makes the longer
    // string smaller. In text and c modes, any remaining byte makes the longer string greater, so
    // with text rules "ab " is greater than "ab".
    while (rest.p < rest.end) {
        if (mode != kText) {
            if (*rest.p == 0x20) {
                ++rest.p;
                continue;
            }
            if (adu_dblblank(rest.p, rest.end, utf8_walk)) {
                rest.p += 2;
                continue;
            }
            if (mode == kCRules && *rest.p == 0x00) {
                ++rest.p;
                continue;
            }
        }
        if (mode == kPadded) {
            *result = *rest.p < 0x20 ? -sign : sign;
        } else {
            *result = sign;
        }
        return STATUS_OK;
    }
    *result = 0;
    return STATUS_OK;
}
