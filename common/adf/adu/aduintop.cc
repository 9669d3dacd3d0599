// Integer operands of the string functions, read by their width under the
// rules of each call site, and integer results stored in the width their
// site allows.  Each row of Adu_int_sites is one site's rules; the string
// functions name their row instead of repeating the checks.

#include <climits>
#include <cstring>

#include "adf.h"
#include "adustr.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aduintop";

constexpr int32_t k9998 = E_ADF9998_INTERNAL_TEXT;
constexpr int32_t k9999 = E_ADF9999_INTERNAL;

// Reports code against this unit and the caller's line. A non-null text travels as the one extra
// argument; otherwise the code goes alone. Returns whatever aduErrorFcn answers, so callers can
// return it directly.
int32_t report(AdfControlBlock *cb, int32_t code, const char *text, int32_t line)
{
    if (text != nullptr) return aduErrorFcn(cb, code, kUnit, line, 2, 0, text);
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Maps an operand length to its ADU_W* bit so it can be tested against a row's accepted widths.
// Any length other than 1, 2, 4 or 8 maps to 0 and so matches no row.
uint8_t width_bit(int32_t length)
{
    switch (length) {
        case 1: return ADU_W1;
        case 2: return ADU_W2;
        case 4: return ADU_W4;
        case 8: return ADU_W8;
        default: return 0;
    }
}

}  // namespace

// Each row gives one site's rules: the operand widths it accepts, what to do when an 8-byte value
// leaves the 32-bit range, and which code (with optional text) reports a wide value, a refused
// width or a non-integer operand. A width code of 0 reads a refused width as 0, and a type code of
// 0 skips the type check. A site's number is its index here.
extern "C" const AduIntSite Adu_int_sites[ADU_INT_SITES] = {
    /* site, widths, wide rule, wide code, wide text, width code, width text, type code */
    {"chr", ADU_W1248, ADU_WIDE_WHOLE, 0, nullptr, 0, nullptr, 0},
    {"tableinfo table id", ADU_W1248, ADU_WIDE_ERROR, k9998, "tableinfo reltid overflow",
     E_ADF2106_TABLEINFO, nullptr, 0},
    {"tableinfo index id", ADU_W1248, ADU_WIDE_ERROR, k9998, "tableinfo reltidx overflow",
     E_ADF2106_TABLEINFO, nullptr, 0},
    {"national left count", ADU_W1248, ADU_WIDE_ERROR, k9998, "nvchr_left nleft overflow", k9998,
     "nvchr_left nleft length", 0},
    {"national right count", ADU_W1248, ADU_WIDE_ERROR, k9998, "nvchr_right nright overflow", k9998,
     "nvchr_right nright length", 0},
    {"national shift count", ADU_W1248, ADU_WIDE_ERROR, k9998, "nvchr_shift shift overflow", k9998,
     "nvchr_shift shift length", 0},
    {"national charextract position", ADU_W1248, ADU_WIDE_ERROR, k9998,
     "nvchr_charextract len overflow", k9998, "nvchr_charextract len length", 0},
    {"national substring start (two operands)", ADU_W1248, ADU_WIDE_ERROR, k9998,
     "nvchr_substr1 start overflow", k9998, "nvchr_substr1 start length", 0},
    {"national substring start (three operands)", ADU_W1248, ADU_WIDE_ERROR, k9998,
     "nvchr_substr2 from overflow", k9998, "nvchr_substr2 from length", 0},
    {"national substring length", ADU_W1248, ADU_WIDE_ERROR, k9998, "nvchr_substr2 for overflow",
     k9998, "nvchr_substr2 for length", 0},
    {"national instr start", ADU_W1248, ADU_WIDE_ABOVE, k9999, nullptr, k9999, nullptr, k9999},
    {"national instr occurrence", ADU_W248, ADU_WIDE_ABOVE, k9999, nullptr, k9999, nullptr, k9999},
    {"instr start", ADU_W248, ADU_WIDE_ABOVE, k9999, nullptr, k9999, nullptr, k9999},
    {"instr occurrence", ADU_W248, ADU_WIDE_ABOVE, k9999, nullptr, k9999, nullptr, k9999},
    {"shift count", ADU_W1248, ADU_WIDE_CLAMP, 0, nullptr, k9998, "strshift shift length", 0},
    {"position start", ADU_W1248, ADU_WIDE_CLAMP, 0, nullptr, k9998, "pos start len", 0},
    {"element n and count", ADU_W1248, ADU_WIDE_ABOVE, k9999, nullptr, k9999, nullptr, k9999},
    {"national element n and count", ADU_W1248, ADU_WIDE_ABOVE, k9999, nullptr, k9999, nullptr,
     k9999},
    {"substring_index count", ADU_W248, ADU_WIDE_WHOLE, 0, nullptr, E_ADF1121_SUBSTR_INDEX_WIDTH,
     nullptr, k9999},
    {"numeric reading, is boolean, pads, repeat", ADU_W1248, ADU_WIDE_WHOLE, 0, nullptr,
     E_ADF2005_BAD_DTLEN, nullptr, 0},
};

// Reads the integer operand of a string function under the rules of row site and stores it,
// sign-extended to 64 bits, in *value. On any reported error *value is left untouched. The order
// is: check the site number, then the operand type when the row asks, then the width; then read
// the value and apply the row's rule for 8-byte values.
extern "C" int32_t adu_int_operand(AdfControlBlock *cb, int32_t site, const DataValue *operand,
                                   int64_t *value)
{
    // An out-of-range site has no row to consult, so it is reported as an internal error with its
    // own text before Adu_int_sites is indexed.
    if (site < 0 || site >= ADU_INT_SITES)
        return report(cb, k9998, "adu_int_operand site", __LINE__);
    const AduIntSite &row = Adu_int_sites[site];
    if (row.ai_type_code != 0 && adf_base_type(operand->db_datatype) != ADU_DT_INTEGER)
        return report(cb, row.ai_type_code, nullptr, __LINE__);
    const int32_t length = operand->db_length;
    // Example: the "instr start" row accepts 2, 4 and 8 bytes, so a 1-byte operand reaches here
    // and reports k9999. The "chr" row accepts all four widths, so only an odd length such as 3
    // arrives here, and its width code of 0 makes that operand read as 0 with success.
    if ((width_bit(length) & row.ai_widths) == 0) {
        if (row.ai_width_code == 0) {
            *value = 0;
            return STATUS_OK;
        }
        return report(cb, row.ai_width_code, row.ai_width_text, __LINE__);
    }
    int64_t v = 0;
    // memcpy reads db_data without assuming any alignment. The width test above leaves only 1, 2,
    // 4 or 8 here, so default is the 8-byte case.
    switch (length) {
        case 1: {
            int8_t x;
            std::memcpy(&x, operand->db_data, 1);
            v = x;
            break;
        }
        case 2: {
            int16_t x;
            std::memcpy(&x, operand->db_data, 2);
            v = x;
            break;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, operand->db_data, 4);
            v = x;
            break;
        }
        default: std::memcpy(&v, operand->db_data, 8); break;
    }
    // Values of 1, 2 or 4 bytes always fit in 32 bits. Only 8-byte values are checked against the
    // INT32 range, and the check depends on the row's wide rule.
    if (length == 8) {
        const bool above = v > INT32_MAX, below = v < INT32_MIN;
        switch (row.ai_wide) {
            case ADU_WIDE_CLAMP:
                // Clamping example: 5000000000 becomes 2147483647 and -5000000000 becomes
                // -2147483648, with no error.
                if (above) v = INT32_MAX;
                if (below) v = INT32_MIN;
                break;
            case ADU_WIDE_ERROR:
                if (above || below) return report(cb, row.ai_wide_code, row.ai_wide_text, __LINE__);
                break;
            // Only the upper side is refused; a value below INT32_MIN passes through unchanged as
            // a 64-bit value.
            case ADU_WIDE_ABOVE:
                if (above) return report(cb, row.ai_wide_code, row.ai_wide_text, __LINE__);
                break;
            // Any other rule, such as ADU_WIDE_WHOLE, keeps the full 64-bit value.
            default: break;
        }
    }
    *value = v;
    return STATUS_OK;
}

// Writes value into result at a width chosen by rule and result->db_length. The rule checks only
// widths; the value itself is narrowed by the casts below without a range test.
extern "C" int32_t adu_int_result(AdfControlBlock *cb, int32_t rule, DataValue *result,
                                  int64_t value)
{
    int32_t width = result->db_length;
    switch (rule) {
        case ADU_IRES_2OR4:
            // 4 bytes unless the result is 2 bytes; never past a shorter one.
            if (width != 2 && width < 4) return report(cb, k9999, nullptr, __LINE__);
            // Example: under ADU_IRES_2OR4 a result of length 8 gets only its first 4 bytes
            // written, while a length of 3 was refused above.
            width = width == 2 ? 2 : 4;
            break;
        case ADU_IRES_248:
            if (width != 2 && width != 4 && width != 8) return report(cb, k9999, nullptr, __LINE__);
            break;
        case ADU_IRES_1248:
            if (width != 1 && width != 2 && width != 4 && width != 8)
                return report(cb, E_ADF2005_BAD_DTLEN, nullptr, __LINE__);
            break;
        default: return report(cb, k9998, "adu_int_result rule", __LINE__);
    }
    // After the rule checks, width is always 1, 2, 4 or 8, so default is the 8-byte store.
    switch (width) {
        case 1: {
            // The casts keep the low-order bits: 300 stored in 1 byte becomes 44, and 70000 stored
            // in 2 bytes becomes 4464.
            const int8_t x = static_cast<int8_t>(value);
            std::memcpy(result->db_data, &x, 1);
            break;
        }
        case 2: {
            const int16_t x = static_cast<int16_t>(value);
            std::memcpy(result->db_data, &x, 2);
            break;
        }
        case 4: {
            const int32_t x = static_cast<int32_t>(value);
            std::memcpy(result->db_data, &x, 4);
            break;
        }
        default: std::memcpy(result->db_data, &value, 8); break;
    }
    return STATUS_OK;
}
