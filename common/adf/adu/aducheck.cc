// Check-character schemes.  Bodies and codes are walked byte by byte; the
// digits are the bytes '0'-'9' only and the letters of the alphanumeric
// Luhn form the ASCII letters, so a character that some character set
// classes as a digit or letter but that has no value here is refused.
#include "aducheck.h"

#include <cstring>

#include "adustr.h"

namespace {

constexpr const char *kUnit = "aducheck.cc";

inline bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }

int32_t bad_char(AdfControlBlock *cb, unsigned char b, int32_t line)
{
    char ch = static_cast<char>(b);
    // The offending byte goes out as a one-byte parameter.
    return aduErrorFcn(cb, E_ADF2056_CD_BAD_CHAR, kUnit, line, 2, 1, &ch);
}

int32_t bad_length(AdfControlBlock *cb, int32_t actual, int32_t expected, bool wide, int32_t line)
{
    int16_t got = static_cast<int16_t>(actual);
    int16_t want16 = static_cast<int16_t>(expected);
    // The expected length is sent as a 4-byte value when wide is set and as a 2-byte value
    // otherwise; the actual length is always 2 bytes.
    if (wide)
        return aduErrorFcn(cb, E_ADF2058_CD_BAD_LENGTH, kUnit, line, 4, 2, &got, 4, &expected);
    return aduErrorFcn(cb, E_ADF2058_CD_BAD_LENGTH, kUnit, line, 4, 2, &got, 2, &want16);
}

// One check character into the varchar result (count 1).
int32_t put_char(AdfControlBlock *cb, DataValue *result, char ch)
{
    // The result is a varchar, a 2-byte count of 1 then the character, so at least 3 bytes are
    // needed.
    if (result == nullptr || result->db_data == nullptr || result->db_length < 3)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    unsigned char *p = static_cast<unsigned char *>(result->db_data);
    const uint16_t one = 1;
    std::memcpy(p, &one, 2);
    p[2] = static_cast<unsigned char>(ch);
    return 0;
}

int32_t put_flag(AdfControlBlock *cb, DataValue *result, bool valid)
{
    if (result == nullptr || result->db_data == nullptr || result->db_length < 1)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    *static_cast<int8_t *>(result->db_data) = valid ? 1 : 0;
    return 0;
}

// The published Verhoeff tables: the multiplication of D5, the position
// permutation and its powers, the inverse.
constexpr unsigned char kD[10][10] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 0, 6, 7, 8, 9, 5}, {2, 3, 4, 0, 1, 7, 8, 9, 5, 6},
    {3, 4, 0, 1, 2, 8, 9, 5, 6, 7}, {4, 0, 1, 2, 3, 9, 5, 6, 7, 8}, {5, 9, 8, 7, 6, 0, 4, 3, 2, 1},
    {6, 5, 9, 8, 7, 1, 0, 4, 3, 2}, {7, 6, 5, 9, 8, 2, 1, 0, 4, 3}, {8, 7, 6, 5, 9, 3, 2, 1, 0, 4},
    {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
constexpr unsigned char kP[8][10] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 5, 7, 6, 2, 8, 3, 0, 9, 4}, {5, 8, 0, 3, 7, 9, 6, 1, 4, 2},
    {8, 9, 1, 6, 0, 4, 3, 5, 2, 7}, {9, 4, 5, 3, 1, 2, 6, 8, 7, 0}, {4, 2, 8, 6, 5, 7, 3, 9, 0, 1},
    {2, 7, 9, 3, 8, 0, 6, 4, 1, 5}, {7, 0, 4, 6, 9, 1, 3, 2, 5, 8}};
constexpr unsigned char kInv[10] = {0, 4, 3, 2, 1, 5, 6, 7, 8, 9};

// A text operand's bytes and length as returned by adu_lenaddr.
struct Text {
    const unsigned char *p = nullptr;
    int32_t n = 0;
};

int32_t text_of(AdfControlBlock *cb, const DataValue *v, Text *t)
{
    char *addr = nullptr;
    int32_t status = adu_lenaddr(cb, v, &t->n, &addr);
    t->p = reinterpret_cast<const unsigned char *>(addr);
    return status;
}

// The weighted digit sum of a GS1 body or code: weights from the right,
// starting with `first` and alternating with the other of 3 and 1.
int32_t gs1(AdfControlBlock *cb, const DataValue *v, int32_t length, int32_t first, bool wide,
            int32_t *sum)
{
    Text t;
    if (int32_t s = text_of(cb, v, &t)) return s;
    // The operand must have exactly length bytes, every one a digit.
    if (t.n != length) return bad_length(cb, t.n, length, wide, __LINE__);
    int32_t total = 0, weight = first;
    for (int32_t i = t.n - 1; i >= 0; --i) {
        if (!is_digit(t.p[i])) return bad_char(cb, t.p[i], __LINE__);
        total += (t.p[i] - '0') * weight;
        // 4 - weight alternates 3 and 1. Body "12" with first 3: 2*3 + 1*1 = 7, so
        // generate_ean_digit writes (10 - 7) % 10 = 3.
        weight = 4 - weight;
    }
    *sum = total;
    return 0;
}

// The Luhn sum from the right; `double_first` says whether the rightmost
// digit is doubled.  Letters of the alphanumeric form give two digits.
int32_t luhn(AdfControlBlock *cb, const DataValue *v, bool alnum, bool double_first, int32_t *sum)
{
    Text t;
    if (int32_t s = text_of(cb, v, &t)) return s;
    int32_t total = 0;
    bool twice = double_first;
    // Each digit, doubled on every other call, adds its digit sum: 8 doubled is 16, which adds 7.
    auto add = [&](int32_t digit) {
        int32_t x = twice ? digit * 2 : digit;
        total += x >= 10 ? x - 9 : x;
        twice = !twice;
    };
    for (int32_t i = t.n - 1; i >= 0; --i) {
        unsigned char b = t.p[i];
        if (is_digit(b)) {
            add(b - '0');
        } else if (alnum && ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'))) {
            // A letter of either case is 10 for a up to 35 for z; its low digit is added first as
            // the rightmost, so 'Z' adds 5 then 3.
            int32_t value = (b | 0x20) - 'a' + 10;
            add(value % 10);
            add(value / 10);
        } else {
            return bad_char(cb, b, __LINE__);
        }
    }
    *sum = total;
    return 0;
}

}  // namespace

extern "C" {

int32_t generate_cd_scheme(const char *name)
{
    static const struct {
        const char *name;
        int32_t scheme;
    } kNames[] = {{"ean_12", CD_EAN_12},
                  {"ean", CD_EAN_13},
                  {"ean_13", CD_EAN_13},
                  {"gtin", CD_EAN_13},
                  {"gtin_13", CD_EAN_13},
                  {"jan", CD_EAN_13},
                  {"ean_8", CD_EAN_8},
                  {"rcn_8", CD_EAN_8},
                  {"gtin_8", CD_EAN_8},
                  {"isbn", CD_ISBN},
                  {"isbn_13", CD_ISBN_13},
                  {"issn", CD_ISSN},
                  {"luhn", CD_LUHN},
                  {"luhn_a", CD_LUHN_A},
                  {"upc", CD_UPC_A},
                  {"upc_a", CD_UPC_A},
                  {"upc_e", CD_UPC_E},
                  {"verhoeff", CD_VERHOEFF},
                  {"verhoeffnr", CD_VERHOEFF_NR}};
    // Names match after ASCII lowercasing; null, names longer than 32 bytes and unknown names give
    // CD_NONE, and several names share one scheme.
    if (name == nullptr) return CD_NONE;
    char lower[33];
    size_t n = 0;
    for (; name[n] != '\0'; ++n) {
        if (n == 32) return CD_NONE;
        unsigned char b = static_cast<unsigned char>(name[n]);
        lower[n] = static_cast<char>(b >= 'A' && b <= 'Z' ? b | 0x20 : b);
    }
    lower[n] = '\0';
    for (const auto &row : kNames)
        if (std::strcmp(row.name, lower) == 0) return row.scheme;
    return CD_NONE;
}

int32_t generate_isXn_digit(AdfControlBlock *cb, const DataValue *body, DataValue *result,
                            int32_t length)
{
    Text t;
    if (int32_t s = text_of(cb, body, &t)) return s;
    if (t.n != length) return bad_length(cb, t.n, length, false, __LINE__);
    // Weights run 2, 3, ... from the rightmost body digit, the check digit taking weight 1. Body
    // "030640615": sum 130, 130 % 11 = 9, check 11 - 9 = 2; a remainder of 1 gives check 10,
    // written 'X'.
    int32_t sum = 0, weight = 2;
    for (int32_t i = t.n - 1; i >= 0; --i, ++weight) {
        if (!is_digit(t.p[i])) return bad_char(cb, t.p[i], __LINE__);
        sum += (t.p[i] - '0') * weight;
    }
    int32_t check = (11 - sum % 11) % 11;
    return put_char(cb, result, check == 10 ? 'X' : static_cast<char>('0' + check));
}

int32_t validate_isXn_digit(AdfControlBlock *cb, const DataValue *code, DataValue *result,
                            int32_t length)
{
    Text t;
    if (int32_t s = text_of(cb, code, &t)) return s;
    if (t.n != length) return bad_length(cb, t.n, length, false, __LINE__);
    // Only the rightmost character, at weight 1, may be X or x, worth 10; the code is valid when
    // the weighted sum is a multiple of 11.
    int32_t sum = 0, weight = 1;
    for (int32_t i = t.n - 1; i >= 0; --i, ++weight) {
        unsigned char b = t.p[i];
        if (is_digit(b))
            sum += (b - '0') * weight;
        else if (weight == 1 && (b == 'X' || b == 'x'))
            sum += 10;
        else
            return bad_char(cb, b, __LINE__);
    }
    return put_flag(cb, result, sum % 11 == 0);
}

int32_t generate_luhn_digit(AdfControlBlock *cb, const DataValue *body, DataValue *result,
                            int32_t alphanumeric)
{
    int32_t sum = 0;
    // The body's rightmost digit is doubled, the check digit going to its right. Body "7992739871"
    // sums to 67, so the check is 3.
    if (int32_t s = luhn(cb, body, alphanumeric != 0, true, &sum)) return s;
    return put_char(cb, result, static_cast<char>('0' + (10 - sum % 10) % 10));
}

int32_t validate_luhn_digit(AdfControlBlock *cb, const DataValue *code, DataValue *result,
                            int32_t alphanumeric)
{
    int32_t sum = 0;
    // In a full code the rightmost digit is the check digit and is not doubled.
    if (int32_t s = luhn(cb, code, alphanumeric != 0, false, &sum)) return s;
    return put_flag(cb, result, sum % 10 == 0);
}

int32_t generate_ean_digit(AdfControlBlock *cb, const DataValue *body, DataValue *result,
                           int32_t length)
{
    int32_t sum = 0;
    if (int32_t s = gs1(cb, body, length, 3, true, &sum)) return s;
    return put_char(cb, result, static_cast<char>('0' + (10 - sum % 10) % 10));
}

int32_t validate_ean_digit(AdfControlBlock *cb, const DataValue *code, DataValue *result,
                           int32_t length)
{
    int32_t sum = 0;
    // Weight 1 falls on the check digit when validating, weight 3 on the body's rightmost digit
    // when generating.
    if (int32_t s = gs1(cb, code, length, 1, false, &sum)) return s;
    return put_flag(cb, result, sum % 10 == 0);
}

int32_t generate_verhoeff_digit(AdfControlBlock *cb, const DataValue *body, DataValue *result)
{
    Text t;
    if (int32_t s = text_of(cb, body, &t)) return s;
    int32_t c = 0;
    // Positions start at 1 for the rightmost body digit, the check digit holding 0. Body "236": c
    // goes 3, 1, 2, and the check is kInv[2] = 3; an empty body gives '0'.
    for (int32_t i = t.n - 1, pos = 1; i >= 0; --i, ++pos) {
        if (!is_digit(t.p[i])) return bad_char(cb, t.p[i], __LINE__);
        c = kD[c][kP[pos % 8][t.p[i] - '0']];
    }
    if (result != nullptr) result->db_prec = 0;
    return put_char(cb, result, static_cast<char>('0' + kInv[c]));
}

int32_t generate_verhoeffNR_digit(AdfControlBlock *cb, const DataValue *body, DataValue *result)
{
    Text t;
    if (int32_t s = text_of(cb, body, &t)) return s;
    int32_t c = 0;
    // This form reads left to right from position 0, then tries check digits 0..8 at position t.n
    // until c becomes 0; if none does, 9 is written.
    for (int32_t i = 0; i < t.n; ++i) {
        if (!is_digit(t.p[i])) return bad_char(cb, t.p[i], __LINE__);
        c = kD[c][kP[i % 8][t.p[i] - '0']];
    }
    int32_t check = 0;
    while (check < 9 && kD[c][kP[t.n % 8][check]] != 0) ++check;
    if (result != nullptr) result->db_prec = 0;
    return put_char(cb, result, static_cast<char>('0' + check));
}

}  // extern "C"
