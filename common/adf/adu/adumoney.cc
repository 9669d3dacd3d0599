// The money type: an 8-byte float counting cents.  Comparison, rounding to
// whole cents, arithmetic, conversions to and from numbers and text, the
// session's money text and the histogram element.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "adunumtype.h"
#include "adunvchr.h"
#include "adustr.h"
#include "cv.h"
#include "ex.h"
#include "me.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adumoney";
// Sums and differences are refused beyond plus or minus this many cents (14 nines).
constexpr double kMaxCents = 99999999999999.0;
// Rounding refuses once the nudged value reaches this bound in either direction, so nothing rounds
// up to 1e14 cents.
constexpr double kRoundLimit = 99999999999999.5;
// Units at or beyond this, in either direction, are refused before they are multiplied by 100;
// e.g. 1e12 units would be 1e14 cents.
constexpr double kMaxUnits = 1000000000000.49;
// Added away from zero before rounding, so a product that falls just below .5 through
// representation error still rounds up: 1.005 units times 100 is 100.49999999999999, nudged to
// 100.500001, giving 101 cents.
constexpr double kNudge = 1e-6;
// The padded width of money text, and the size of the staging buffer in adu_cpmnytostr.
constexpr int32_t kMoneyTextWidth = 20;

int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Read through memcpy, so db_data needs no particular alignment.
double cents_of(const DataValue *v)
{
    double d;
    std::memcpy(&d, v->db_data, 8);
    return d;
}

void put_cents(DataValue *v, double d) { std::memcpy(v->db_data, &d, 8); }

// The datatype code counts as money whatever its sign.
bool is_money(const DataValue *v) { return std::abs(v->db_datatype) == ADU_DT_MONEY; }

// An operand in cents: money as it is, anything else through
// ad0_makedbl times 100.
int32_t operand_cents(AdfControlBlock *cb, DataValue *v, double *cents);

}  // namespace

extern "C" int32_t adu_2strtomny_strict(AdfControlBlock *cb, DataValue *text, DataValue *result,
                                        int32_t strict);

extern "C" int32_t adu_2strtomny(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    // Non-strict: the text need not carry the currency symbol.
    return adu_2strtomny_strict(cb, source, result, 0);
}

// A non-money operand as a double in currency units.
extern "C" int32_t ad0_makedbl(AdfControlBlock *cb, DataValue *value, double *units)
{
    // Dispatches on the magnitude of the datatype code. For packed decimals, db_prec holds the
    // precision in its high byte and the scale in its low byte.
    switch (std::abs(value->db_datatype)) {
        case ADU_DT_FLOAT:
            if (value->db_length == 4) {
                float f;
                std::memcpy(&f, value->db_data, 4);
                *units = f;
            } else if (value->db_length == 8) {
                std::memcpy(units, value->db_data, 8);
            } else {
                return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            }
            return STATUS_OK;
        case ADU_DT_DECIMAL:
            CVpkf(value->db_data, static_cast<uint16_t>(value->db_prec) >> 8, value->db_prec & 0xFF,
                  units);
            return STATUS_OK;
        case ADU_DT_INTEGER:
            switch (value->db_length) {
                case 1: {
                    int8_t x;
                    std::memcpy(&x, value->db_data, 1);
                    *units = x;
                    return STATUS_OK;
                }
                case 2: {
                    int16_t x;
                    std::memcpy(&x, value->db_data, 2);
                    *units = x;
                    return STATUS_OK;
                }
                case 4: {
                    int32_t x;
                    std::memcpy(&x, value->db_data, 4);
                    *units = x;
                    return STATUS_OK;
                }
                case 8: {
                    int64_t x;
                    std::memcpy(&x, value->db_data, 8);
                    *units = static_cast<double>(x);
                    return STATUS_OK;
                }
                default: return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            }
        // Any other type is parsed as money text into a local 8-byte cell and returned in units,
        // so "$1.25" gives 1.25 when "$" is the session symbol.
        default: {
            double cents = 0;
            DataValue m{&cents, 8, ADU_DT_MONEY, 0, 0, 0};
            const int32_t s = adu_2strtomny(cb, value, &m);
            if (s != STATUS_OK) return s;
            *units = cents / 100.0;
            return STATUS_OK;
        }
    }
}

namespace {

int32_t operand_cents(AdfControlBlock *cb, DataValue *v, double *cents)
{
    // Money is taken as its cents unchanged; any other value goes through units times 100, so the
    // integer 3 gives 300.
    if (is_money(v)) {
        *cents = cents_of(v);
        return STATUS_OK;
    }
    double units = 0;
    const int32_t s = ad0_makedbl(cb, v, &units);
    if (s != STATUS_OK) return s;
    *cents = units * 100.0;
    return STATUS_OK;
}

}  // namespace

extern "C" int32_t adu_6mny_cmp(AdfControlBlock *, DataValue *a, DataValue *b, int32_t *result)
{
    const double x = cents_of(a), y = cents_of(b);
    *result = x > y ? 1 : (x < y ? -1 : 0);
    return STATUS_OK;
}

// Rounds a cents amount to a whole number, half away from zero after the nudge: 123.5 gives 124,
// -123.5 gives -124, and -0.3 gives 0, never negative zero.
extern "C" int32_t adu_11mny_round(AdfControlBlock *cb, double *amount)
{
    const double v = *amount;
    // A NaN is never converted to an integer.
    if (std::isnan(v)) return fail(cb, E_ADF5031_MONEY_TOO_LARGE, __LINE__);
    const bool neg = v < 0;
    const double nudged = neg ? v - kNudge : v + kNudge;
    if (nudged >= kRoundLimit) return fail(cb, E_ADF5031_MONEY_TOO_LARGE, __LINE__);
    if (nudged <= -kRoundLimit) return fail(cb, E_ADF5032_MONEY_TOO_SMALL, __LINE__);
    const double magnitude = std::fabs(nudged);
    // The limits above keep the magnitude below 1e14, which fits in an int64.
    int64_t whole = static_cast<int64_t>(magnitude);
    if (magnitude - static_cast<double>(whole) >= 0.5) ++whole;
    double out = static_cast<double>(whole);
    if (neg && whole != 0) out = -out;
    *amount = out;
    return STATUS_OK;
}

namespace {

// The unchecked value is written before the range test, so on failure the result area already
// holds the out-of-range amount.
int32_t store_checked(AdfControlBlock *cb, double d, DataValue *result)
{
    put_cents(result, d);
    if (d > kMaxCents) return fail(cb, E_ADF5031_MONEY_TOO_LARGE, __LINE__);
    if (d < -kMaxCents) return fail(cb, E_ADF5032_MONEY_TOO_SMALL, __LINE__);
    return STATUS_OK;
}

// The unrounded value is written first and replaced by the rounded one only when rounding
// succeeds.
int32_t store_rounded(AdfControlBlock *cb, double d, DataValue *result)
{
    put_cents(result, d);
    const int32_t s = adu_11mny_round(cb, &d);
    if (s == STATUS_OK) put_cents(result, d);
    return s;
}

}  // namespace

extern "C" int32_t adu_4mny_addu(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result)
{
    return store_checked(cb, cents_of(a) + cents_of(b), result);
}

extern "C" int32_t adu_12mny_subu(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                  DataValue *result)
{
    return store_checked(cb, cents_of(a) - cents_of(b), result);
}

extern "C" int32_t adu_3mny_absu(AdfControlBlock *, DataValue *a, DataValue *result)
{
    put_cents(result, std::fabs(cents_of(a)));
    return STATUS_OK;
}

extern "C" int32_t adu_posmny(AdfControlBlock *, DataValue *a, DataValue *result)
{
    put_cents(result, cents_of(a));
    return STATUS_OK;
}

extern "C" int32_t adu_negmny(AdfControlBlock *, DataValue *a, DataValue *result)
{
    put_cents(result, -cents_of(a));
    return STATUS_OK;
}

extern "C" int32_t adu_2mnytomny(AdfControlBlock *, DataValue *a, DataValue *result)
{
    put_cents(result, cents_of(a));
    return STATUS_OK;
}

// Money times money or number, divided by 100 to stay in cents: $2.00 times the integer 3 is 200
// times 300 over 100, which is 600 cents.
extern "C" int32_t adu_10mny_multu(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                   DataValue *result)
{
    double x = 0, y = 0;
    int32_t s = operand_cents(cb, a, &x);
    if (s == STATUS_OK) s = operand_cents(cb, b, &y);
    if (s != STATUS_OK) return s;
    return store_rounded(cb, x * y / 100.0, result);
}

// The ratio times 100 keeps cents: $6.00 divided by 3 is 600 over 300 times 100, which is 200
// cents. A zero divisor stores 0 cents, signals EXMNYDIV and still returns success.
extern "C" int32_t adu_8mny_divu(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result)
{
    double x = 0, y = 0;
    int32_t s = operand_cents(cb, a, &x);
    if (s == STATUS_OK) s = operand_cents(cb, b, &y);
    if (s != STATUS_OK) return s;
    if (y == 0) {
        put_cents(result, 0.0);
        EXsignal(EXMNYDIV, 0);
        return STATUS_OK;
    }
    return store_rounded(cb, x / y * 100.0, result);
}

// The dividend goes through ad0_makedbl as units, and the money divisor is turned into units, so
// the quotient is a plain number written as a 4- or 8-byte float. A zero divisor stores 0 and
// signals EXMNYDIV only after the store.
extern "C" int32_t adu_7mny_divf(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result)
{
    double dividend = 0;
    const int32_t s = ad0_makedbl(cb, a, &dividend);
    if (s != STATUS_OK) return s;
    if (result->db_length != 4 && result->db_length != 8)
        return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
    const double divisor = cents_of(b) / 100.0;
    double q = 0;
    const bool zero = divisor == 0;
    if (!zero) q = dividend / divisor;
    if (result->db_length == 4) {
        const float f = static_cast<float>(q);
        std::memcpy(result->db_data, &f, 4);
    } else {
        std::memcpy(result->db_data, &q, 8);
    }
    if (zero) EXsignal(EXMNYDIV, 0);
    return STATUS_OK;
}

extern "C" int32_t adu_numtomny(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    double units = 0;
    const int32_t s = ad0_makedbl(cb, source, &units);
    if (s != STATUS_OK) return s;
    // The range test is done on units, before the multiplication, and the product is then rounded
    // to whole cents.
    if (units >= kMaxUnits) return fail(cb, E_ADF5031_MONEY_TOO_LARGE, __LINE__);
    if (units <= -kMaxUnits) return fail(cb, E_ADF5032_MONEY_TOO_SMALL, __LINE__);
    return store_rounded(cb, units * 100.0, result);
}

extern "C" int32_t adu_1mnytonum(AdfControlBlock *cb, DataValue *money, DataValue *result)
{
    const double units = cents_of(money) / 100.0;
    switch (std::abs(result->db_datatype)) {
        case ADU_DT_DECIMAL: {
            // Precision from the high byte of db_prec and scale from its low byte, as for packed
            // operands.
            const int32_t p = static_cast<uint16_t>(result->db_prec) >> 8;
            const int32_t s = result->db_prec & 0xFF;
            if (CVfpk(p, s, result->db_data, units) == CV_OVERFLOW) {
                // A packed zero stands in place of the value that does not fit.
                CVlpk(0, p, s, result->db_data);
                EXsignal(EXDECOVF, 0);
            }
            return STATUS_OK;
        }
        case ADU_DT_FLOAT:
            if (result->db_length == 8) {
                std::memcpy(result->db_data, &units, 8);
            } else if (result->db_length == 4) {
                const float f = static_cast<float>(units);
                std::memcpy(result->db_data, &f, 4);
            } else {
                return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            }
            return STATUS_OK;
        default:
            // A target this routine cannot fill is refused, never left as it was
            // with a success.
            return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    }
}

// The histogram element is whole units, truncated toward zero and clamped to the 32-bit range,
// with NaN as 0; e.g. 12345 cents gives 123.
extern "C" int32_t adu_5mnyhmap(AdfControlBlock *, DataValue *money, DataValue *result)
{
    const double units = cents_of(money) / 100.0;
    int32_t h;
    if (std::isnan(units))
        h = 0;
    else if (units > 2147483647.0)
        h = INT32_MAX;
    else if (units < -2147483648.0)
        h = INT32_MIN;
    else
        h = static_cast<int32_t>(units);
    std::memcpy(result->db_data, &h, 4);
    return STATUS_OK;
}

namespace {

// The session's money text of a value, NUL-terminated; returns its length.
// out holds 64 bytes.
int32_t money_text(AdfControlBlock *cb, double cents, bool pad, char *out)
{
    const char dc = cb->decimal_given ? cb->decimal_char[0] : '.';
    if (cents == 0) cents = 0.0;  // either sign of zero prints as zero
    const bool neg = cents < 0;
    const double magnitude = std::fabs(cents);
    const int32_t prec = cb->money_prec;
    double shown = magnitude;
    // With precision 0 or 1 the amount is shown in whole units or tenths, so the zero-decimal
    // formatting below prints exactly the digits to keep.
    if (prec == 0)
        shown = magnitude / 100.0;
    else if (prec == 1)
        shown = magnitude / 10.0;

    // The "00" prefix guarantees at least three digits before the decimal character is inserted: 5
    // cents becomes "005", then "0.05".
    char digits[72] = "00";
    char formatted[64];
    int32_t flen = 0;
    CVfa(shown, kMoneyTextWidth, 0, 'f', dc, formatted, &flen);
    const char *f = formatted;
    while (*f == ' ') ++f;
    std::strncat(digits, f, sizeof digits - 3);
    int32_t n = static_cast<int32_t>(std::strlen(digits));
    int32_t frac = 0;
    if (prec == 1 || prec == 2) {
        frac = prec;
        // Move the last prec digits one place right; the decimal character
        // goes before them.
        for (int32_t i = 0; i < frac; ++i) digits[n - i] = digits[n - 1 - i];
        digits[n - frac] = dc;
        ++n;
        digits[n] = '\0';
    }
    // Leading zeros, keeping one integer digit.
    const int32_t last_integer = n - 1 - (frac ? frac + 1 : 0);
    int32_t start = 0;
    while (start < last_integer && digits[start] == '0') ++start;

    char text[64];
    int32_t len = 0;
    // Appends at most what still fits in 63 bytes, so a long symbol cannot overrun text.
    auto put = [&](const char *s, int32_t k) {
        if (k > static_cast<int32_t>(sizeof text) - 1 - len) k = sizeof text - 1 - len;
        std::memcpy(text + len, s, k);
        len += k;
    };
    char symbol[9] = {};
    // The symbol field is copied into a 9-byte buffer so it is NUL-terminated even when all 8
    // bytes are used.
    std::memcpy(symbol, cb->money_symbol, 8);
    const int32_t slen = static_cast<int32_t>(std::strlen(symbol));
    // money_sign_pos 0 puts the symbol before the sign ("$-12.34"), 1 puts it after the digits;
    // any other value prints no symbol.
    if (cb->money_sign_pos == 0) put(symbol, slen);
    if (neg) put("-", 1);
    put(digits + start, n - start);
    if (cb->money_sign_pos == 1) put(symbol, slen);

    int32_t lead = 0;
    // Only padded text is filled with leading blanks up to 20 characters; longer text is left as
    // it is.
    if (pad && len < kMoneyTextWidth) lead = kMoneyTextWidth - len;
    std::memset(out, ' ', lead);
    std::memcpy(out + lead, text, len);
    out[lead + len] = '\0';
    return lead + len;
}

}  // namespace

extern "C" int32_t adu_9mnytostr(AdfControlBlock *cb, DataValue *money, DataValue *result)
{
    const int32_t rt = std::abs(result->db_datatype);
    char text[64];
    const int32_t len =
        money_text(cb, cents_of(money), cb->money_right_justify && rt != ADU_DT_LONGTEXT, text);
    if (rt == ADU_DT_NCHAR || rt == ADU_DT_NVARCHAR) {
        // A national target of db_length bytes gets a char staging value of (db_length - 2) / 2 +
        // 2 bytes, e.g. 42 bytes gives 22; the text is moved there and then coerced into the
        // target.
        const int32_t room = (result->db_length - 2) / 2 + 2;
        if (room <= 0) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
        STATUS st = OK;
        void *tmp = QXMEreqmem(0, room, 0, &st);
        if (tmp == nullptr || st != OK) {
            if (tmp) MEfree(tmp);
            return fail(cb, E_ADF2042_MEMALLOC, __LINE__);
        }
        DataValue t{tmp,
                    room,
                    static_cast<int16_t>(rt == ADU_DT_NCHAR ? ADU_DT_CHAR : ADU_DT_VARCHAR),
                    0,
                    result->db_collation,
                    0};
        int32_t s = adu_movestring(cb, text, len, 0, &t);
        if (s == STATUS_OK) s = adu_nvchr_coerce(cb, &t, result);
        MEfree(tmp);
        return s;
    }
    return adu_movestring(cb, text, len, 0, result);
}

extern "C" int32_t adu_cpmnytostr(AdfControlBlock *cb, DataValue *money, DataValue *result)
{
    char tmp[kMoneyTextWidth];
    DataValue t{tmp, kMoneyTextWidth, ADU_DT_C, 0, 0, 0};
    const int32_t s = adu_9mnytostr(cb, money, &t);
    // Any status with its low bit set is returned as it is.
    if (s & 1) return s;
    const int32_t rt = std::abs(result->db_datatype);
    char *area = static_cast<char *>(result->db_data);
    int32_t room = result->db_length;
    // Counted targets get their length field set to the whole remaining room, since the area after
    // it is blank-filled to that size.
    if (rt == ADU_DT_VARCHAR || rt == ADU_DT_TEXT || rt == ADU_DT_LONGTEXT) {
        if (room < 2) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
        room -= 2;
        const uint16_t count = static_cast<uint16_t>(room);
        std::memcpy(area, &count, 2);
        area += 2;
    } else if (rt != ADU_DT_C && rt != ADU_DT_CHAR) {
        return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    }
    std::memset(area, ' ', room);
    const int32_t k = room < kMoneyTextWidth ? room : kMoneyTextWidth;
    // Right justification copies the last k bytes of the 20-byte staging text to the end of the
    // area; otherwise its first k bytes go to the start.
    if (cb->money_right_justify)
        std::memcpy(area + room - k, tmp + kMoneyTextWidth - k, k);
    else
        std::memcpy(area, tmp, k);
    return s;
}
