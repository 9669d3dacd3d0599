// lower(), upper() and initcap() of char, varchar, c, text and long varchar
// values: the compatibility layer's case mappers run over the text, in-row
// or segment by segment through the long-value converter driver.

#include <cstdlib>
#include <cstring>

#include "adf.h"
#include "adfint.h"
#include "adgstartup.h"
#include "adustr.h"
#include "aduucore.h"
#include "cm.h"
#include "cmucs2.h"

namespace aduucore {
// Declared here for the handling of the mapper's answer in adu_str_casemap.
int32_t truncation(AdfControlBlock *cb, int32_t code, const void *param, int32_t param_bytes);
int32_t invalid_bytes(AdfControlBlock *cb, const unsigned char *p, const unsigned char *end);
}  // namespace aduucore

namespace {

constexpr char kUnit[] = "common/adf/adu/aduucore_cs";

// Collations whose values hold UTF-8 text for the case mappers (read
// unsigned; ascii is counted separately).
bool utf8_collation(uint16_t c) { return c == 1 || c == 2 || c == 6 || c == 7; }

// The maps the case mapper reads: an empty slot means UTF-8 text.
void case_maps(const DataValue *source, const DataValue *target, ConversionBlock *b)
{
    // Both slots start empty; in a UTF-8 installation they stay so, and the mapper reads source
    // and target alike as UTF-8.
    b->cv_map = nullptr;
    b->cv_map2 = nullptr;
    if (CM_isUTF8) return;
    // The installation's character-set map; with no Adf_globs both filled slots below are empty as
    // well.
    void *m = Adf_globs ? Adf_globs->charset_map : nullptr;
    const uint16_t s = static_cast<uint16_t>(source->db_collation);
    const uint16_t t = static_cast<uint16_t>(target->db_collation);
    const bool t_utf8_or_ascii = utf8_collation(t) || t == 8;
    // A UTF-8 or ascii source: if the target is also one of these no map is needed; otherwise the
    // second slot gets the map, and the first only for ascii (8). For example, source 1 and target
    // 0 leave cv_map empty and set cv_map2.
    if (utf8_collation(s) || s == 8) {
        if (t_utf8_or_ascii) return;
        if (s == 8) b->cv_map = m;
        b->cv_map2 = m;
        return;
    }
    // A native source always reads through the map; the target slot stays empty only for a UTF-8
    // collation, so an ascii target (8) gets the map here, unlike in the branch above.
    b->cv_map = m;
    b->cv_map2 = utf8_collation(t) ? nullptr : m;
}

// Counts of varying values may be unaligned, so they are copied rather than dereferenced.
uint16_t get_u16(const unsigned char *p)
{
    uint16_t n;
    std::memcpy(&n, p, 2);
    return n;
}

void put_u16(unsigned char *p, int32_t n)
{
    const uint16_t c = static_cast<uint16_t>(n);
    std::memcpy(p, &c, 2);
}

// The mapper answers that adu_str_casemap reports as truncation (E_ADF5010_UNI_TRUNC).
bool full_group(int32_t r) { return r == 4 || r == 12 || r == 20 || r == 28; }

}  // namespace

// Shared body of lower(), upper() and initcap(): long values go to the converter driver, in-row
// values are mapped in one call. A NULL source sets the target's null bit, and a c target is
// blanked of non-printing characters afterwards.
extern "C" int32_t adu_str_casemap(AdfControlBlock *cb, DataValue *source, DataValue *target,
                                   CM_CONVERTER mapper)
{
    ConversionBlock block{};
    case_maps(source, target, &block);
    block.cv_subst_char = cb->substitution_char;
    // Only the low bit of the session's conversion option is carried; fixed targets replace this
    // below with 0x78.
    block.cv_flags = (cb->conversion_option & 1) | 0x58;
    block.cv_src_pad = 32;
    block.cv_tgt_pad = 32;

    const int16_t sbase = static_cast<int16_t>(std::abs(source->db_datatype));
    const int16_t tbase = static_cast<int16_t>(std::abs(target->db_datatype));
    // If either side is long, both must be character types before streaming.
    if (sbase == ADU_DT_LVCH || tbase == ADU_DT_LVCH) {
        const bool src_ok = sbase == ADU_DT_LVCH || sbase == ADU_DT_CHAR || sbase == ADU_DT_C ||
                            sbase == ADU_DT_VARCHAR || sbase == ADU_DT_TEXT;
        const bool tgt_ok = tbase == ADU_DT_LVCH || tbase == ADU_DT_CHAR || tbase == ADU_DT_C ||
                            tbase == ADU_DT_VARCHAR || tbase == ADU_DT_TEXT;
        if (!src_ok || !tgt_ok)
            return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
        const int32_t st = adu_cmfn_streamer(cb, mapper, &block, source, target);
        if (st == 0 && tbase == ADU_DT_C) return adu_strfix_chr(cb, target, nullptr);
        return st;
    }

    const bool nullable_src = source->db_datatype < 0;
    const bool nullable_tgt = target->db_datatype < 0;
    unsigned char *s = static_cast<unsigned char *>(source->db_data);
    const int32_t slen = source->db_length - (nullable_src ? 1 : 0);
    // The null indicator is the low bit of the byte after the data; a NULL result needs a nullable
    // target and leaves its data untouched.
    if (nullable_src && slen >= 0 && (s[slen] & 1) != 0) {
        if (!nullable_tgt || target->db_length < 1)
            return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, kUnit, __LINE__, 2, 0,
                               "ret dt not nullable");
        static_cast<unsigned char *>(target->db_data)[target->db_length - 1] |= 1;
        return 0;
    }

    // The source text.
    const u_char *text = s;
    int32_t n = 0;
    switch (sbase) {
        case ADU_DT_CHAR:
        case ADU_DT_C:
            // Fixed forms lose trailing blanks before mapping: "ab  " of length 4 gives n = 2.
            n = slen < 0 ? 0 : slen;
            while (n > 0 && s[n - 1] == ' ') --n;
            break;
        case ADU_DT_VARCHAR:
        case ADU_DT_TEXT:
        case ADU_DT_UTF8:
            // The count must fit the data: with slen 10, counts up to 8 are accepted.
            if (slen < 2 || get_u16(s) > slen - 2)
                return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
            text = s + 2;
            n = get_u16(s);
            break;
        // Type 48 is mapped whole, trailing blanks included.
        case ADU_DT_48: n = slen < 0 ? 0 : slen; break;
        default: return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    }

    // The target area.
    unsigned char *t = static_cast<unsigned char *>(target->db_data);
    const int32_t tlen = target->db_length - (nullable_tgt ? 1 : 0);
    u_char *out = nullptr;
    bool varying = false;
    switch (tbase) {
        case ADU_DT_CHAR:
        case ADU_DT_C:
        case ADU_DT_48:
            if (tlen < 0) return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
            block.cv_flags = (cb->conversion_option & 1) | 0x78;
            out = t;
            break;
        case ADU_DT_VARCHAR:
        case ADU_DT_TEXT:
        case ADU_DT_UTF8:
            if (tlen < 2) return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
            varying = true;
            out = t + 2;
            break;
        default: return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    }
    // Clearing the null byte first makes the result non-NULL whatever the mapper does.
    if (nullable_tgt) t[tlen] = 0;
    u_char *const start = out;
    const u_char *p = text;
    const u_char *end = text + n;
    // The target end stops before the null byte; p is left where the mapper stopped reading.
    const int32_t r = mapper(&block, 3, &p, end, &out, t + tlen);
    // The count is written even on a stopped or truncated mapping, so the target holds what was
    // mapped.
    if (varying) put_u16(t, static_cast<int32_t>(out - start));
    if (full_group(r)) {
        const int32_t st = aduucore::truncation(cb, E_ADF5010_UNI_TRUNC, nullptr, 0);
        if (st != 0) return st;
    } else if (r == 9 || r == 25) {
        cb->status_flags |= ADF_STATUS_SUBSTITUTED;
        ++cb->warning_count;
    } else if (r == 17) {
        ++cb->warning_count;
    } else if (r == 0 || r == 8 || r == 16 || r == 24) {
        cb->status_flags |= ADF_STATUS_SUBSTITUTED;
        return aduucore::invalid_bytes(cb, p, end);
    }
    if (tbase == ADU_DT_C) return adu_strfix_chr(cb, target, nullptr);
    return 0;
}

// The three entry points differ only in the mapper they pass.
extern "C" int32_t adu_9strlower(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    return adu_str_casemap(cb, source, target, CM_nat_lower_nat);
}

extern "C" int32_t adu_15strupper(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    return adu_str_casemap(cb, source, target, CM_nat_upper_nat);
}

extern "C" int32_t adu_str_initcap(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    return adu_str_casemap(cb, source, target, CM_nat_title_nat);
}
