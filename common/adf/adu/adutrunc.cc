// The session's string-truncation option applied to a result that does not
// fit, by call site.  The sites differ in their error code and parameter,
// in the counter they raise, in which cut-off units do not matter and in
// whether option 1 (ignore) still counts; each row of Adu_trunc_sites is
// one site.

#include <cstring>

#include "adf.h"
#include "adustr.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adutrunc";

bool tail_matters(int32_t rule, const unsigned char *tail, int32_t n)
{
    switch (rule) {
        case ADU_TAIL_BLANK:
            for (int32_t i = 0; i < n; ++i)
                if (tail[i] != 0x20) return true;
            return false;
        case ADU_TAIL_ZERO:
            for (int32_t i = 0; i < n; ++i)
                if (tail[i] != 0x00) return true;
            return false;
        case ADU_TAIL_UBLANK:
            // Whole units of U+0020; an odd last byte belongs to no unit.
            for (int32_t i = 0; i + 1 < n; i += 2)
                if (tail[i] != 0x20 || tail[i + 1] != 0x00) return true;
            return false;
        default: return n > 0;
    }
}

}  // namespace

extern "C" const AduTruncSite Adu_trunc_sites[ADU_TRUNC_SITES] = {
    /* site, code, param, bytes, tail, counting, keep */
    {"move", E_ADF1082_STRING_TRUNCATED, 1, 0, ADU_TAIL_BLANK, ADU_COUNT_WARN, 0},
    {"byte move", E_ADF5013_BYTE_TRUNCATED, 1, 1, ADU_TAIL_ZERO, ADU_COUNT_WARN, 0},
    {"byte move of characters", E_ADF1082_STRING_TRUNCATED, 1, 1, ADU_TAIL_BLANK, ADU_COUNT_WARN,
     0},
    {"move into national", E_ADF1082_STRING_TRUNCATED, 1, 0, ADU_TAIL_UBLANK, ADU_COUNT_WARN, 0},
    {"element", E_ADF1082_STRING_TRUNCATED, 1, 0, ADU_TAIL_ANY, ADU_COUNT_ALWAYS, 0},
    {"substring_index", E_ADF1082_STRING_TRUNCATED, 1, 0, ADU_TAIL_ANY, ADU_COUNT_WARN, 0},
    {"national element", E_ADF1082_STRING_TRUNCATED, 1, 0, ADU_TAIL_ANY, ADU_COUNT_WARN, 1},
    {"national substring_index", E_ADF1082_STRING_TRUNCATED, 1, 0, ADU_TAIL_ANY, ADU_COUNT_WARN, 0},
    {"repeat", E_ADF5010_UNI_TRUNCATED, 0, 0, ADU_TAIL_ANY, ADU_COUNT_OPTION2, 0},
    {"replace", E_ADF1082_STRING_TRUNCATED, 1, 0, ADU_TAIL_BLANK, ADU_COUNT_WARN, 0},
    {"byte replace, piece", E_ADF1086_STRING_TRUNCATED_B, 1, 1, ADU_TAIL_ZERO, ADU_COUNT_WARN, 0},
    {"byte replace, replacement", E_ADF5013_BYTE_TRUNCATED, 1, 1, ADU_TAIL_ZERO, ADU_COUNT_WARN, 0},
    {"national replace", E_ADF1082_STRING_TRUNCATED, 1, 0, ADU_TAIL_UBLANK, ADU_COUNT_WARN, 0},
};

extern "C" int32_t adu_trunc_apply(AdfControlBlock *cb, int32_t site, const void *tail,
                                   int32_t tail_bytes, const void *whole, int32_t whole_bytes,
                                   int32_t *counted)
{
    if (counted != nullptr) *counted = 0;
    if (site < 0 || site >= ADU_TRUNC_SITES)
        return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, kUnit, __LINE__, 2, 0,
                           "adu_trunc_apply site");
    const AduTruncSite &row = Adu_trunc_sites[site];
    const uint16_t option = cb->string_truncation;
    if (option == ADF_TRUNC_IGNORE && row.at_counting != ADU_COUNT_ALWAYS) return STATUS_OK;
    if (!tail_matters(row.at_tail, static_cast<const unsigned char *>(tail), tail_bytes))
        return STATUS_OK;
    if (option == ADF_TRUNC_ERROR) {
        if (counted != nullptr) *counted = 1;
        if (row.at_param && whole != nullptr && whole_bytes > 0)
            return aduErrorFcn(cb, row.at_code, kUnit, __LINE__, 2, whole_bytes, whole);
        return aduErrorFcn(cb, row.at_code, kUnit, __LINE__, 0);
    }
    if (row.at_counting == ADU_COUNT_OPTION2 && option != ADF_TRUNC_WARN) return STATUS_OK;
    ++cb->warning_count;
    if (row.at_bytes)
        ++cb->byte_trunc_count;
    else
        ++cb->char_trunc_count;
    if (counted != nullptr) *counted = 1;
    return STATUS_OK;
}
