// Helpers of the long-value string functions (see adulvint.h).

#include "adferr.h"
#include "adires.h"
#include "adulvint.h"
#include "adustr.h"
#include "cm.h"

namespace adu_lv {

// National types and type 29 use 2-byte units, byte types and type 35 use single bytes, and all
// others use UTF-8 when the installation or the collation is UTF-8, double-byte rules on a
// multibyte server, and single bytes otherwise.
Rules rules_of(int16_t type, int16_t collation)
{
    const int16_t t = adf_base_type(type);
    if (t == ADU_DT_LNVCHR || t == ADU_DT_NVARCHAR || t == ADU_DT_NCHAR || t == 29)
        return Rules::kUnit2;
    if (t == ADU_DT_LBYTE || t == ADU_DT_VBYTE || t == ADU_DT_BYTE || t == 35) return Rules::kByte;
    if (CM_isUTF8 || adu_collation_utf8(collation)) return Rules::kUtf8;
    if (Adf_globs != nullptr && (Adf_globs->server_flags & ADF_SRV_MULTIBYTE))
        return Rules::kDouble;
    return Rules::kByte;
}

// Gives the byte width of the character at p, never reaching past end.
int32_t char_width(Rules r, const unsigned char *p, const unsigned char *end)
{
    int32_t w = 1;
    switch (r) {
        case Rules::kByte: return 1;
        case Rules::kUnit2: w = 2; break;
        case Rules::kUtf8:
            // The UTF-8 width comes from the lead byte: below 0xC0 is 1, up to 0xDF is 2, up to
            // 0xEF is 3, up to 0xF7 is 4, and anything higher is 1.
            w = *p < 0xC0 ? 1 : *p < 0xE0 ? 2 : *p < 0xF0 ? 3 : *p < 0xF8 ? 4 : 1;
            break;
        case Rules::kDouble: w = (CM_AttrTab[*p] & CM_A_DBL1) ? 2 : 1; break;
    }
    // A character cut short by end counts only its bytes present: lead 0xE0 with 2 bytes left
    // gives 2.
    return end - p < w ? static_cast<int32_t>(end - p) : w;
}

int64_t count_chars(Rules r, const unsigned char *p, const unsigned char *end)
{
    if (r == Rules::kByte) return end - p;
    // An odd trailing byte counts as a unit: 5 bytes give 3.
    if (r == Rules::kUnit2) return (end - p + 1) / 2;
    int64_t n = 0;
    while (p < end) {
        p += char_width(r, p, end);
        ++n;
    }
    return n;
}

// Returns the bytes covered by the first n characters, held to end; n of 0 or less gives 0.
int32_t skip_chars(Rules r, const unsigned char *p, const unsigned char *end, int64_t n)
{
    const unsigned char *q = p;
    if (n <= 0) return 0;
    if (r == Rules::kByte || r == Rules::kUnit2) {
        // Fixed widths skip by arithmetic: 4 units of 2 bytes give 8, or fewer if end comes first.
        const int64_t bytes = r == Rules::kByte ? n : 2 * n;
        return static_cast<int32_t>(bytes < end - p ? bytes : end - p);
    }
    while (q < end && n > 0) {
        q += char_width(r, q, end);
        --n;
    }
    return static_cast<int32_t>(q - p);
}

// Sign-extends an integer of 1, 2, 4 or 8 bytes in host order; memcpy avoids unaligned reads, and
// any other width is an internal error naming what.
int32_t read_int(AdfControlBlock *cb, const DataValue *v, const char *what, int64_t *out)
{
    const auto *p = static_cast<const unsigned char *>(v->db_data);
    switch (v->db_length) {
        case 1: *out = static_cast<int8_t>(*p); return STATUS_OK;
        case 2: {
            int16_t x;
            std::memcpy(&x, p, 2);
            *out = x;
            return STATUS_OK;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, p, 4);
            *out = x;
            return STATUS_OK;
        }
        case 8: {
            int64_t x;
            std::memcpy(&x, p, 8);
            *out = x;
            return STATUS_OK;
        }
        default: return internal_text(cb, "common/adf/adu/adulvutil", __LINE__, what);
    }
}

// A 2-byte result gets an int16; a result of any other length gets an int32, so n is truncated to
// fit either width.
void store_count(DataValue *result, int64_t n)
{
    if (result->db_length == 2) {
        const int16_t x = static_cast<int16_t>(n);
        std::memcpy(result->db_data, &x, 2);
    } else {
        const int32_t x = static_cast<int32_t>(n);
        std::memcpy(result->db_data, &x, 4);
    }
}

int32_t internal_text(AdfControlBlock *cb, const char *unit, int32_t line, const char *text)
{
    return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, unit, line, 2, 0, text);
}

// A code of 0, or one whose status is OK, is reported as E_ADF9999, so a failure never comes back
// as success.
int32_t host_failure(AdfControlBlock *cb, int32_t code, const char *unit, int32_t line)
{
    if (code == 0 || adu_error_status(code) == STATUS_OK)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, unit, line, 0);
    return aduErrorFcn(cb, code, unit, line, 0);
}

// A failed lookup clears the error code and returns 0, so the caller sees no flags instead of an
// error.
uint32_t type_stat(AdfControlBlock *cb, int16_t type)
{
    uint32_t stat = 0;
    if (adi_dtinfo(cb, type, &stat) != STATUS_OK) {
        cb->err_block.err_code = 0;
        return 0;
    }
    return stat;
}

void seg_collation(LongValueWorkspace *ws, int16_t collation)
{
    ws->in_seg.db_collation = collation;
    ws->out_seg.db_collation = collation;
    ws->seg_type.db_collation = collation;
}

}  // namespace adu_lv
