// The character LIKE entry (which matcher runs), the is decimal test of a
// value of any type, and collation_weight of character values.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "aducol.h"
#include "adunum.h"
#include "adunvchr.h"
#include "adustr.h"
#include "aduucol.h"
#include "aduucore.h"
#include "cm.h"
#include "cv.h"
#include "me.h"

namespace {

// Unit name given with the errors reported from this file.
constexpr char kUnit[] = "common/adf/adu/adulike";
// At most this many bytes of a value are tested. text is one byte larger to hold the terminating
// NUL.
constexpr int kProbe = 63;
// Magnitude bound applied to floating values and to text written with an exponent.
constexpr double kDecimalLimit = 1e39;

// Copies bytes so values stored at any alignment can be read.
template <typename T> T load(const void *p)
{
    T x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

bool utf8_data(const DataValue *v) { return adu_collation_utf8(v->db_collation) != 0; }

// Type codes that adu_isdecimal reads as a two-byte length followed by that many bytes of text.
bool counted_text(int16_t t)
{
    switch (t) {
        case 21:
        case 37:
        case 40:
        case 41:
        case 42:
        case 47:
        case 51:
        case 52: return true;
        default: return false;
    }
}

// Blank or double-byte blank at p: the bytes it takes, else 0.
int32_t blank_at(const unsigned char *p, const unsigned char *end, bool utf8)
{
    if (p < end && *p == ' ') return 1;
    // A double-byte blank is looked for only under a double-byte install or UTF-8 data, and counts
    // as 2 bytes.
    if ((CM_isDBL || utf8) && adu_dblblank(p, end, utf8 ? 1 : 0)) return 2;
    return 0;
}

// Byte length of a digit at p under the rules, else 0.
int32_t digit_at(const unsigned char *p, const unsigned char *end, int32_t rules)
{
    if (p >= end) return 0;
    int32_t len = adu_charlen(rules, p);
    // The length is clamped so a character cut off by the end is tested only on the bytes present.
    if (len > end - p) len = static_cast<int32_t>(end - p);
    const uint16_t attr = rules == ADU_RULES_UTF8 ? cmu_getutf8property(p, len) : CMattr(p);
    return (attr & CM_A_DIGIT) != 0 ? len : 0;
}

// Is decimal of the NUL-terminated text of n bytes.
bool decimal_text(const AdfControlBlock *cb, const char *text, int32_t rules)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + std::strlen(text);
    const bool utf8 = rules == ADU_RULES_UTF8;
    // Leading blanks and one sign, with blanks after it, are skipped. Leading zeros are then
    // dropped and do not count toward the precision.
    for (int32_t b; (b = blank_at(p, end, utf8)) != 0;) p += b;
    if (p < end && (*p == '+' || *p == '-')) {
        ++p;
        for (int32_t b; (b = blank_at(p, end, utf8)) != 0;) p += b;
    }
    while (p < end && *p == '0') ++p;
    const char dec = cb->decimal_given ? cb->decimal_char[0] : '.';
    // Any 'e' or 'E' sends the whole text to CVaf. It passes only if the conversion succeeds and
    // the value's magnitude stays under the limit.
    for (const unsigned char *q = p; q < end; ++q) {
        if (*q == 'e' || *q == 'E') {
            double x = 0;
            return CVaf(text, dec, &x) == OK && std::fabs(x) < kDecimalLimit;
        }
    }
    int32_t read = 0;
    bool point = false;
    for (int32_t d; (d = digit_at(p, end, rules)) != 0;) {
        p += d;
        read += d;
    }
    if (p < end && *p == static_cast<unsigned char>(dec)) {
        point = true;
        ++p;
        ++read;
        for (int32_t d; (d = digit_at(p, end, rules)) != 0;) {
            p += d;
            read += d;
        }
    }
    // read counts digit bytes plus one for the point. For example, "  -007.50 " becomes "7.50 ",
    // giving read = 4, which passes with a precision of at least 3. Text with no digits, such as
    // blanks only, gives read = 0.
    if (read > cb->max_decimal_precision + (point ? 1 : 0)) return false;
    for (int32_t b; (b = blank_at(p, end, utf8)) != 0;) p += b;
    return p == end;
}

}  // namespace

extern "C" int32_t adu_like(AdfControlBlock *cb, DataValue *string, DataValue *pattern,
                            const char *escape, int32_t *matched)
{
    const bool utf8_both = utf8_data(string) && utf8_data(pattern);
    // A UTF-8 install, or UTF-8 collation on both values, goes to the Unicode matcher.
    if (CM_isUTF8 || utf8_both) return adu_nvchr_utf8like(cb, string, pattern, escape, matched);
    int32_t slen = 0, plen = 0;
    char *saddr = nullptr, *paddr = nullptr;
    int32_t s = adu_lenaddr(cb, string, &slen, &saddr);
    if (s == STATUS_OK) s = adu_lenaddr(cb, pattern, &plen, &paddr);
    if (s != STATUS_OK) return s;
    const int32_t c_flag = adf_base_type(string->db_datatype) == ADU_DT_C ||
                                   adf_base_type(pattern->db_datatype) == ADU_DT_C
                               ? 1
                               : 0;
    const auto *pat = reinterpret_cast<const unsigned char *>(paddr);
    uint32_t answer = 0;
    // A byte collation is applied only when neither value is UTF-8. The string is copied with a
    // terminating NUL before cursors are started on it.
    if (cb->byte_collation != nullptr && !utf8_data(string) && !utf8_data(pattern)) {
        STATUS st = OK;
        auto *copy =
            static_cast<unsigned char *>(QXMEreqmem(0, static_cast<size_t>(slen) + 1, 1, &st));
        if (copy == nullptr) return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, __LINE__, 2, 4, &st);
        std::memcpy(copy, saddr, static_cast<size_t>(slen));
        copy[slen] = '\0';
        ByteCollationCursor sc, pc, ec;
        adu_bcc_start(&sc, cb->byte_collation, copy, nullptr);
        adu_bcc_start(&pc, cb->byte_collation, pat, nullptr);
        if (escape != nullptr)
            adu_bcc_start(&ec, cb->byte_collation, reinterpret_cast<const unsigned char *>(escape),
                          nullptr);
        s = ad0_llike(cb, &sc, copy + slen, &pc, pat + plen, escape != nullptr ? &ec : nullptr,
                      c_flag, &answer);
        MEfree(copy);
    } else {
        const auto *str = reinterpret_cast<const unsigned char *>(saddr);
        s = ad0_like(cb, str, str + slen, pat, pat + plen,
                     reinterpret_cast<const unsigned char *>(escape), c_flag, &answer);
    }
    *matched = static_cast<int32_t>(answer);
    return s;
}

extern "C" int32_t adu_isdecimal(AdfControlBlock *cb, DataValue *value, int32_t *answer)
{
    *answer = 0;
    const int16_t t = value->db_datatype;
    char text[kProbe + 1];
    int32_t n = 0;
    int32_t rules = adu_is_utf8_data(value) ? ADU_RULES_UTF8 : adu_install_rules();
    switch (t) {
        case 5:
        case 10:
        // These types pass without looking at the value.
        case 30: *answer = 1; return STATUS_OK;
        case 31: {
            // A 4-byte value is read as float, any other length as double.
            const double x =
                value->db_length == 4 ? load<float>(value->db_data) : load<double>(value->db_data);
            *answer = std::fabs(x) < kDecimalLimit ? 1 : 0;
            return STATUS_OK;
        }
        case 20:
        case 32:
            // Fixed-length text is judged on its first 63 bytes at most.
            n = value->db_length < kProbe ? value->db_length : kProbe;
            if (n < 0) n = 0;
            std::memcpy(text, value->db_data, static_cast<size_t>(n));
            break;
        case 26:
        case 27:
        case 54: {
            DataValue src = *value;
            if (src.db_datatype == 54) src.db_datatype = ADU_DT_NVARCHAR;
            DataValue c{};
            c.db_data = text;
            c.db_length = kProbe;
            c.db_datatype = ADU_DT_CHAR;
            // Truncation is ignored while the value is coerced into a 63-byte CHAR. The copy is
            // then tested under the install rules.
            AduTruncationScope quiet(cb, ADF_TRUNC_IGNORE);
            const int32_t s = adu_nvchr_coerce(cb, &src, &c);
            if (s != STATUS_OK) return s;
            n = kProbe;
            rules = adu_install_rules();
            break;
        }
        default: {
            // Types not listed here leave *answer at 0 and still return success.
            if (!counted_text(t)) return STATUS_OK;
            const auto *d = static_cast<const unsigned char *>(value->db_data);
            const int32_t room = value->db_length < 2 ? 0 : value->db_length - 2;
            // The stored length is clamped to the bytes after the prefix and to the probe size.
            n = value->db_length < 2 ? 0 : load<uint16_t>(d);
            if (n > room) n = room;
            if (n > kProbe) n = kProbe;
            std::memcpy(text, d + 2, static_cast<size_t>(n));
            break;
        }
    }
    // decimal_text uses strlen, so an embedded NUL ends the tested text early.
    text[n] = '\0';
    *answer = decimal_text(cb, text, rules) ? 1 : 0;
    return STATUS_OK;
}

extern "C" int32_t adu_collweight(AdfControlBlock *cb, DataValue *string, DataValue *result)
{
    if (result->db_length < 2 || result->db_data == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    int32_t len = 0;
    char *addr = nullptr;
    int32_t s = adu_lenaddr(cb, string, &len, &addr);
    if (s != STATUS_OK) return s;
    const auto collation = static_cast<uint16_t>(string->db_collation);
    // UTF-8 data, outside collations 7 and 8, is converted to NVARCHAR and weighed by the Unicode
    // routine.
    if (adu_is_utf8_data(string) && collation != 7 && collation != 8) {
        // The buffer holds two bytes per input byte plus the length prefix, capped at 32000. For
        // example, len 100 needs 202 bytes and fits locally, while len 3000 needs 6002 and is
        // allocated.
        int64_t size = 2 * static_cast<int64_t>(len) + 2;
        if (size > 32000) size = 32000;
        alignas(8) unsigned char local[4004];
        unsigned char *area = local;
        if (size > static_cast<int64_t>(sizeof local)) {
            STATUS st = OK;
            area = static_cast<unsigned char *>(QXMEreqmem(0, static_cast<size_t>(size), 1, &st));
            if (area == nullptr)
                return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, __LINE__, 2, 4, &st);
        } else {
            std::memset(area, 0, static_cast<size_t>(size));
        }
        DataValue nv{};
        nv.db_data = area;
        nv.db_length = static_cast<int32_t>(size);
        nv.db_datatype = ADU_DT_NVARCHAR;
        nv.db_collation = string->db_collation;
        const int16_t saved = cb->normal_form;
        // Normal form 1 is forced only for the conversion and restored before any other step.
        cb->normal_form = 1;
        s = adu_nvchr_fromutf8(cb, string, &nv);
        cb->normal_form = saved;
        if (s == STATUS_OK) s = adu_ucollweight(cb, &nv, result);
        if (area != local) MEfree(area);
        return s;
    }
    auto *out = static_cast<unsigned char *>(result->db_data);
    const int32_t room = result->db_length - 2;
    uint16_t count = 0;
    if (!CM_isUTF8 && !utf8_data(string) && cb->byte_collation != nullptr) {
        // Each weight of the string under the session's byte collation, two
        // bytes, most significant first; only whole weights fit.
        const auto *p = reinterpret_cast<const unsigned char *>(addr);
        ByteCollationCursor cur;
        adu_bcc_start(&cur, cb->byte_collation, p, p + len);
        // Weights stop when the cursor returns a negative value or a whole weight no longer fits.
        // For example, with room 5, two weights (4 bytes) are written.
        for (int32_t w; count + 2 <= room && (w = adu_bcc_weight(&cur)) >= 0;) {
            out[2 + count] = static_cast<unsigned char>(w >> 8);
            out[3 + count] = static_cast<unsigned char>(w);
            count = static_cast<uint16_t>(count + 2);
            adu_bcc_advance(&cur);
        }
    } else {
        // Without a byte collation, the raw bytes are copied, cut to the room available.
        count = static_cast<uint16_t>(len < room ? len : room);
        std::memmove(out + 2, addr, count);
    }
    // The count is written in native byte order, unlike the weights.
    std::memcpy(out, &count, 2);
    return STATUS_OK;
}
