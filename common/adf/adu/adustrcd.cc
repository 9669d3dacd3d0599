// generate_digit and validate_digit: the argument checks, the choice of the
// scheme routine and its length, and the UPC-E handling.
#include <cstring>

#include "adf.h"
#include "aducheck.h"
#include "adustr.h"
#include "adustrfn.h"
#include "cm.h"

namespace {

// Implements the check-digit functions. begin checks that both operands are VARCHAR and that the
// result has the right shape. It rejects a scheme name over 32 bytes or an empty value and turns
// the name into a scheme code. The two entries then dispatch on that code; generation gives each
// EAN-family routine one digit fewer than validation does. UPC-E is expanded to an 11-digit body
// before the EAN routine runs. Verhoeff validation regenerates the digit from all but the last
// character and compares it with that character.
constexpr char kUnit[] = "common/adf/adu/adustrcd";
constexpr int32_t kMaxScheme = 32;

int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

struct Text {
    const unsigned char *p = nullptr;
    int32_t n = 0;
};

// Checks the operands and the result, and looks the scheme up.
int32_t begin(AdfControlBlock *cb, DataValue *scheme, DataValue *value, DataValue *result,
              bool generate, int32_t *which, Text *body)
{
    if (adf_base_type(scheme->db_datatype) != ADU_DT_VARCHAR ||
        adf_base_type(value->db_datatype) != ADU_DT_VARCHAR)
        return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    // generate needs a VARCHAR result of length 4 and validate an INTEGER result of length 1; any
    // other shape is an internal error.
    const bool result_ok =
        generate ? adf_base_type(result->db_datatype) == ADU_DT_VARCHAR && result->db_length == 4
                 : adf_base_type(result->db_datatype) == ADU_DT_INTEGER && result->db_length == 1;
    if (!result_ok) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    int32_t n = 0;
    char *name = nullptr;
    if (int32_t st = adu_lenaddr(cb, scheme, &n, &name)) return st;
    if (n > kMaxScheme)
        return aduErrorFcn(cb, E_ADF2055_CD_SCHEME, kUnit, __LINE__, 2, kMaxScheme, name);
    char *addr = nullptr;
    if (int32_t st = adu_lenaddr(cb, value, &body->n, &addr)) return st;
    body->p = reinterpret_cast<const unsigned char *>(addr);
    // An empty value is reported with the name of the operation, generate or validate.
    if (body->n == 0) {
        const char *what = generate ? "generate" : "validate";
        return aduErrorFcn(cb, E_ADF2057_CD_EMPTY, kUnit, __LINE__, 2,
                           static_cast<int32_t>(std::strlen(what)), what);
    }
    // The buffer is zeroed and one byte longer than the cap, so the copied name (at most 32 bytes)
    // is always nul-terminated for generate_cd_scheme.
    char buffer[kMaxScheme + 1] = {};
    if (n > 0) std::memcpy(buffer, name, static_cast<size_t>(n));
    *which = generate_cd_scheme(buffer);
    // An unknown name is reported with its text, or with an empty text when its length is 0.
    if (*which == CD_NONE)
        return aduErrorFcn(cb, E_ADF2055_CD_SCHEME, kUnit, __LINE__, 2, n > 0 ? n : 0,
                           n > 0 ? static_cast<const void *>(name) : "");
    return STATUS_OK;
}

int32_t bad_length(AdfControlBlock *cb, int32_t found, int32_t line)
{
    // Reports the length found against the 6 that UPC-E requires, both passed as 2-byte values.
    const int16_t got = static_cast<int16_t>(found), want = 6;
    return aduErrorFcn(cb, E_ADF2058_CD_BAD_LENGTH, kUnit, line, 4, 2, &got, 2, &want);
}

int32_t bad_char(AdfControlBlock *cb, unsigned char ch, int32_t line)
{
    return aduErrorFcn(cb, E_ADF2056_CD_BAD_CHAR, kUnit, line, 2, 1, &ch);
}

// A digit by the character attributes.
bool is_digit(unsigned char b)
{
    // Under a UTF-8 installation, bytes 0x80 and above go through the UTF-8 property lookup; every
    // other byte uses the attribute table.
    if (b >= 0x80 && CM_isUTF8) return (cmu_getutf8property(&b, 1) & CM_A_DIGIT) != 0;
    return (CM_AttrTab[b] & CM_A_DIGIT) != 0;
}

int32_t upce_generate(AdfControlBlock *cb, const Text &v, DataValue *result)
{
    const uint16_t one = 1;
    // The count 1 is stored before the length check, so the 2-byte prefix is already set when an
    // error follows.
    std::memcpy(result->db_data, &one, 2);
    if (v.n != 6) return bad_length(cb, v.n, __LINE__);
    const unsigned char *c = v.p;
    char b[11];
    std::memset(b, '0', sizeof b);
    // The sixth character decides how the six are spread over an 11-character body prefilled with
    // '0'. Example: "123450" becomes "01200000345" and "123455" becomes "01234500005".
    switch (c[5]) {
        case '0':
        case '1':
        case '2':
            b[1] = static_cast<char>(c[0]);
            b[2] = static_cast<char>(c[1]);
            b[3] = static_cast<char>(c[5]);
            b[8] = static_cast<char>(c[2]);
            b[9] = static_cast<char>(c[3]);
            b[10] = static_cast<char>(c[4]);
            break;
        case '3':
            b[1] = static_cast<char>(c[0]);
            b[2] = static_cast<char>(c[1]);
            b[3] = static_cast<char>(c[2]);
            b[9] = static_cast<char>(c[3]);
            b[10] = static_cast<char>(c[4]);
            break;
        case '4':
            for (int i = 0; i < 4; ++i) b[1 + i] = static_cast<char>(c[i]);
            b[10] = static_cast<char>(c[4]);
            break;
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            for (int i = 0; i < 5; ++i) b[1 + i] = static_cast<char>(c[i]);
            b[10] = static_cast<char>(c[5]);
            break;
        // Any other sixth character is rejected with that byte.
        default: return bad_char(cb, c[5], __LINE__);
    }
    DataValue body{};
    body.db_datatype = ADU_DT_CHAR;
    body.db_length = 11;
    body.db_data = b;
    // The expanded body reaches the EAN routine as an 11-character CHAR value.
    return generate_ean_digit(cb, &body, result, 11);
}

int32_t upce_validate(AdfControlBlock *cb, const Text &v, DataValue *result)
{
    // Validation checks only the length and that each of the six bytes is a digit; no check-digit
    // arithmetic runs.
    if (v.n != 6) return bad_length(cb, v.n, __LINE__);
    *static_cast<int8_t *>(result->db_data) = 1;
    for (int32_t i = 0; i < 6; ++i)
        if (!is_digit(v.p[i])) return bad_char(cb, v.p[i], __LINE__);
    return STATUS_OK;
}

// Verhoeff check: the body is all but the last character.
int32_t verhoeff_validate(AdfControlBlock *cb, const Text &v, DataValue *result, bool nr)
{
    result->db_prec = 0;
    DataValue body{};
    body.db_datatype = ADU_DT_CHAR;
    // begin rejects empty values, so n is at least 1 and the body length at least 0.
    body.db_length = v.n - 1;
    body.db_data = const_cast<unsigned char *>(v.p);
    unsigned char out[4] = {};
    DataValue local{};
    local.db_datatype = ADU_DT_VARCHAR;
    local.db_length = 4;
    local.db_data = out;
    const int32_t st = nr ? generate_verhoeffNR_digit(cb, &body, &local)
                          : generate_verhoeff_digit(cb, &body, &local);
    // On failure the NR variant returns 5 in place of the status, while the plain variant returns
    // the status itself.
    if (st != STATUS_OK) return nr ? 5 : st;
    *static_cast<int8_t *>(result->db_data) = out[2] == v.p[v.n - 1] ? 1 : 0;
    return STATUS_OK;
}

}  // namespace

extern "C" int32_t adu_strgenerate_digit(AdfControlBlock *cb, DataValue *scheme, DataValue *value,
                                         DataValue *result)
{
    int32_t which = CD_NONE;
    Text v;
    if (int32_t st = begin(cb, scheme, value, result, true, &which, &v)) return st;
    switch (which) {
        case CD_EAN_12:
        // Generation lengths exclude the check digit: 11 for EAN-12 and UPC-A, 12 for EAN-13 and
        // ISBN-13, 7 for EAN-8.
        case CD_UPC_A: return generate_ean_digit(cb, value, result, 11);
        case CD_EAN_13:
        case CD_ISBN_13: return generate_ean_digit(cb, value, result, 12);
        case CD_EAN_8: return generate_ean_digit(cb, value, result, 7);
        case CD_ISBN: return generate_isXn_digit(cb, value, result, 9);
        case CD_ISSN: return generate_isXn_digit(cb, value, result, 7);
        // The last argument is 0 for the plain scheme and 1 for LUHN_A.
        case CD_LUHN: return generate_luhn_digit(cb, value, result, 0);
        case CD_LUHN_A: return generate_luhn_digit(cb, value, result, 1);
        case CD_UPC_E: return upce_generate(cb, v, result);
        case CD_VERHOEFF: return generate_verhoeff_digit(cb, value, result);
        case CD_VERHOEFF_NR: return generate_verhoeffNR_digit(cb, value, result);
        // A scheme code with no routine here is an internal error.
        default: return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    }
}

extern "C" int32_t adu_strvalidate_digit(AdfControlBlock *cb, DataValue *scheme, DataValue *value,
                                         DataValue *result)
{
    int32_t which = CD_NONE;
    Text v;
    if (int32_t st = begin(cb, scheme, value, result, false, &which, &v)) return st;
    switch (which) {
        case CD_EAN_12:
        // Validation lengths include the check digit, one more than the matching generate lengths.
        case CD_UPC_A: return validate_ean_digit(cb, value, result, 12);
        case CD_EAN_13:
        case CD_ISBN_13: return validate_ean_digit(cb, value, result, 13);
        case CD_EAN_8: return validate_ean_digit(cb, value, result, 8);
        case CD_ISBN: return validate_isXn_digit(cb, value, result, 10);
        case CD_ISSN: return validate_isXn_digit(cb, value, result, 8);
        case CD_LUHN: return validate_luhn_digit(cb, value, result, 0);
        case CD_LUHN_A: return validate_luhn_digit(cb, value, result, 1);
        case CD_UPC_E: return upce_validate(cb, v, result);
        case CD_VERHOEFF: return verhoeff_validate(cb, v, result, false);
        case CD_VERHOEFF_NR: return verhoeff_validate(cb, v, result, true);
        default: return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    }
}
