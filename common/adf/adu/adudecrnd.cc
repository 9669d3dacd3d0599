// round, trunc, ceil and floor of decimals, floats and money, the power of
// a float to an integer, and the precision and scale a value needs.  The
// decimal routines work on the packed digits; the float routines use the
// compatibility layer's math.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "adunumtype.h"
#include "adustr.h"
#include "cm.h"
#include "cv.h"
#include "ex.h"
#include "mh.h"

namespace {

// Unit name passed to aduErrorFcn with every error raised here, together with the source line.
constexpr char kUnit[] = "common/adf/adu/adudecrnd";
// Bound that store_float applies to 4-byte results; a double outside plus or minus this value is
// not converted to float but stored as 0 with EXFLTOVF signalled.
constexpr double kFloat4Limit = 3.4028234663852886e+38;
// Largest precision valid_precision accepts; work buffers are sized from it, packed_bytes(39) = 20
// bytes.
constexpr int32_t kMaxDigits = 39;

// Raises code with no parameters; the result of aduErrorFcn is returned unchanged to the caller.
int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Raises the internal-text error carrying text as its single parameter.
int32_t fail_text(AdfControlBlock *cb, const char *text, int32_t line)
{
    return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, kUnit, line, 2, 0, text);
}

// The precision lives in the high byte of db_prec and the scale in the low byte, so db_prec 0x0A02
// gives precision 10 and scale 2; the cast keeps a set top bit from making the shift negative.
int32_t precision_of(const DataValue *v) { return static_cast<uint16_t>(v->db_prec) >> 8; }
int32_t scale_of(const DataValue *v) { return v->db_prec & 0xFF; }
// Digits plus the sign nibble, rounded up to whole bytes: p = 5 needs 6 nibbles, 3 bytes; p = 4
// also gives 3 bytes, with one unused leading nibble.
constexpr int32_t packed_bytes(int32_t p) { return p / 2 + 1; }

bool valid_precision(int32_t p, int32_t s) { return p >= 1 && p <= kMaxDigits && s <= p; }

bool negative(const unsigned char *packed, int32_t p)
{
    // The sign is the low nibble of the last byte; B and D mean negative, and every other nibble
    // value is treated as positive.
    const int sign = packed[packed_bytes(p) - 1] & 0x0F;
    return sign == 0xB || sign == 0xD;
}

// Sets the last count digits of a packed decimal of precision p to 0.
void clear_digits(unsigned char *packed, int32_t p, int64_t count)
{
    const int32_t nb = packed_bytes(p);
    // Clearing cannot go past the first nibble: p = 4 has 3 bytes, so room is 5 even though only 4
    // digits are significant.
    const int64_t room = 2 * static_cast<int64_t>(nb) - 1;
    if (count > room) count = room;
    for (int64_t j = 0; j < count; ++j) {
        // Digit j, counted from the last digit, sits in byte nb - 1 - (j + 1) / 2: j = 0 is the
        // high nibble of the sign byte, j = 1 the low nibble of the byte before, j = 2 that byte's
        // high nibble.
        unsigned char &b = packed[nb - 1 - (j + 1) / 2];
        b = (j % 2 == 0) ? (b & 0x0F) : (b & 0xF0);
    }
}

// A packed decimal of precision k and scale 0: the digit 5 followed by
// k - 1 zeros, with the given sign nibble.
void five_then_zeros(unsigned char *packed, int32_t k, unsigned char sign)
{
    const int32_t nb = packed_bytes(k);
    std::memset(packed, 0, nb);
    packed[nb - 1] = sign;
    const int32_t j = k - 1;  // the digit 5, counted from the last digit
    unsigned char &b = packed[nb - 1 - (j + 1) / 2];
    // For k = 3, nb = 2 and j = 2 lands in the high nibble of byte 0, giving bytes 0x50 0x0C, the
    // value 500.
    b = static_cast<unsigned char>((j % 2 == 0) ? (b | 0x50) : (b | 0x05));
}

// The whole part of a valid packed decimal (p, s), its fraction dropped:
// a decimal of scale 0 and precision max(p - s, 1).
STATUS whole_part(const unsigned char *packed, int32_t p, int32_t s, unsigned char *whole,
                  int32_t *wp)
{
    // A copy is worked on so the caller's value keeps its fraction.
    unsigned char work[packed_bytes(kMaxDigits)];
    std::memcpy(work, packed, packed_bytes(p));
    clear_digits(work, p, s);
    *wp = p - s > 0 ? p - s : 1;
    // With the fraction digits zeroed, converting to scale 0 only drops them: 123.45 at (5, 2)
    // becomes 123 at (3, 0), and 0.123 at (3, 3) becomes 0 at (1, 0).
    return CVpkpk(work, p, s, *wp, 0, whole);
}

bool all_zero_digits(const unsigned char *packed, int32_t p, int32_t count)
{
    const int32_t nb = packed_bytes(p);
    // Digits are read from the last one backwards with the layout used by clear_digits; count = 0
    // gives true.
    for (int32_t j = 0; j < count && j < 2 * nb - 1; ++j) {
        const unsigned char b = packed[nb - 1 - (j + 1) / 2];
        if (((j % 2 == 0) ? (b >> 4) : (b & 0x0F)) != 0) return false;
    }
    return true;
}

// The places operand: an integer of 1, 2, 4 or 8 bytes (of 8 only the low
// 32 bits count).
bool read_places(const DataValue *v, int32_t *n)
{
    // The sign of the datatype is ignored, so both signs of the integer type are accepted; any
    // other type, or a length other than 1, 2, 4 or 8, makes the caller fail.
    if (std::abs(v->db_datatype) != ADU_DT_INTEGER) return false;
    switch (v->db_length) {
        case 1: {
            int8_t x;
            std::memcpy(&x, v->db_data, 1);
            *n = x;
            return true;
        }
        case 2: {
            int16_t x;
            std::memcpy(&x, v->db_data, 2);
            *n = x;
            return true;
        }
        case 4: std::memcpy(n, v->db_data, 4); return true;
        case 8: {
            int64_t x;
            std::memcpy(&x, v->db_data, 8);
            *n = static_cast<int32_t>(static_cast<uint64_t>(x) & 0xFFFFFFFFu);
            return true;
        }
        default: return false;
    }
}

// Converts a packed decimal into the result, raising decimal overflow; on
// overflow the result holds zero.
int32_t convert_into(AdfControlBlock *cb, const void *packed, int32_t p, int32_t s,
                     DataValue *result)
{
    // Converts to the result's own precision and scale as taken from its db_prec.
    const STATUS st = CVpkpk(packed, p, s, precision_of(result), scale_of(result), result->db_data);
    // On overflow the result becomes a positive zero, sign nibble C in its last byte, and
    // STATUS_OK is returned; the overflow is reported only through EXsignal.
    if (st == CV_OVERFLOW) {
        std::memset(result->db_data, 0, packed_bytes(precision_of(result)));
        static_cast<unsigned char *>(result->db_data)[packed_bytes(precision_of(result)) - 1] =
            0x0C;
        EXsignal(EXDECOVF, 0);
        return STATUS_OK;
    }
    if (st != OK) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    return STATUS_OK;
}

int32_t add_packed(AdfControlBlock *cb, const void *a, int32_t pa, int32_t sa, const void *b,
                   int32_t pb, int32_t sb, unsigned char *sum, int32_t *sp, int32_t *ss,
                   DataValue *result, bool *done)
{
    *done = false;
    // When *done stays false the sum is in sum, *sp and *ss and the caller goes on; when it is
    // true the returned status is final and, on overflow, the result already holds zero.
    const STATUS st = MHpkadd(a, pa, sa, b, pb, sb, sum, sp, ss);
    if (st == OK) return STATUS_OK;
    *done = true;
    if (st == CV_OVERFLOW) {
        std::memset(result->db_data, 0, packed_bytes(precision_of(result)));
        static_cast<unsigned char *>(result->db_data)[packed_bytes(precision_of(result)) - 1] =
            0x0C;
        EXsignal(EXDECOVF, 0);
        return STATUS_OK;
    }
    return fail(cb, E_ADF9999_INTERNAL, __LINE__);
}

// Stores a double into a float result of 4 or 8 bytes; false for another
// length.
bool store_float(double d, DataValue *result)
{
    // An 8-byte result takes the double as it is; only 4-byte results are range-checked before
    // narrowing.
    if (result->db_length == 8) {
        std::memcpy(result->db_data, &d, 8);
        return true;
    }
    if (result->db_length != 4) return false;
    if (d < -kFloat4Limit || d > kFloat4Limit) {
        const float zero = 0.0f;
        std::memcpy(result->db_data, &zero, 4);
        EXsignal(EXFLTOVF, 0);
        return true;
    }
    const float f = static_cast<float>(d);
    std::memcpy(result->db_data, &f, 4);
    return true;
}

double read_float(const DataValue *v)
{
    // Any length other than 4 is read as 8 bytes; both callers have already rejected other
    // lengths.
    if (v->db_length == 4) {
        float f;
        std::memcpy(&f, v->db_data, 4);
        return f;
    }
    double d;
    std::memcpy(&d, v->db_data, 8);
    return d;
}

int32_t float_round(AdfControlBlock *cb, DataValue *value, DataValue *places, DataValue *result,
                    bool trunc)
{
    int32_t n = 0;
    // The datatype signs are ignored; round and trunc share these checks but report them
    // differently, trunc with text naming the failed check, round with the plain internal error.
    const bool types = std::abs(places->db_datatype) == ADU_DT_INTEGER &&
                       std::abs(value->db_datatype) == ADU_DT_FLOAT &&
                       std::abs(result->db_datatype) == ADU_DT_FLOAT;
    if (!types)
        return trunc ? fail_text(cb, "flttrunc types", __LINE__)
                     : fail(cb, E_ADF9999_INTERNAL, __LINE__);
    if (value->db_length != 4 && value->db_length != 8)
        return trunc ? fail_text(cb, "flttrunc flt len", __LINE__)
                     : fail(cb, E_ADF9999_INTERNAL, __LINE__);
    if (!read_places(places, &n))
        return trunc ? fail_text(cb, "flttrunc int len", __LINE__)
                     : fail(cb, E_ADF9999_INTERNAL, __LINE__);
    const double x = read_float(value);
    // n is the number of places handed to MHtrunc or MHround, so negative n reaches them
    // unchanged.
    const double d = trunc ? MHtrunc(x, n) : MHround(x, n);
    if (!store_float(d, result))
        return trunc ? fail_text(cb, "flttrunc result len", __LINE__)
                     : fail(cb, E_ADF9999_INTERNAL, __LINE__);
    return STATUS_OK;
}

int32_t float_ceil_floor(AdfControlBlock *cb, DataValue *value, DataValue *result, bool ceil)
{
    const int32_t vt = std::abs(value->db_datatype);
    // A money operand is accepted here but the result must be a float.
    if ((vt != ADU_DT_FLOAT && vt != ADU_DT_MONEY) || std::abs(result->db_datatype) != ADU_DT_FLOAT)
        return fail_text(cb, ceil ? "fltceil type" : "fltfloor type", __LINE__);
    if (value->db_length != 4 && value->db_length != 8)
        return fail_text(cb, ceil ? "fltceil len" : "fltfloor len", __LINE__);
    double d = read_float(value);
    // A money value is read as a float and scaled down by 100 before rounding, so a stored 12345
    // becomes 123.45 and ceil gives 124.
    if (vt == ADU_DT_MONEY) d /= 100.0;
    d = ceil ? std::ceil(d) : std::floor(d);
    if (!store_float(d, result))
        return fail_text(cb, ceil ? "fltceil result len" : "fltfloor result len", __LINE__);
    return STATUS_OK;
}

int32_t dec_ceil_floor(AdfControlBlock *cb, DataValue *value, DataValue *result, bool ceil)
{
    const int32_t p = precision_of(value);
    const int32_t s = scale_of(value);
    const auto *packed = static_cast<const unsigned char *>(value->db_data);
    if (!valid_precision(p, s)) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    // A value with no fraction digits, or only zero ones, is already whole: converting it avoids
    // moving 2.00 to 3 under ceil.
    if (s == 0 || all_zero_digits(packed, p, s)) return convert_into(cb, packed, p, s, result);

    unsigned char work[32] = {};
    int32_t wp = p, ws = s;
    const bool neg = negative(packed, p);
    // Ceil of a positive value and floor of a negative one move away from zero; the other two
    // cases only drop the fraction, so ceil of -1.25 gives -1.00.
    if (ceil != neg) {
        // Away from zero: add 1 (ceil) or -1 (floor).
        const unsigned char one = ceil ? 0x1C : 0x1D;
        const STATUS st = MHpkadd(packed, p, s, &one, 1, 0, work, &wp, &ws);
        if (st == CV_OVERFLOW) {
            // At 39 digits, a whole part of all nines (or none) makes the
            // sum at the value's scale 40 digits long.  With the fraction
            // dropped first there is room for the carry (s >= 1 here).
            unsigned char whole[packed_bytes(kMaxDigits)];
            int32_t hp = 0;
            if (whole_part(packed, p, s, whole, &hp) != OK ||
                MHpkadd(whole, hp, 0, &one, 1, 0, work, &wp, &ws) != OK)
                return fail(cb, E_ADF9999_INTERNAL, __LINE__);
            return convert_into(cb, work, wp, ws, result);
        }
        if (st != OK) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    } else {
        std::memcpy(work, packed, packed_bytes(p));
    }
    // Clearing the sum's fraction finishes both paths: 2.25 becomes 2.00; the work buffer holds up
    // to 21 bytes, the size of a 40-digit sum.
    clear_digits(work, wp, ws);
    return convert_into(cb, work, wp, ws, result);
}

// Rounding to k whole places where the value plus the addend (5 followed
// by k - 1 zeros) needs more than 39 digits at the value's scale.  The
// fraction cannot change which multiple of 10^k is nearest (the addend
// and the cut are whole), so the sum is taken on the whole part instead:
// it overflows only when the rounded value passes 39 digits.  A value
// with fewer than k whole digits is below half a unit of the place: 0.
int32_t round_wide_scale(AdfControlBlock *cb, const unsigned char *packed, int32_t p, int32_t s,
                         int32_t k, const unsigned char *addend, DataValue *result)
{
    // Starts as a one-byte zero, precision 1 scale 0, which is the result when the value has fewer
    // than k whole digits.
    unsigned char sum[32] = {0x0C};
    int32_t sp = 1, ss = 0;
    // With k up to the number of whole digits the addend is added to the whole part alone, then
    // the k low digits are cleared: whole part 1234 with k = 2 gives 1284, then 1200.
    if (k <= p - s) {
        unsigned char whole[packed_bytes(kMaxDigits)];
        int32_t wp = 0;
        if (whole_part(packed, p, s, whole, &wp) != OK)
            return fail(cb, E_ADF9999_INTERNAL, __LINE__);
        bool done = false;
        const int32_t r = add_packed(cb, whole, wp, 0, addend, k, 0, sum, &sp, &ss, result, &done);
        if (done) return r;
        clear_digits(sum, sp, k);
    }
    return convert_into(cb, sum, sp, ss, result);
}

}  // namespace

extern "C" int32_t adu_decround(AdfControlBlock *cb, DataValue *value, DataValue *places,
                                DataValue *result)
{
    int32_t n = 0;
    // A places operand that is not an integer of a readable length is an internal error.
    if (!read_places(places, &n)) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    const int32_t p = precision_of(value);
    const int32_t s = scale_of(value);
    const auto *packed = static_cast<const unsigned char *>(value->db_data);
    if (!valid_precision(p, s)) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    // Asking for at least as many places as the value's scale changes nothing but the conversion
    // into the result.
    if (n >= s) return convert_into(cb, packed, p, s, result);

    // The addend takes the value's sign, so adding it moves the magnitude up and halves round away
    // from zero: -1.25 to one place becomes -1.3.
    const unsigned char sign = negative(packed, p) ? 0x0D : 0x0C;
    unsigned char addend[20] = {};
    unsigned char sum[32] = {};
    int32_t sp = 1, ss = 0;
    if (n >= 0) {
        // One digit 5 in place n + 1 (n < s <= 39, so it fits).
        const int32_t ap = n + 1;
        // Only digit 0 of the addend is set, so at precision and scale n + 1 it is 5 in fraction
        // place n + 1: n = 1 gives 0.05, and 1.234 + 0.05 = 1.284.
        addend[packed_bytes(ap) - 1] = static_cast<unsigned char>(0x50 | sign);
        bool done = false;
        const int32_t r =
            add_packed(cb, packed, p, s, addend, ap, ap, sum, &sp, &ss, result, &done);
        if (done) return r;
    } else {
        const int64_t k = -static_cast<int64_t>(n);
        // With fewer digits than k the value is below 10^(k-1), less than half a unit of place n,
        // so the sum is zero without adding.
        if (p < k) {
            sum[0] = 0x0C;  // the value is below half a unit of place n: 0
            sp = 1;
            ss = 0;
        } else {
            const int32_t ap = static_cast<int32_t>(k);
            five_then_zeros(addend, ap, sign);
            const STATUS st = MHpkadd(packed, p, s, addend, ap, 0, sum, &sp, &ss);
            // The addend 5 * 10^(k-1) at scale 0: n = -2 gives 50, and 1234.5 + 50 = 1284.5; a sum
            // over 39 digits at the value's scale is redone on the whole part.
            if (st == CV_OVERFLOW) return round_wide_scale(cb, packed, p, s, ap, addend, result);
            if (st != OK) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
        }
    }
    // The digits after place n, counted in the sum's own scale.
    const int64_t clear = static_cast<int64_t>(ss) - static_cast<int64_t>(n);
    // With the sum at scale 3 and n = 1, two digits are cleared: 1.284 becomes 1.200; with n = -2
    // and scale 1, three: 1284.5 becomes 1200.0.
    if (clear > 0) clear_digits(sum, sp, clear);
    // A sum already in the result's shape is copied byte for byte, skipping the conversion.
    if (sp == precision_of(result) && ss == scale_of(result)) {
        std::memcpy(result->db_data, sum, packed_bytes(sp));
        return STATUS_OK;
    }
    return convert_into(cb, sum, sp, ss, result);
}

extern "C" int32_t adu_dectrunc(AdfControlBlock *cb, DataValue *value, DataValue *places,
                                DataValue *result)
{
    int32_t n = 0;
    if (!read_places(places, &n)) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    // The value is first converted to the result's precision and scale; any failure or overflow
    // there ends the call.
    const int32_t r =
        convert_into(cb, value->db_data, precision_of(value), scale_of(value), result);
    if (r != STATUS_OK) return r;
    const int64_t rs = scale_of(result);
    const int64_t rp = precision_of(result);
    // Digits past place n are cleared counting in the result's scale; a negative n also clears
    // whole digits, capped at the result's precision: scale 2 and n = -1 clears 3 digits.
    if (n < rs) {
        int64_t clear = rs - static_cast<int64_t>(n);
        if (clear > rp) clear = rp;
        clear_digits(static_cast<unsigned char *>(result->db_data), static_cast<int32_t>(rp),
                     clear);
    }
    return STATUS_OK;
}

extern "C" int32_t adu_decceil(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    return dec_ceil_floor(cb, value, result, true);
}

extern "C" int32_t adu_decfloor(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    return dec_ceil_floor(cb, value, result, false);
}

extern "C" int32_t adu_fltround(AdfControlBlock *cb, DataValue *value, DataValue *places,
                                DataValue *result)
{
    return float_round(cb, value, places, result, false);
}

extern "C" int32_t adu_flttrunc(AdfControlBlock *cb, DataValue *value, DataValue *places,
                                DataValue *result)
{
    return float_round(cb, value, places, result, true);
}

extern "C" int32_t adu_fltceil(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    return float_ceil_floor(cb, value, result, true);
}

extern "C" int32_t adu_fltfloor(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    return float_ceil_floor(cb, value, result, false);
}

extern "C" int32_t adu_2int_pow(AdfControlBlock *cb, DataValue *base, DataValue *exponent,
                                DataValue *result)
{
    int32_t e = 0;
    double b = 0;
    DataValue ev{&e, 4, ADU_DT_INTEGER, 0, 0, 0};
    DataValue bv{&b, 8, ADU_DT_FLOAT, 0, 0, 0};
    // The exponent is coerced into a 4-byte integer and the base into an 8-byte float, each a
    // local DataValue; the first failed coercion's status is returned.
    int32_t s = adu_1int_coerce(cb, exponent, &ev);
    if (s != STATUS_OK) return s;
    s = adu_1flt_coerce(cb, base, &bv);
    if (s != STATUS_OK) return s;
    // The power is built as an 8-byte float and then coerced into the result's own type and
    // length.
    double power = MHipow(b, e);
    DataValue pv{&power, 8, ADU_DT_FLOAT, 0, 0, 0};
    return adu_1flt_coerce(cb, &pv, result);
}

namespace {

// Reads a numeric literal: its precision and scale, or 0x21080.
int32_t literal_precision(AdfControlBlock *cb, const unsigned char *p, const unsigned char *end,
                          int32_t *word)
{
    // The install rules decide which multi-byte blanks skip_blanks accepts besides the space.
    const int32_t rules = adu_install_rules();
    auto skip_blanks = [&](bool *half) {
        *half = false;
        while (p < end) {
            if (*p == ' ') {
                ++p;
            } else if (rules == ADU_RULES_DOUBLE && *p == 0xA1) {
                // A double-byte lead with no second byte left sets half, which makes the whole
                // text not numeric.
                if (end - p < 2) {
                    *half = true;
                    return;
                }
                if (!adu_dblblank(p, end, 0)) return;
                p += 2;
            } else if (rules == ADU_RULES_UTF8 && *p >= 0x80) {
                // Under UTF-8 rules a multi-byte character is skipped only when it fits in the
                // text and CMwhite accepts it.
                const int32_t len = adu_charlen(rules, p);
                if (len > end - p || !CMwhite(p)) return;
                p += len;
            } else {
                return;
            }
        }
    };
    bool half = false;
    // Blanks are allowed before the text and again between a sign and the digits.
    skip_blanks(&half);
    if (p < end && (*p == '+' || *p == '-')) {
        ++p;
        skip_blanks(&half);
    }
    while (p < end && *p == '0') ++p;
    // i counts whole digits after leading zeros, f fraction digits, and e holds the exponent.
    int64_t i = 0, f = 0, e = 0;
    while (p < end && *p >= '0' && *p <= '9') ++i, ++p;
    // The decimal point is the control block's decimal character when one was given, otherwise
    // '.'.
    const unsigned char dc =
        static_cast<unsigned char>(cb->decimal_given ? cb->decimal_char[0] : '.');
    if (p < end && *p == dc) {
        ++p;
        while (p < end && *p >= '0' && *p <= '9') ++f, ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool neg = false;
        if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
        // The exponent is refused once it passes twice the largest decimal precision, which keeps
        // e and the sums below far from overflow.
        const int64_t limit = 2 * static_cast<int64_t>(cb->max_decimal_precision);
        while (p < end && *p >= '0' && *p <= '9') {
            e = e * 10 + (*p++ - '0');
            if (e > limit) return E_ADF1080_NOT_NUMERIC;
        }
        if (neg) e = -e;
    }
    skip_blanks(&half);
    // Anything but blanks left after the number makes it not numeric; the word is then left
    // unchanged.
    if (half || p < end) return E_ADF1080_NOT_NUMERIC;
    // Scale is the fraction digits less the exponent, at least 0; g is the whole digits after the
    // exponent, and a value with none still takes one digit: "12.345e1" gives scale 2, g = 3,
    // precision 5, word 1282.
    const int64_t scale = f - e > 0 ? f - e : 0;
    const int64_t g = i + e;
    const int64_t precision = scale + (g > 0 ? g : 0) + (g <= 0 ? 1 : 0);
    if (precision > cb->max_decimal_precision) return E_ADF1080_NOT_NUMERIC;
    *word = static_cast<int32_t>(precision * 256 + scale);
    return STATUS_OK;
}

}  // namespace

extern "C" int32_t adu_decprec(AdfControlBlock *cb, DataValue *value, int32_t *precision_word)
{
    *precision_word = 0;
    const int32_t type = std::abs(value->db_datatype);
    // A negative datatype counts one byte less of db_length.
    const int32_t length = value->db_length - (value->db_datatype < 0 ? 1 : 0);
    switch (type) {
        case ADU_DT_DECIMAL:
            *precision_word = static_cast<uint16_t>(value->db_prec);
            return STATUS_OK;
        case ADU_DT_INTEGER:
            // Integers report a precision and scale 0: 5 for 1 or 2 bytes, 11 for 4, 19 for 8; any
            // other length leaves the word 0 with success.
            if (length == 1 || length == 2)
                *precision_word = 5 * 256;
            else if (length == 4)
                *precision_word = 11 * 256;
            else if (length == 8)
                *precision_word = 19 * 256;
            return STATUS_OK;
        case ADU_DT_FLOAT: *precision_word = 15 * 256; return STATUS_OK;
        default: break;
    }
    // Room for 63 bytes and a few zero bytes, so that reading a character
    // at the end never leaves the buffer.
    unsigned char text[63 + 8] = {};
    int32_t n = 0;
    const auto *data = static_cast<const unsigned char *>(value->db_data);
    switch (type) {
        case ADU_DT_C:
        case ADU_DT_CHAR:
            n = length;
            if (n > 63) n = 63;
            if (n > 0) std::memcpy(text, data, n);
            break;
        case ADU_DT_VARCHAR:
        case ADU_DT_TEXT:
        case ADU_DT_LONGTEXT:
        case 40:
        case 42:
        case ADU_DT_UTF8:
        case 51:
        case 52: {
            // Varying types start with a 2-byte count; a count larger than the bytes that follow
            // is a bad value, and at most 63 bytes are examined.
            if (length < 2) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
            uint16_t count;
            std::memcpy(&count, data, 2);
            if (count > length - 2) return fail(cb, E_ADF1014_BAD_VALUE_FOR_DT, __LINE__);
            n = count > 63 ? 63 : count;
            std::memcpy(text, data + 2, n);
            break;
        }
        case ADU_DT_NCHAR:
        case ADU_DT_NVARCHAR:
        case 54: {
            DataValue chr{text, 63, ADU_DT_CHAR, 0, value->db_collation, 0};
            // Truncation is ignored while the value is coerced into 63 bytes of text, and the
            // caller's setting is restored before the status is checked.
            const uint16_t saved = cb->string_truncation;
            cb->string_truncation = ADF_TRUNC_IGNORE;
            const int32_t s = adu_nvchr_coerce(cb, value, &chr);
            cb->string_truncation = saved;
            if (s != STATUS_OK) return s;
            n = 63;
            break;
        }
        default: return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    }
    // The copied text, at most 63 bytes, is parsed as a numeric literal to find the word.
    return literal_precision(cb, text, text + n, precision_word);
}
