// The money text parser: a sign, the session's currency symbol before or
// after the number, the session's decimal character, blanks around the
// parts and an exponent form, into cents held in an 8-byte float.
#include <cstring>

#include "adf.h"
#include "adustr.h"
#include "adustrfn.h"
#include "cm.h"
#include "cv.h"
#include "me.h"

namespace {

// Passed to aduErrorFcn with every failure below, together with the source line, so a reported
// error points at the exact check that refused the text.
constexpr char kUnit[] = "common/adf/adu/adumnyparse";
// Checked on the magnitude while digits accumulate, so a text with fifteen integer digits fails
// before the scan ends, and checked again with the sign once the amount has been scaled to cents.
constexpr double kLimit = 99999999999999.0;  // cents, 14 digits
// Both staging buffers in exponent_form hold this many bytes plus a terminating NUL, and texts of
// this length or longer are refused there before any copy.
constexpr int32_t kMaxExponentText = 31;     // the whole text of an exponent form is shorter

// The value returned is whatever aduErrorFcn returns; callers pass it straight back as their own
// status.
int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// utf8 selects the UTF-8 property and case routines for bytes at or above 0x80, and rules is
// handed to adu_charlen to size each character.
struct Rules {
    bool utf8;
    int32_t rules;
};

// The length is at least 1 and at most the bytes left, so every loop that advances by it makes
// progress and never steps past end, even on a multi-byte sequence cut off at the tail.
int32_t char_len(const Rules &r, const unsigned char *p, const unsigned char *end)
{
    int32_t n = adu_charlen(r.rules, p);
    if (n < 1) n = 1;
    if (n > end - p) n = static_cast<int32_t>(end - p);
    return n;
}

uint16_t attr(const Rules &r, const unsigned char *p, int32_t n)
{
    // A UTF-8 lead byte takes its attributes from cmu_getutf8property; any other byte is looked up
    // in the single-byte table by its value.
    if (r.utf8 && p[0] >= 0x80) return cmu_getutf8property(p, n);
    return CM_AttrTab[p[0]];
}

// The lower-case form of the character at p (n bytes) in a zero-padded
// 6-byte cell.
void fold(const Rules &r, const unsigned char *p, int32_t n, unsigned char cell[6])
{
    // Zero-filling first lets two cells be compared with memcmp over all six bytes, so characters
    // of different byte lengths never match by leftover bytes.
    std::memset(cell, 0, 6);
    if (r.utf8 && p[0] >= 0x80) {
        unsigned char out[4];
        const int32_t k = cmu_getutf8_tolower(p, n, out, 0);
        // At most four folded bytes are kept; the remaining bytes of the cell stay zero.
        std::memcpy(cell, out, static_cast<size_t>(k > 4 ? 4 : k));
        return;
    }
    // Only a single-byte upper-case character goes through the case table; anything else is copied
    // unchanged, up to six bytes.
    if (n == 1 && (CM_AttrTab[p[0]] & CM_A_UPPER)) {
        cell[0] = CM_CaseTab[p[0]];
        return;
    }
    std::memcpy(cell, p, static_cast<size_t>(n > 6 ? 6 : n));
}

// Skips blanks and double-byte blanks of the symbol.
const unsigned char *skip_symbol_blanks(const unsigned char *s, const unsigned char *end)
{
    for (;;) {
        // A two-byte pair is skipped only when the attribute table gives 0xA1 all of the 0x190
        // bits; otherwise only single blanks are skipped.
        if (s < end && *s == ' ') {
            ++s;
        } else if (end - s >= 2 && s[0] == 0xA1 && s[1] == 0xA1 &&
                   (CM_AttrTab[0xA1] & 0x190) == 0x190) {
            s += 2;
        } else {
            return s;
        }
    }
}

// State of one left-to-right scan. amount holds an integer-valued count that becomes cents at the
// end; ended marks that a blank or the symbol followed the number, so later digits are refused;
// fraction_digits counts every digit after the decimal character, including those dropped.
struct Parse {
    double amount = 0;
    char sign = '+';
    bool sign_seen = false, digits = false, decimal = false, fraction = false, ended = false,
         symbol = false;
    int32_t fraction_digits = 0;
};

// The exponent form: the whole text converts as a number.
int32_t exponent_form(AdfControlBlock *cb, const unsigned char *text, int32_t length,
                      const unsigned char *after_sign, const unsigned char *end, char decimal,
                      DataValue *result)
{
    // tail is the text after the exponent's sign; it must fit in 30 bytes, and the whole text must
    // be shorter than kMaxExponentText, so both buffers keep their terminating NUL.
    const int32_t tail = static_cast<int32_t>(end - after_sign);
    if (tail > 30 || length >= kMaxExponentText) return fail(cb, E_ADF5020_MNY_SYNTAX, __LINE__);
    char digits[kMaxExponentText + 1] = {};
    std::memcpy(digits, after_sign, static_cast<size_t>(tail));
    int32_t exponent = 0;
    // The exponent digits must convert as an integer through cv_al, otherwise the text is a syntax
    // error.
    if (CV_fvp->cv_al(digits, &exponent) != OK) return fail(cb, E_ADF5020_MNY_SYNTAX, __LINE__);
    char whole[kMaxExponentText + 1] = {};
    std::memcpy(whole, text, static_cast<size_t>(length));
    double value = 0;
    // The full text, sign and mantissa included, is converted with the session decimal character,
    // e.g. "1.5e+2" gives 150 units.
    if (CVaf(whole, decimal, &value) != OK) return fail(cb, E_ADF5020_MNY_SYNTAX, __LINE__);
    // Wrapped as an 8-byte value of datatype 31 and handed to adu_numtomny, which applies its own
    // range checks and rounds units times 100 to whole cents.
    DataValue number{};
    number.db_data = &value;
    number.db_length = 8;
    number.db_datatype = 31;
    number.db_prec = 0;
    number.db_collation = -1;
    return adu_numtomny(cb, &number, result);
}

int32_t parse(AdfControlBlock *cb, const unsigned char *text, int32_t length, const Rules &r,
              bool strict, DataValue *result)
{
    // The session's decimal character when one is given, otherwise '.'.
    const char decimal = cb->decimal_given ? cb->decimal_char[0] : '.';
    const unsigned char *sym = reinterpret_cast<const unsigned char *>(cb->money_symbol);
    // strnlen bounds the symbol by its field size, so the scan stops at the end of the field even
    // when no NUL is present.
    const unsigned char *sym_end = sym + strnlen(cb->money_symbol, sizeof cb->money_symbol);
    while (sym < sym_end && *sym == ' ') ++sym;

    const unsigned char *p = text, *end = text + length;
    Parse s;
    // Each branch either consumes at least one byte and continues, or returns, so the scan ends
    // after at most length bytes.
    while (p < end) {
        const int32_t n = char_len(r, p, end);
        const unsigned char c = p[0];
        // A digit must be a single byte in '0'..'9' that the attribute table also marks as a
        // digit.
        if (n == 1 && c >= '0' && c <= '9' && (attr(r, p, n) & CM_A_DIGIT)) {
            // A digit after an ended number fails, e.g. "12 3" fails on the 3.
            if (s.ended) return fail(cb, E_ADF5020_MNY_SYNTAX, __LINE__);
            const int32_t d = c - '0';
            // Integer digits and the first two fraction digits shift into amount; a third fraction
            // digit above 4 adds one, and later digits are ignored. "1.236" gives 1, 12, 123, then
            // 124 cents.
            if (!s.fraction) {
                s.amount = s.amount * 10 + d;
            } else if (++s.fraction_digits <= 2) {
                s.amount = s.amount * 10 + d;
            } else if (s.fraction_digits == 3 && d > 4) {
                s.amount += 1;
            }
            // Checked on the magnitude before scaling; the error chosen depends on the sign seen
            // so far.
            if (s.amount > kLimit)
                return fail(cb, s.sign == '-' ? E_ADF5032_MNY_UNDERFLOW : E_ADF5031_MNY_OVERFLOW,
                            __LINE__);
            s.digits = true;
            p += n;
            continue;
        }
        if (c == ' ') {
            // A blank after digits or after the decimal character ends the number; leading blanks,
            // and blanks between the sign or symbol and the digits, are simply skipped.
            if (s.digits || s.decimal) s.ended = true;
            ++p;
            continue;
        }
        if (c == '+' || c == '-') {
            // A sign is taken once, and only before any digit or decimal character: "-5" and "$
            // -5" pass, "5-" and "--5" fail.
            if (s.sign_seen || s.digits || s.decimal) return fail(cb, E_ADF5021_MNY_SIGN, __LINE__);
            s.sign = static_cast<char>(c);
            s.sign_seen = true;
            s.digits = false;
            s.fraction = false;
            ++p;
            continue;
        }
        if (c == static_cast<unsigned char>(decimal)) {
            // A second decimal character fails; the first switches later digits into the fraction
            // count.
            if (s.decimal) return fail(cb, E_ADF5022_MNY_DECIMAL, __LINE__);
            s.decimal = s.fraction = true;
            ++p;
            continue;
        }
        // The currency symbol, or an exponent.
        if (s.symbol) return fail(cb, E_ADF5020_MNY_SYNTAX, __LINE__);
        // Text and symbol are compared one character at a time in lower-case form. Blanks in the
        // symbol are skipped after each matched character, but the text side is not, so the text
        // must hold the non-blank symbol characters in sequence.
        const unsigned char *t = p, *y = sym;
        bool differs = false;
        while (y < sym_end) {
            // The text ended before the whole symbol was matched.
            if (t >= end) return fail(cb, E_ADF5020_MNY_SYNTAX, __LINE__);  // symbol cut short
            const int32_t tn = char_len(r, t, end), yn = char_len(r, y, sym_end);
            unsigned char a[6], b[6];
            fold(r, t, tn, a);
            fold(r, y, yn, b);
            if (std::memcmp(a, b, 6) != 0) {
                differs = true;
                break;
            }
            t += tn;
            y = skip_symbol_blanks(y + yn, sym_end);
        }
        // y > sym requires at least one matched symbol character, so an empty or all-blank session
        // symbol never matches anything.
        if (!differs && y > sym) {
            s.symbol = true;
            // A symbol after digits ends the number, so "5$3" fails on the 3.
            if (s.digits) s.ended = true;
            p = t;
            continue;
        }
        // Past the symbol test only an exponent may follow, and only after digits or an ended
        // number.
        if (!s.digits && !s.ended) return fail(cb, E_ADF5020_MNY_SYNTAX, __LINE__);
        const int32_t tn = char_len(r, t, end);
        unsigned char cell[6];
        fold(r, t, tn, cell);
        // A single-byte 'e' or 'E' directly followed by a sign; the whole original text, not only
        // what was scanned, goes to exponent_form, e.g. "5e+2".
        if (cell[0] == 'e' && cell[1] == 0 && t + tn < end && (t[tn] == '+' || t[tn] == '-')) {
            // Strict parsing needs the symbol, which an exponent form lacks.
            if (strict && !s.symbol) return fail(cb, E_ADF5020_MNY_SYNTAX, __LINE__);
            return exponent_form(cb, text, length, t + tn + 1, end, decimal, result);
        }
        return fail(cb, E_ADF5020_MNY_SYNTAX, __LINE__);
    }
    // Strict parsing refuses a text without the symbol: with "$" as the session symbol, "12.50"
    // fails and "$12.50" passes.
    if (strict && !s.symbol) return fail(cb, E_ADF5020_MNY_SYNTAX, __LINE__);
    // Scales by the fraction digits seen: none multiplies by 100, one by 10, two or more by
    // nothing; "1.2" gives 12, then 120 cents.
    for (int32_t k = s.fraction_digits; k < 2; ++k) s.amount *= 10;
    if (s.sign == '-') s.amount = -s.amount;
    // Rechecked after scaling, since multiplying by 100 can push a 13-digit integer part past the
    // limit, e.g. 1000000000000 becomes 1e14 cents.
    if (s.amount > kLimit) return fail(cb, E_ADF5031_MNY_OVERFLOW, __LINE__);
    if (s.amount < -kLimit) return fail(cb, E_ADF5032_MNY_UNDERFLOW, __LINE__);
    // The caller's 8-byte area is written only when the whole text has been accepted.
    std::memcpy(result->db_data, &s.amount, sizeof s.amount);
    return STATUS_OK;
}

}  // namespace

extern "C" int32_t adu_2strtomny_strict(AdfControlBlock *cb, DataValue *text, DataValue *result,
                                        int32_t strict)
{
    // The result must be an 8-byte area; anything else is an internal error before the text is
    // looked at.
    if (result->db_data == nullptr || result->db_length != 8)
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    // Only the low byte of strict is tested.
    const bool strict_on = (strict & 0xFF) != 0;
    DataValue source = *text;
    void *area = nullptr;
    const int16_t t = adf_base_type(text->db_datatype);
    if (t == ADU_DT_NCHAR || t == ADU_DT_NVARCHAR) {
        // Up to 3 bytes for each UTF-16 unit: nothing of the text is cut.
        DataValue conv{};
        if (t == ADU_DT_NCHAR) {
            conv.db_datatype = ADU_DT_CHAR;
            // Three bytes per UTF-16 unit: a 10-byte nchar (5 units) gets 15 bytes, and a 12-byte
            // counted value (2-byte count plus 5 units) gets 17.
            conv.db_length = text->db_length / 2 * 3;
        } else {
            conv.db_datatype = ADU_DT_VARCHAR;
            conv.db_length = (text->db_length - 2) / 2 * 3 + 2;
        }
        conv.db_prec = text->db_prec;
        conv.db_collation = text->db_collation;
        // At least 2 bytes, so a counted value always has room for its length field.
        if (conv.db_length < 2) conv.db_length = 2;
        STATUS mst = 0;
        // From here on, area is freed on every return path.
        area = QXMEreqmem(0, static_cast<size_t>(conv.db_length), 1, &mst);
        if (area == nullptr)
            return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, __LINE__, 2, 4, &mst);
        conv.db_data = area;
        if (int32_t st = adu_nvchr_coerce(cb, text, &conv)) {
            MEfree(area);
            return st;
        }
        source = conv;
    }
    int32_t length = 0;
    char *addr = nullptr;
    int32_t st = adu_lenaddr(cb, &source, &length, &addr);
    if (st == STATUS_OK) {
        Rules r;
        // Only collations up to 8 are asked whether they are UTF-8; the installation's UTF-8
        // setting alone also selects UTF-8 rules.
        const bool utf8_data = source.db_collation <= 8 && adu_collation_utf8(source.db_collation);
        r.utf8 = CM_isUTF8 || utf8_data;
        r.rules = r.utf8 ? ADU_RULES_UTF8 : adu_install_rules();
        st = parse(cb, reinterpret_cast<const unsigned char *>(addr), length, r, strict_on, result);
    }
    // Freed whether or not the parse succeeded; st carries the parse or length status back.
    if (area != nullptr) MEfree(area);
    return st;
}
