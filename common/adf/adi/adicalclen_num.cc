// Result lengths of decimal arithmetic, aggregates and rounding, of the
// display width of numbers, and of conversions between the installation
// character set, UTF-8 and UTF-16.  Part of adi_0calclen (adicalclen.cc).
#include <algorithm>

#include "adf.h"
#include "adicalclen.h"

using namespace adi_len;

// Widths come from per-size fields of the control block, chosen by the type id and the operand
// length. Any other length, or any other type, returns the failure status of fail(). The width is
// stored only through a non-null pointer, so a null width just checks the arguments.
extern "C" int32_t num_print_scales(AdfControlBlock *cb, int32_t type, int32_t length,
                                    int32_t precision, int32_t *width)
{
    int32_t w = 0;
    // The sign of the type id is dropped, so -10 and 10 follow the same rule.
    switch (type < 0 ? -type : type) {
        case 31:
            if (length == 4)
                w = cb->f4_width;
            else if (length == 8)
                w = cb->f8_width;
            else
                return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            break;
        case 30:
            switch (length) {
                case 1: w = cb->i1_width; break;
                case 2: w = cb->i2_width; break;
                case 4: w = cb->i4_width; break;
                case 8: w = cb->i8_width; break;
                default: return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            }
            break;
        case 10: {
            // The precision sits in the high byte of the low 16 bits and the scale in the low
            // byte. The width is the digit count plus two, one less when the scale is 0, and one
            // more when every digit is a scale digit. For example, 0x0502 gives 5 + 2 = 7, 0x0500
            // gives 6 and 0x0303 gives 6.
            const int32_t p = static_cast<uint16_t>(precision) >> 8;
            const int32_t s = precision & 0xFF;
            w = p + 2 - (s == 0 ? 1 : 0) + (p == s ? 1 : 0);
            break;
        }
        default: return fail(cb, E_ADF2021_BAD_DT_FOR_PRINT, __LINE__);
    }
    if (width != nullptr) *width = w;
    return STATUS_OK;
}

namespace {

// Precision and scale of a decimal operand's db_prec.
int64_t prec_of(int32_t p) { return static_cast<uint16_t>(p) >> 8; }
int64_t scale_of(int32_t p) { return p & 0xFF; }

// The decimal answer (precision, scale): R = precision / 2 + 1.
int32_t set_decimal(Frame &f, int64_t p, int64_t s)
{
    // For example, precision 7 and scale 2 give R = 4 and Q = 7 * 256 + 2 = 1794.
    f.R = p / 2 + 1;
    f.Q = static_cast<int32_t>(p * 256 + s);
    return STATUS_OK;
}

// An ideal precision d above MAXPREC: MAXPREC digits, the scale lowered by
// the excess but kept at least min(t, 4).
int32_t reduce(Frame &f, int64_t d, int64_t s, int64_t t)
{
    // For example, with maxprec 31, d = 35, s = 6 and t = 6, the scale becomes max(6 - 4, 4) = 4
    // and the precision becomes 31.
    return set_decimal(f, f.maxprec, std::max(s - (d - f.maxprec), std::min<int64_t>(t, 4)));
}

// Digits of an integer operand, or 0x22005 for a length without any.
bool digits(Frame &f, int i, int64_t *k, int32_t *status)
{
    *k = int_digits(f.op[i].L);
    // *k holds a usable count only when this returns true; on false the caller must return *status
    // unchanged.
    if (*k != 0) return true;
    *status = fail(f.cb, E_ADF2005_BAD_DTLEN, __LINE__);
    return false;
}

// Each code first computes an ideal precision d and scale from both operands' packed db_prec. If d
// exceeds MAXPREC, the control block's decimal_scale_mode decides the result: the scale is trimmed
// by the excess through reduce(), or the precision is simply clamped to MAXPREC.
int32_t decimal_rule(Frame &f)
{
    const Operand &o0 = f.op[0], &o1 = f.op[1];
    const int64_t p0 = prec_of(o0.P), s0 = scale_of(o0.P);
    const int64_t p1 = prec_of(o1.P), s1 = scale_of(o1.P);
    const int64_t MAXPREC = f.maxprec;
    const int32_t MODE = f.cb->decimal_scale_mode;
    int32_t st = STATUS_OK;
    int64_t k = 0;
    switch (f.code) {
        case ADI_DECADD:
        case ADI_DECBLEND: {
            // For example, adding (5,2) and (7,3) gives s = 3, integer digits max(3,4) = 4 and d =
            // 3 + 4 + 1 = 8, so the result is (8,3). ADI_DECBLEND omits the extra digit.
            const int64_t s = std::max(s0, s1);
            const int64_t d = s + std::max(p0 - s0, p1 - s1) + (f.code == ADI_DECADD ? 1 : 0);
            if (d <= MAXPREC) return set_decimal(f, d, s);
            // Only mode 1 trims the scale here. Every other mode keeps scale s and caps the
            // precision at MAXPREC.
            if (MODE == 1) return reduce(f, d, s, s);
            return set_decimal(f, MAXPREC, s);
        }
        case ADI_DECMUL: {
            // For example, (5,2) times (7,3) gives (12,5).
            const int64_t d = p0 + p1, s = s0 + s1;
            if (d <= MAXPREC) return set_decimal(f, d, s);
            // Any nonzero mode trims the scale, but never below min(max(s0,s1), 4).
            if (MODE != 0) return reduce(f, d, s, std::max(s0, s1));
            return set_decimal(f, MAXPREC, std::min(MAXPREC, s));
        }
        case ADI_DECIMUL:
        case ADI_IDECMUL: {
            // ADI_DECIMUL has the decimal first and the integer second; ADI_IDECMUL is the
            // reverse. The integer's digit count stands in for its precision, and its scale counts
            // as 0.
            const bool dec_first = f.code == ADI_DECIMUL;
            if (!digits(f, dec_first ? 1 : 0, &k, &st)) return st;
            const int64_t p = dec_first ? p0 : p1, s = dec_first ? s0 : s1;
            const int64_t d = k + p;
            if (d <= MAXPREC) return set_decimal(f, d, s);
            if (MODE != 0) return reduce(f, d, s, s);
            return set_decimal(f, MAXPREC, std::min(MAXPREC, s));
        }
        case ADI_DECDIV: {
            // a is the quotient's scale. For example, (10,2) divided by (5,1) gives a = max(5 + 2,
            // 9) + 1 = 10 and d = 8 + 1 + 10 = 19, so the result is (19,10).
            const int64_t a = std::max<int64_t>(p1 + s0, 9) + 1;
            const int64_t d = (p0 - s0) + s1 + a;
            if (MODE != 0) {
                if (d <= MAXPREC) return set_decimal(f, d, a);
                return reduce(f, d, a, std::max(s0, s1));
            }
            // Mode 0 always returns MAXPREC. Its scale is what is left after the dividend's
            // integer digits and s1, but at least min(s0,s1). For example, with MAXPREC 31, (10,2)
            // divided by (5,1) gives (31,22).
            return set_decimal(f, MAXPREC, std::max(MAXPREC - (p0 - s0) - s1, std::min(s0, s1)));
        }
        case ADI_DECIDIV: {
            if (!digits(f, 1, &k, &st)) return st;
            // This equals max(k + s0, 9) + 1. For example, k = 5 and s0 = 2 give 10.
            const int64_t a = k + s0 < 9 ? 10 : k + s0 + 1;
            const int64_t d = (p0 - s0) + a;
            if (MODE != 0) {
                if (d <= MAXPREC) return set_decimal(f, d, a);
                return reduce(f, d, a, s0);
            }
            // The scale is lowered by the excess over MAXPREC and held at 0 or more.
            return set_decimal(f, MAXPREC, std::max<int64_t>(0, a - (d - MAXPREC)));
        }
        case ADI_IDECDIV: {
            if (!digits(f, 0, &k, &st)) return st;
            // The integer dividend contributes k integer digits and no scale.
            const int64_t a = std::max<int64_t>(p1, 9) + 1;
            const int64_t d = k + s1 + a;
            if (MODE != 0) {
                if (d <= MAXPREC) return set_decimal(f, d, a);
                // This trims the scale as reduce() does with t = s1, because a - (d - MAXPREC)
                // equals MAXPREC - k - s1.
                return set_decimal(f, MAXPREC,
                                   std::max(MAXPREC - k - s1, std::min<int64_t>(s1, 4)));
            }
            return set_decimal(f, MAXPREC, std::max<int64_t>(0, MAXPREC - k - s1));
        }
        // The precision is always MAXPREC, and the scale grows by one up to MAXPREC. For example,
        // s0 = 2 gives (MAXPREC,3).
        case ADI_DECAVG: return set_decimal(f, MAXPREC, s0 < MAXPREC ? s0 + 1 : MAXPREC);
        case ADI_DECSUM: return set_decimal(f, MAXPREC, s0);
        case ADI_DECINT:
            if (!digits(f, 0, &k, &st)) return st;
            // The integer's digit count becomes the precision, with scale 0.
            return set_decimal(f, k, 0);
        case ADI_DECFUNC: {
            int64_t v = 0;
            // precision * 256 + scale in an integer of 1, 2 or 4 bytes
            if (o1.L == 8 || !int_value(o1, &v) || v < 0 || v > 0xFFFF)
                return fail(f.cb, E_ADF2005_BAD_DTLEN, __LINE__);
            // For example, v = 0x0A03 gives R = 10 / 2 + 1 = 6 and Q = 0x0A03.
            f.R = (v >> 8) / 2 + 1;
            f.Q = static_cast<int16_t>(static_cast<uint16_t>(v));
            return STATUS_OK;
        }
        // One more digit of precision, unless already at MAXPREC; the scale is kept.
        case ADI_DECROUND: return set_decimal(f, p0 < MAXPREC ? p0 + 1 : p0, s0);
        case ADI_DECCEILFL: return set_decimal(f, p0, 0);
        default: return refuse(f, __LINE__);
    }
}

int32_t print_rule(Frame &f)
{
    const Operand &o0 = f.op[0];
    // An operand length of -1 gives a result length of -1 with success, before any width is looked
    // up.
    if (o0.L == -1) return f.R = -1, STATUS_OK;
    int32_t w = 0;
    const int32_t st = num_print_scales(f.cb, o0.T, static_cast<int32_t>(o0.L), o0.P, &w);
    if (st != STATUS_OK) return st;
    f.Q = 0;
    switch (f.code) {
        case ADI_PRINT: f.R = w; break;
        // For example, a width of 11 gives 11 for ADI_PRINT, 13 for ADI_TPRINT and 22 for
        // ADI_NPRINT. The default branch, reached by ADI_NTPRINT, gives 24.
        case ADI_TPRINT: f.R = static_cast<int64_t>(w) + 2; break;
        case ADI_NPRINT: f.R = 2 * static_cast<int64_t>(w); break;
        default: f.R = 2 * static_cast<int64_t>(w) + 2; break;
    }
    return STATUS_OK;
}

// 2 x NF x a character length, 2 when that leaves nothing.
int64_t to_units(const Frame &f, int64_t chars)
{
    // For example, nf = 2 and 10 characters give 40. A length of zero or less, such as a varying
    // length of 2 less its 2, gives 2.
    const int64_t x = 2 * f.nf * chars;
    return x <= 0 ? 2 : x;
}

// Each code turns the source length into a result length. Lengths that include a count take 2 off
// the source first and add 2 to the result after capping at f.cap. The _EXT codes are never
// capped, and lengths of zero or less are raised to a floor.
int32_t conversion_rule(Frame &f)
{
    const Operand &o0 = f.op[0];
    const int64_t L0 = o0.L;
    f.Q = 0;
    if (L0 == -1) return f.R = -1, STATUS_OK;
    const int64_t cap = f.cap;
    auto at_least_one = [](int64_t v) { return v <= 0 ? INT64_C(1) : v; };
    switch (f.code) {
        case ADI_CTOU: {
            int64_t x;
            // With result type 27 the count of 2 is removed before the conversion and added back
            // after the cap. For example, L0 = 12 and nf = 1 give min(20, cap) + 2.
            if (f.rtype == 27) {
                x = o0.T != 24 ? to_units(f, L0 - 2) : std::max<int64_t>(L0 - 2, 2);
                f.R = std::min(x, cap) + 2;
            } else {
                // A source of type 23 keeps its length, with a floor of 2. Any other source is
                // scaled by to_units.
                x = o0.T == 23 ? std::max<int64_t>(L0, 2) : to_units(f, L0);
                f.R = std::min(x, cap);
            }
            break;
        }
        case ADI_CTOVARU:
            f.R = std::min(o0.T == 23 ? std::max<int64_t>(L0, 2) : to_units(f, L0), cap) + 2;
            break;
        case ADI_VARCTOU:
            f.R = std::min(o0.T == 24 ? std::max<int64_t>(L0 - 2, 2) : to_units(f, L0 - 2), cap);
            break;
        case ADI_VARCTOVARU: f.R = std::min(to_units(f, L0 - 2), cap) + 2; break;
        // Two source bytes make one unit, and uf multiplies the unit count. For example, L0 = 20
        // and uf = 3 give min(30, cap). An odd byte is dropped by the integer division.
        case ADI_UTOC: f.R = std::min(at_least_one(f.uf * (L0 / 2)), cap); break;
        case ADI_UTOVARC: f.R = std::min(at_least_one(f.uf * (L0 / 2)), cap) + 2; break;
        case ADI_VARUTOC: f.R = std::min(at_least_one(f.uf * ((L0 - 2) / 2)), cap); break;
        case ADI_VARUTOVARC: f.R = std::min(at_least_one(f.uf * ((L0 - 2) / 2)), cap) + 2; break;
        // The _EXT variants apply the same arithmetic without the cap.
        case ADI_UTOC_EXT: f.R = at_least_one(f.uf * (L0 / 2)); break;
        case ADI_UTOVARC_EXT: f.R = at_least_one(f.uf * (L0 / 2)) + 2; break;
        case ADI_VARUTOC_EXT: f.R = at_least_one(f.uf * ((L0 - 2) / 2)); break;
        case ADI_VARUTOVARC_EXT: f.R = at_least_one(f.uf * ((L0 - 2) / 2)) + 2; break;
        // This has no floor of 1, so L0 = 0 gives 2.
        case ADI_CTOVARC: f.R = std::min(f.umax * L0, cap) + 2; break;
        case ADI_VARCTOC: f.R = std::min(at_least_one(f.umax * (L0 - 2)), cap); break;
        case ADI_VARCTOVARC: f.R = std::min(at_least_one(f.umax * (L0 - 2)), cap) + 2; break;
        default: return refuse(f, __LINE__);
    }
    return STATUS_OK;
}

}  // namespace

namespace adi_len {

// *handled is set to false only for codes outside this file's rules; the status is then success
// and f is untouched. The binary decimal codes return -1 when either operand length is -1, and the
// unary ones when the first is.
int32_t eval_numeric_conv(Frame &f, bool *handled)
{
    *handled = true;
    switch (f.code) {
        case ADI_DECADD:
        case ADI_DECMUL:
        case ADI_DECIMUL:
        case ADI_IDECMUL:
        case ADI_DECDIV:
        case ADI_DECIDIV:
        case ADI_IDECDIV:
        case ADI_DECBLEND:
            if (f.op[0].L == -1 || f.op[1].L == -1) return f.R = -1, STATUS_OK;
            return decimal_rule(f);
        case ADI_DECAVG:
        case ADI_DECSUM:
        case ADI_DECINT:
        case ADI_DECROUND:
        case ADI_DECCEILFL:
            if (f.op[0].L == -1) return f.R = -1, STATUS_OK;
            return decimal_rule(f);
        // ADI_DECFUNC skips the -1 check because its length comes from the second operand's value.
        case ADI_DECFUNC: return decimal_rule(f);
        case ADI_PRINT:
        case ADI_TPRINT:
        case ADI_NPRINT:
        case ADI_NTPRINT: return print_rule(f);
        case ADI_CTOU:
        case ADI_UTOC:
        case ADI_CTOVARU:
        case ADI_VARCTOU:
        case ADI_UTOVARC:
        case ADI_VARUTOC:
        case ADI_VARUTOVARC:
        case ADI_VARCTOVARU:
        case ADI_CTOVARC:
        case ADI_VARCTOC:
        case ADI_VARCTOVARC:
        case ADI_UTOVARC_EXT:
        case ADI_VARUTOVARC_EXT:
        case ADI_UTOC_EXT:
        case ADI_VARUTOC_EXT: return conversion_rule(f);
        default: *handled = false; return STATUS_OK;
    }
}

}  // namespace adi_len
