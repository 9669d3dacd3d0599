// to_char format models: the name tables, the element scanner shared with
// to_date, the case-mode name copy, to_char itself and its result length.
#include "adu/adudatemodel.h"

#include <cstring>

#include "adu/adudateint.h"
#include "adferr.h"
#include "adustr.h"
#include "cm.h"
#include "cv.h"
#include "me.h"
#include "tr.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adudatemodel";
// Error codes raised by to_char for an element it does not support, for an unknown element, and
// for time or date elements on a value that lacks them.
constexpr int32_t E_ADF1033_MODEL_UNSUPPORTED = 0x21033;
constexpr int32_t E_ADF1034_MODEL_UNKNOWN = 0x21034;
constexpr int32_t E_ADF1035_MODEL_NO_TIME = 0x21035;
constexpr int32_t E_ADF1036_MODEL_NO_DATE = 0x21036;
constexpr int32_t E_ADF5095_TOCHAR_INTERVAL = 0x25095;
// Models up to 199 bytes are copied into a stack buffer of this size; longer ones go to the heap
// in adu_model_copy.
constexpr int32_t kStackModel = 200;
constexpr int32_t kElementRoom = 48;  // more than any one element writes (34 at most)

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
// ASCII only: every other byte comes back unchanged.
char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Case of the letters of word (upper case) at p: 'U' all upper, 'L' all
// lower, 'M' mixed (only when any is set), 0 no match.
char word_case(const char *p, const char *word, bool any)
{
    // Any byte that is not a lower-case ASCII letter counts as upper, so a digit or dot never
    // makes a word mixed. A mismatch, including p ending early, answers 0; "Ay" against "AY" is
    // mixed, giving 'M' with any and 0 without.
    bool up = false, low = false;
    for (; *word != '\0'; ++word, ++p) {
        if (to_upper(*p) != *word) return 0;
        (is_upper(*p) || !(*p >= 'a' && *p <= 'z') ? up : low) = true;
    }
    if (up && low) return any ? 'M' : 0;
    return low ? 'L' : 'U';
}

// The copy_lit mode of a form, or -1 when the form is not accepted:
// upper first letter with upper rest 2, capitalised 1 (when cap), lower
// first with lower rest 0, lower first with upper rest 1 (when inv).
int32_t form_mode(bool first_upper, char rest, bool cap, bool inv, bool any)
{
    // "Day" (upper first, rest 'L') gives 1 only when cap is set; "dAY" (lower first, rest 'U')
    // gives 1 only with inv; with any, the rest's case is ignored once its letters match.
    if (rest == 0) return -1;
    if (any) return first_upper ? 2 : 0;
    if (first_upper && rest == 'U') return 2;
    if (first_upper && rest == 'L' && cap) return 1;
    if (!first_upper && rest == 'L') return 0;
    if (!first_upper && rest == 'U' && inv) return 1;
    return -1;
}

// A word whose letters after the first are accepted in the first letter's
// case only (either case with any).
bool same_case(const char *p, const char *word, bool first_upper, bool any)
{
    // cap and inv are off, so only the all-upper or all-lower forms pass unless any is set.
    return form_mode(first_upper, word_case(p, word, any), false, false, any) >= 0;
}

struct Emit {
    char *out;
    char *end;
};

}  // namespace

extern "C" {

// Index 0 is empty so months 1..12 index directly; the names are stored capitalised and copy_lit
// changes their case by mode.
const char monthName[13][10] = {"",        "January",  "February", "March",  "April",
                                "May",     "June",     "July",     "August", "September",
                                "October", "November", "December"};
// Indexed 0..6 from Sunday by the weekday that adu_tocharfmt computes.
const char weekdays[7][10] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                              "Thursday", "Friday", "Saturday"};
// Roman numerals are stored capitalised like the names, so mode 2 turns "Iii" into "III".
const char romanmth[13][5] = {"0",   "I",    "Ii", "Iii", "Iv", "V",  "Vi",
                              "Vii", "Viii", "Ix", "X",   "Xi", "Xii"};
// singledigit and tensmultiple leave their unused entries empty; tensplace holds ten to nineteen
// at indexes 0..9.
const char singledigit[10][6] = {"",     "One", "Two",   "Three", "Four",
                                 "Five", "Six", "Seven", "Eight", "Nine"};
const char tensplace[10][10] = {"Ten",     "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                                "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
const char tensmultiple[10][8] = {"",      "",      "Twenty",  "Thirty", "Forty",
                                  "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
// 29 punctuation characters and the terminator; each one is an element of one byte copied to the
// output.
const char to_char_punct[30] = " :;-,./!$%^*()_+{}[]@<>`~?#\\\t";

int32_t have(char c, const char **cursor)
{
    // Consumes c at *cursor and answers 1, else leaves the cursor where it is and answers 0.
    if (**cursor != c) return 0;
    ++*cursor;
    return 1;
}

}  // extern "C"

namespace {

// One character of a name in the other case (upper true: to upper case)
// through the installation's tables; answers the bytes written.
int32_t case_char(const unsigned char *p, int32_t len, bool upper, unsigned char *out)
{
    // Under UTF-8, ASCII bytes are mapped directly; other characters go through the UTF-8 case
    // functions, which answer their own byte count.
    if (CM_isUTF8) {
        if (len == 1 && *p < 0x80) {  // the ASCII letters map among themselves
            const unsigned char c = *p;
            out[0] =
                upper ? (c >= 'a' && c <= 'z' ? c - 32 : c) : (c >= 'A' && c <= 'Z' ? c + 32 : c);
            return 1;
        }
        return upper ? cmu_getutf8_toupper(p, len, out, 0) : cmu_getutf8_tolower(p, len, out, 0);
    }
    // Single-byte installations change a letter only when it has the opposite case, through
    // CM_CaseTab; double-byte characters are copied as they are.
    if (len == 1) {
        const uint16_t attr = CM_AttrTab[*p];
        out[0] = (attr & (upper ? CM_A_LOWER : CM_A_UPPER)) ? CM_CaseTab[*p] : *p;
        return 1;
    }
    std::memcpy(out, p, static_cast<size_t>(len));
    return len;
}

}  // namespace

extern "C" char *copy_lit(int32_t mode, char *out, const char *name, const char *end)
{
    // Mode 0 lower-cases only the first character, mode 2 upper-cases all but the first, and mode
    // 1 copies unchanged: "January" becomes "january", "JANUARY" and "January". A null end means
    // the whole string; the output is not terminated and the answer points one past its last byte.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
    const unsigned char *e =
        end != nullptr ? reinterpret_cast<const unsigned char *>(end) : p + std::strlen(name);
    unsigned char *o = reinterpret_cast<unsigned char *>(out);
    bool first = true;
    while (p < e) {
        // A character never runs past end, even when its lead byte claims more bytes.
        int32_t n = *p < 0x80 ? 1 : CMbytecnt(p);
        if (n > e - p) n = static_cast<int32_t>(e - p);
        if ((first && mode == 0) || (!first && mode == 2)) {
            o += case_char(p, n, !first, o);
        } else {
            for (int32_t i = 0; i < n; ++i) *o++ = p[i];
        }
        p += n;
        first = false;
    }
    return reinterpret_cast<char *>(o);
}

namespace {

struct PunctTable {
    bool is[256] = {};
    // Built at compile time from the same characters as to_char_punct, so each lookup is a single
    // index.
    constexpr PunctTable()
    {
        for (const char *p = to_char_punct_text; *p != '\0'; ++p)
            is[static_cast<unsigned char>(*p)] = true;
    }
    static constexpr char to_char_punct_text[30] = " :;-,./!$%^*()_+{}[]@<>`~?#\\\t";
};
constexpr PunctTable kPunct;

}  // namespace

bool adu_model_punct(unsigned char c) { return kPunct.is[c]; }

int32_t adu_model_digits(uint64_t value, int32_t width, char *out)
{
    // Larger values or widths go to CVulaZ; the fast path writes two digits at a time from kPairs,
    // from right to left.
    if (value >= 100000 || width > 5) return CVulaZ(value, width, out);
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // n is the digit count widened to width: 7 with width 2 gives "07", and 123 with width 0
    // writes '3' and '2' from the pair 23, then '1'. The answer is the count written, with no
    // terminator.
    int32_t n = value >= 10000 ? 5 : value >= 1000 ? 4 : value >= 100 ? 3 : value >= 10 ? 2 : 1;
    if (width > n) n = width;
    int32_t i = n;
    uint32_t v = static_cast<uint32_t>(value);
    while (i >= 2) {
        const uint32_t pair = v % 100;
        v /= 100;
        out[i - 1] = kPairs[2 * pair + 1];
        out[i - 2] = kPairs[2 * pair];
        i -= 2;
    }
    if (i == 1) out[0] = static_cast<char>('0' + v % 10);
    return n;
}

const ScannedModel *adu_model_scanned(const char *model, int32_t length, bool any, bool utf8)
{
    // Past kMax bytes there is no cache entry, and the caller copies and scans the model itself.
    if (length < 0 || length > ScannedModel::kMax) return nullptr;
    // Two entries per thread, replaced in turn; a hit needs the same bytes, length and scan
    // options. The pointer answered stays valid on this thread until two other models have been
    // scanned.
    static thread_local ScannedModel cache[2];
    static thread_local int32_t next = 0;
    for (ScannedModel &c : cache)
        if (c.length == length && c.any == any && c.utf8 == utf8 &&
            std::memcmp(c.text, model, static_cast<size_t>(length)) == 0)
            return &c;
    ScannedModel &c = cache[next];
    next = (next + 1) % 2;
    std::memcpy(c.text, model, static_cast<size_t>(length));
    c.text[length] = '\0';
    c.length = length;
    c.any = any;
    c.utf8 = utf8;
    c.count = 0;
    const char *p = c.text;
    // at[i] is where element i starts and at[count] the end; scanning stops at a NUL in the text
    // or after kMax elements.
    while (*p != '\0' && c.count < ScannedModel::kMax) {
        c.at[c.count] = p;
        adu_model_scan(&p, any, utf8, &c.el[c.count]);
        ++c.count;
    }
    c.at[c.count] = p;
    return &c;
}

int32_t adu_model_charlen(const unsigned char *p, bool utf8)
{
    // A UTF-8 lead byte gives the length; continuation bytes and bytes from 0xF8 count as 1, so a
    // scan always moves on.
    if (utf8) {
        if (*p < 0xC0) return 1;
        if (*p < 0xE0) return 2;
        if (*p < 0xF0) return 3;
        if (*p < 0xF8) return 4;
        return 1;
    }
    // Otherwise a byte with the double-byte attribute starts a 2-byte character.
    return (CM_AttrTab[*p] & CM_A_DBL1) ? 2 : 1;
}

bool adu_model_is_utf8(const DataValue *format)
{
    return CM_isUTF8 || adu_collation_utf8(format->db_collation) ||
           adf_base_type(format->db_datatype) == ADU_DT_UTF8;
}

void adu_model_bytes(const DataValue *v, const char **bytes, int32_t *length)
{
    // Varying-length string types start with a 2-byte count, while other types use the whole
    // value; a negative length becomes 0.
    const int16_t t = adf_base_type(v->db_datatype);
    int32_t len = v->db_length - (v->db_datatype < 0 ? 1 : 0);
    const char *d = static_cast<const char *>(v->db_data);
    if (len < 0) len = 0;
    if (t == ADU_DT_VARCHAR || t == ADU_DT_TEXT || t == ADU_DT_UTF8) {
        uint16_t count = 0;
        if (len >= 2) std::memcpy(&count, d, 2);
        // A count past the value's own room is held to it.
        const int32_t room = len >= 2 ? len - 2 : 0;
        *bytes = d + 2;
        *length = count > room ? room : count;
        return;
    }
    *bytes = d;
    *length = len;
}

int32_t adu_model_copy(AdfControlBlock *cb, const char *bytes, int32_t length, char *stack,
                       int32_t stack_size, char **out, bool *owned)
{
    *owned = false;
    // length + 1 leaves room for the terminator, so a 199-byte model still fits a 200-byte stack
    // buffer. A heap buffer sets owned, and the caller must free it with MEfree.
    char *buf = stack;
    if (length + 1 > stack_size) {
        STATUS st = OK;
        buf = static_cast<char *>(QXMEreqmem(0, static_cast<size_t>(length) + 1, 0, &st));
        if (buf == nullptr)
            return st != OK ? st : aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
        *owned = true;
    }
    if (length > 0) std::memcpy(buf, bytes, static_cast<size_t>(length));
    buf[length] = '\0';
    *out = buf;
    return STATUS_OK;
}

int32_t adu_model_error(AdfControlBlock *cb, int32_t code, const char *model, const char *elem,
                        const char *unit, int32_t line)
{
    // The message shows up to 10 bytes before the element and up to 10 from it: for an element 25
    // bytes in, bytes 15..24 and the next 10.
    const int32_t before = static_cast<int32_t>(elem - model);
    const int32_t bn = before > 10 ? 10 : before;
    const int32_t fn = static_cast<int32_t>(strnlen(elem, 10));
    return aduErrorFcn(cb, code, unit, line, 4, bn, bn > 0 ? elem - bn : "", fn,
                       fn > 0 ? elem : "");
}

char adu_model_decimal(const AdfControlBlock *cb)
{
    // The session's decimal character when one is given, else '.'; the X element writes it.
    return (cb != nullptr && cb->decimal_given != 0) ? cb->decimal_char[0] : '.';
}

void adu_model_scan(const char **cursor, bool any, bool utf8, ModelElement *e)
{
    // The first letter's case picks the default copy mode, 2 for upper and 0 for lower. Every path
    // sets kind and moves *cursor past what it consumed.
    const char *p = *cursor;
    const char c = *p;
    const bool U = is_upper(c);
    *e = ModelElement{};
    e->mode = U ? 2 : 0;
    auto done = [&](ModelKind k, int32_t len) {
        e->kind = k;
        *cursor = p + len;
    };
    // strict checks the letters after the first, which must follow the first letter's case unless
    // any is set.
    auto strict = [&](const char *word) { return same_case(p + 1, word, U, any); };
    // A quoted literal: a backslash takes the next character as it is, whole characters are
    // skipped, and lit..lit_end excludes the quotes. An unterminated literal runs to the end of
    // the model.
    if (c == '"') {
        const unsigned char *q = reinterpret_cast<const unsigned char *>(p + 1);
        while (*q != '\0' && *q != '"') {
            if (*q == '\\' && q[1] != '\0') ++q;
            const int32_t n = adu_model_charlen(q, utf8);
            for (int32_t i = 0; i < n && *q != '\0'; ++i) ++q;
        }
        e->lit = p + 1;
        e->lit_end = reinterpret_cast<const char *>(q);
        e->kind = MK_LIT;
        *cursor = reinterpret_cast<const char *>(*q == '"' ? q + 1 : q);
        return;
    }
    if (kPunct.is[static_cast<unsigned char>(c)]) return done(MK_PUNCT, 1);
    switch (to_upper(c)) {
        case 'A':
        case 'B':
        case 'P': {
            // Era and meridian words: the rest in the first letter's case.
            const char first = to_upper(c);
            // A tries D and then M (AD, AM), B tries C (BC, kept as MK_AD) and P tries M (PM, kept
            // as MK_AM); the second letter must have the first letter's case, with or without dots
            // as in "A.M.".
            const char *const words = first == 'A' ? "DM" : (first == 'B' ? "C" : "M");
            auto letter = [&](char at, char want) {
                return at == (U ? want : static_cast<char>(want + 32));
            };
            for (const char *w = words; *w != '\0'; ++w) {
                const ModelKind kind = (*w == 'M') ? MK_AM : MK_AD;
                // An upper-case P uses mode 1, so "PM" is copied as stored.
                if (first == 'P') e->mode = U ? 1 : 0;
                if (p[1] == '.' && letter(p[2], *w) && p[3] == '.') {
                    e->dotted = true;
                    return done(kind, 4);
                }
                if (letter(p[1], *w)) return done(kind, 2);
            }
            // No match: the mode is reset and the letter falls through to MK_NONE.
            e->mode = U ? 2 : 0;
            break;
        }
        case 'C':
            // CC takes its second C in either case.
            if (to_upper(p[1]) == 'C') return done(MK_CC, 2);
            break;
        case 'S':
            // SCC is tried before SSSSS and SS; an S before Y consumes only the S, as an element
            // that writes nothing, and the Y is scanned next.
            if (strict("C") && to_upper(p[2]) == 'C') return done(MK_CC, 3);
            if (strict("SSSS")) return done(MK_SSSSS, 5);
            if (strict("S")) return done(MK_SS, 2);
            if (strict("Y")) return done(MK_S, 1);
            break;
        case 'D': {
            // DAY and DY accept the capitalised form, and DY also lower-then-upper; each keeps its
            // form's mode. A D that matches nothing longer is the one-letter weekday number.
            int32_t m = form_mode(U, word_case(p + 1, "AY", any), true, false, any);
            if (m >= 0) return e->mode = static_cast<int8_t>(m), done(MK_DAY, 3);
            m = form_mode(U, word_case(p + 1, "Y", any), true, true, any);
            if (m >= 0) return e->mode = static_cast<int8_t>(m), done(MK_DY, 2);
            if (strict("DD")) return done(MK_DDD, 3);
            if (strict("D")) return done(MK_DD, 2);
            if (strict("L")) return done(MK_DL, 2);
            if (strict("S")) return done(MK_DS, 2);
            return done(MK_D, 1);
        }
        case 'E':
            if (strict("E")) return done(MK_EE, 2);
            return done(MK_E, 1);
        case 'F':
            if (strict("F")) {
                // FF may carry one digit 1..9 that sets the number of fraction digits.
                if (p[2] >= '1' && p[2] <= '9') {
                    e->count = static_cast<int8_t>(p[2] - '0');
                    return done(MK_FF, 3);
                }
                return done(MK_FF, 2);
            }
            if (strict("M")) return done(MK_FM, 2);
            if (strict("X")) return done(MK_FX, 2);
            break;
        case 'H':
            if (strict("H")) {
                // HH12 is the same element as HH.
                if (p[2] == '2' && p[3] == '4') return done(MK_HH24, 4);
                if (p[2] == '1' && p[3] == '2') return done(MK_HH, 4);
                return done(MK_HH, 2);
            }
            break;
        case 'I': {
            if (strict("W")) return done(MK_IW, 2);
            int32_t n = 1;
            while (n < 4 && same_case(p + n, "Y", U, any)) ++n;
            e->count = static_cast<int8_t>(n);
            return done(MK_I, n);
        }
        case 'J': return done(MK_J, 1);
        case 'M': {
            // MONTH is tried before MON so that the longer word wins.
            int32_t m = form_mode(U, word_case(p + 1, "ONTH", any), true, false, any);
            if (m >= 0) return e->mode = static_cast<int8_t>(m), done(MK_MONTH, 5);
            m = form_mode(U, word_case(p + 1, "ON", any), true, false, any);
            if (m >= 0) return e->mode = static_cast<int8_t>(m), done(MK_MON, 3);
            if (strict("O")) return done(MK_MO, 2);
            if (strict("I")) return done(MK_MI, 2);
            if (strict("M")) return done(MK_MM, 2);
            break;
        }
        case 'Q': return done(MK_Q, 1);
        case 'R': {
            const int32_t m = form_mode(U, word_case(p + 1, "M", any), true, true, any);
            if (m >= 0) return e->mode = static_cast<int8_t>(m), done(MK_RM, 2);
            if (strict("RRR")) return done(MK_RRRR, 4);
            if (strict("R")) return done(MK_RR, 2);
            break;
        }
        case 'T':
            if (strict("ZH")) return done(MK_TZH, 3);
            if (strict("ZM")) return done(MK_TZM, 3);
            if (strict("ZD")) return done(MK_TZD, 3);
            if (strict("ZR")) return done(MK_TZR, 3);
            if (strict("S")) return done(MK_TS, 2);
            break;
        case 'W':
            if (strict("W")) return done(MK_WW, 2);
            return done(MK_W, 1);
        case 'X': return done(MK_X, 1);
        case 'Y': {
            const int32_t m = form_mode(U, word_case(p + 1, "EAR", any), true, false, any);
            if (m >= 0) return e->mode = static_cast<int8_t>(m), done(MK_YEAR, 4);
            // Y,YYY is tested before plain Ys, which count 1..4 as with I.
            if (p[1] == ',' && same_case(p + 1, ",YYY", U, any)) return done(MK_YCOMMA, 5);
            int32_t n = 1;
            while (n < 4 && same_case(p + n, "Y", U, any)) ++n;
            e->count = static_cast<int8_t>(n);
            return done(MK_Y, n);
        }
        default: break;
    }
    // No element: step over one whole character.
    e->kind = MK_NONE;
    *cursor =
        p + (c == '\0' ? 0 : adu_model_charlen(reinterpret_cast<const unsigned char *>(p), utf8));
}

namespace {

int64_t floor_mod(int64_t a, int64_t b) { return ((a % b) + b) % b; }

int32_t iso_week(const DateWorkRecord &r)
{
    // Late December days may belong to week 1 of the next year, depending on w from
    // ad0_10togregorian. Otherwise weeks count from the start found for 4 January, its day number
    // less (w - 1), taken from the year before for a day before it; 10 days after the start is
    // week 2.
    int32_t n, w;
    ad0_10togregorian(&r, &n, &w);
    if (r.month == 12 &&
        ((r.day == 31 && w <= 3) || (r.day == 30 && w <= 2) || (r.day == 29 && w == 1)))
        return 1;
    auto start_of = [](int32_t year) {
        DateWorkRecord j{};
        j.year = static_cast<int16_t>(year);
        j.month = 1;
        j.day = 4;
        int32_t jn, jw;
        ad0_10togregorian(&j, &jn, &jw);
        return jn - (jw - 1);
    };
    int32_t start = start_of(r.year);
    if (n < start) start = start_of(r.year - 1);
    return (n - start) / 7 + 1;
}

int64_t julian_day(int64_t y, int64_t m, int64_t d)
{
    // Day number under the Julian calendar before 14 September 1752 and the Gregorian one from
    // then on: 1 January 2000 gives base 2483641, and 2483641 - 67 + 16 - 32045 = 2451545.
    const int64_t a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
    const int64_t base = d + (153 * mm + 2) / 5 + 365 * yy + yy / 4;
    if (y < 1752 || (y == 1752 && m < 9) || (y == 1752 && m == 9 && d < 14)) return base - 32083;
    return base - yy / 100 + yy / 400 - 32045;
}

// A two-digit number in words (the year's high or low half).
char *two_digits(char *o, int32_t mode, int32_t first, int32_t second)
{
    // A first digit of 1 gives the teens name, 0 gives only the second digit (nothing for 00), and
    // any other gives a form such as "Twenty-Five"; each word ends in a space.
    if (first == 1) {
        o = copy_lit(mode, o, tensplace[second], nullptr);
        *o++ = ' ';
    } else if (first == 0) {
        if (second != 0) {
            o = copy_lit(mode, o, singledigit[second], nullptr);
            *o++ = ' ';
        }
    } else {
        o = copy_lit(mode, o, tensmultiple[first], nullptr);
        if (second != 0) {
            *o++ = '-';
            o = copy_lit(mode, o, singledigit[second], nullptr);
        }
        *o++ = ' ';
    }
    return o;
}

char *year_words(char *o, int32_t mode, int32_t y)
{
    char *const start = o;
    const int32_t v = (y < 0 ? -y : y) % 10000;
    const int32_t th = v / 1000, hu = v / 100 % 10, te = v / 10 % 10, un = v % 10;
    // With a tens digit of 0 the year is read as thousands and hundreds, so 2005 gives "Two
    // Thousand Five"; otherwise as two halves, so 1984 gives "Nineteen Eighty-Four". Only the last
    // four digits of the magnitude are used, and year 0 gives nothing.
    if (te == 0) {
        if (th != 0) {
            o = copy_lit(mode, o, singledigit[th], nullptr);
            *o++ = ' ';
            o = copy_lit(mode, o, "Thousand", nullptr);
            *o++ = ' ';
        }
        if (hu != 0) {
            o = copy_lit(mode, o, singledigit[hu], nullptr);
            *o++ = ' ';
            o = copy_lit(mode, o, "Hundred", nullptr);
            *o++ = ' ';
        }
        if (un != 0) {
            o = copy_lit(mode, o, singledigit[un], nullptr);
            *o++ = ' ';
        }
    } else {
        o = two_digits(o, mode, th, hu);
        o = two_digits(o, mode, te, un);
    }
    // The trailing space of the last word is dropped.
    if (o > start && o[-1] == ' ') --o;
    return o;
}

// Spaces after a name up to width characters.
char *pad_to(char *start, char *o, int32_t width)
{
    while (o - start < width) *o++ = ' ';
    return o;
}

int32_t element_length(const ModelElement &e, const char *start, const char *end, int32_t *last_ff)
{
    // Per-element widths for adu_tocharfmt_calclen; -1 marks the elements to_char rejects, which
    // makes the caller fall back to 64.
    switch (e.kind) {
        case MK_LIT: {
            int32_t n = 0;
            // Bytes of the literal, with escaping backslashes left out.
            for (const char *q = e.lit; q < e.lit_end; ++q) {
                if (*q == '\\' && q + 1 < e.lit_end) ++q;
                ++n;
            }
            return n;
        }
        case MK_PUNCT: return static_cast<int32_t>(end - start);
        case MK_AD:
        case MK_AM: return e.dotted ? 4 : 2;
        case MK_CC: return 3;
        case MK_DAY: return 9;
        case MK_DD: return 2;
        case MK_DDD:
        case MK_D:
        case MK_DY: return 3;
        case MK_FF:
            // A counted FF sets the width of later plain FFs; with no count seen, a plain FF
            // counts 9.
            if (e.count > 0) *last_ff = e.count;
            return *last_ff > 0 ? *last_ff : 9;
        case MK_FM:
        case MK_FX:
        case MK_MO:
        case MK_S: return 0;
        case MK_HH:
        case MK_HH24:
        case MK_IW:
        case MK_MI:
        case MK_MM:
        case MK_RR:
        case MK_SS:
        case MK_TZM:
        case MK_WW: return 2;
        case MK_I:
        case MK_Y: return e.count;
        case MK_J: return 7;
        case MK_MON: return 3;
        case MK_MONTH: return 9;
        case MK_Q:
        case MK_W:
        case MK_X: return 1;
        case MK_RM:
        case MK_RRRR: return 4;
        case MK_SSSSS: return 5;
        case MK_TZH: return 3;
        case MK_YCOMMA: return 5;
        // Words for a year take up to 34 bytes.
        case MK_YEAR: return 34;
        default: return -1;
    }
}

}  // namespace

extern "C" {

int32_t adu_tocharfmt_calclen(AdfControlBlock *cb, DataValue *format, int32_t *length)
{
    // Only a varchar model is accepted.
    if (format == nullptr || length == nullptr ||
        adf_base_type(format->db_datatype) != ADU_DT_VARCHAR || format->db_data == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    const char *bytes;
    int32_t n;
    adu_model_bytes(format, &bytes, &n);
    char stack[kStackModel];
    char *model;
    bool owned;
    const int32_t st = adu_model_copy(cb, bytes, n, stack, kStackModel, &model, &owned);
    if (st != STATUS_OK) return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, __LINE__, 2, 4, &st);
    const bool utf8 = adu_model_is_utf8(format);
    int64_t total = 0;
    int32_t last_ff = 0;
    const char *p = model;
    while (*p != '\0') {
        const char *start = p;
        ModelElement e;
        // Scanning with any set accepts more case forms than to_char itself, which scans strictly.
        adu_model_scan(&p, true, utf8, &e);
        const int32_t w = element_length(e, start, p, &last_ff);
        if (w < 0) {
            // An element with no known width stops the count at 64.
            total = 64;
            break;
        }
        total += w;
    }
    if (owned) MEfree(model);
    // A model of zero width still gets length 1, and the total is capped at INT32_MAX - 2.
    if (total < 1) total = 1;
    *length = total > INT32_MAX - 2 ? INT32_MAX - 2 : static_cast<int32_t>(total);
    return STATUS_OK;
}

int32_t adu_tocharfmt(AdfControlBlock *cb, DataValue *date, DataValue *format, DataValue *result)
{
    if (date == nullptr || format == nullptr || result == nullptr || result->db_data == nullptr ||
        format->db_data == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    const char decimal = adu_model_decimal(cb);
    const bool utf8 = adu_model_is_utf8(format);
    // Room for the text: the result less its null byte (when nullable) and the 2-byte count in
    // front.
    const int32_t room_all = result->db_length - (result->db_datatype < 0 ? 1 : 0) - 2;
    if (room_all < 0) return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    unsigned char *res = static_cast<unsigned char *>(result->db_data);
    DateWorkRecord r;
    int32_t st = adu_6to_dtntrnl(cb, date, &r);
    if (st != STATUS_OK) return st;
    adf_clear_null(result);
    // A value with no parts gives an empty string.
    if (r.kind_flags == 0) {
        res[0] = res[1] = 0;
        return STATUS_OK;
    }
    if (r.kind_flags & DATE_INTERVAL)
        return aduErrorFcn(cb, E_ADF5095_TOCHAR_INTERVAL, kUnit, __LINE__, 0);
    const int16_t dtype = adf_base_type(date->db_datatype);
    // A pending date is filled in only for ADF_ORVANEDATE; every value is then shown in local
    // time.
    if (dtype == ADF_ORVANEDATE && (r.state_flags & DATE_PENDING_DATE) &&
        (st = adu_dtntrnl_pend_date(cb, &r)) != STATUS_OK)
        return st;
    if (!(r.state_flags & DATE_LOCAL) && (st = adu_dtntrnl_toLCL(cb, &r)) != STATUS_OK) return st;
    // These two types are given the time part, so time elements on them do not raise the no-time
    // error.
    if (dtype == ADF_ORVANEDATE || dtype == ADF_ANSIDATE) r.kind_flags |= DATE_TIME;
    if (r.state_flags & DATE_NEEDS_NORMAL) adu_1normldate(&r);

    const char *bytes;
    int32_t n;
    adu_model_bytes(format, &bytes, &n);
    char stack[kStackModel];
    char *model = nullptr;
    bool owned = false;
    // A model seen before on this thread is not scanned again.
    const ScannedModel *sm = adu_model_scanned(bytes, n, false, utf8);
    if (sm != nullptr) {
        model = const_cast<char *>(sm->text);
    } else {
        st = adu_model_copy(cb, bytes, n, stack, kStackModel, &model, &owned);
        if (st != STATUS_OK) return st;
    }

    const int32_t y = r.year, m = r.month, d = r.day, s = r.seconds, ns = r.nanoseconds,
                  z = r.zone_minutes;
    const int32_t N = adu_3llday_of_date(y, m, d);
    // wday in 0..6 indexes weekdays; floor_mod keeps it non-negative for negative day numbers.
    const int32_t wday = static_cast<int32_t>(floor_mod(static_cast<int64_t>(N) + 5, 7));
    // Year digits come from the magnitude, so year elements show BC years without a sign.
    const uint32_t uy = static_cast<uint32_t>(y < 0 ? -y : y);
    // FF without a count uses the date's precision, held to 0..9.
    int32_t k_prec = date->db_prec;
    if (k_prec < 0) k_prec = 0;
    if (k_prec > 9) k_prec = 9;  // a precision past 9 digits is read as 9
    // fill and exact toggle at each FM or FX; stop ends the loop after a literal that did not fit.
    bool fill = false, exact = false, stop = false;
    char *out = reinterpret_cast<char *>(res + 2);
    int32_t written = 0;
    const char *p = model;
    st = STATUS_OK;
    int32_t idx = 0;
    // The loop ends when the result is full, the model ends or an element fails.
    while (written < room_all) {
        const char *elem;
        ModelElement e;
        if (sm != nullptr) {
            // Cached elements come from the scanned arrays; otherwise the copy is scanned as the
            // loop goes, strictly (any false).
            if (idx >= sm->count) break;
            elem = sm->at[idx];
            e = sm->el[idx++];
        } else {
            if (*p == '\0') break;
            elem = p;
            adu_model_scan(&p, false, utf8, &e);
        }
        // Written in place when the result has room for any element, else
        // through a buffer and cut to the room.
        char buf[kElementRoom];
        char *const base = room_all - written >= kElementRoom ? out + written : buf;
        char *o = base;
        // need holds the parts of the date an element requires; year_elem marks elements whose
        // year is checked only after they are written.
        uint8_t need = 0;
        bool year_elem = false;
        // num writes v in normal digits, or in filled digits under FM: DD on day 5 writes "05", or
        // "5" under FM.
        auto num = [&](uint64_t v, int32_t normal, int32_t filled) {
            o += adu_model_digits(v, fill ? filled : normal, o);
        };
        switch (e.kind) {
            case MK_NONE:
                st = adu_model_error(cb, E_ADF1034_MODEL_UNKNOWN, model, elem, kUnit, __LINE__);
                break;
            case MK_E:
            case MK_EE:
            case MK_DL:
            case MK_DS:
            case MK_TS:
            case MK_TZD:
            case MK_TZR:
                st = adu_model_error(cb, E_ADF1033_MODEL_UNSUPPORTED, model, elem, kUnit, __LINE__);
                break;
            case MK_LIT: {
                // Whole characters only, as far as the result has room.
                const unsigned char *q = reinterpret_cast<const unsigned char *>(e.lit);
                const unsigned char *qe = reinterpret_cast<const unsigned char *>(e.lit_end);
                bool full = false;
                while (q < qe) {
                    if (*q == '\\' && q + 1 < qe) ++q;
                    int32_t w = adu_model_charlen(q, utf8);
                    if (w > qe - q) w = static_cast<int32_t>(qe - q);
                    if (written + w > room_all) {
                        full = true;
                        break;
                    }
                    std::memcpy(out + written, q, static_cast<size_t>(w));
                    written += w;
                    q += w;
                }
                if (full) stop = true;
                break;
            }
            case MK_PUNCT: *o++ = *elem; break;
            case MK_AD:
                need = DATE_YEAR;
                o = copy_lit(e.mode, o,
                             y < 0 ? (e.dotted ? "B.C." : "BC") : (e.dotted ? "A.D." : "AD"),
                             nullptr);
                break;
            case MK_AM:
                need = DATE_TIME;
                o = copy_lit(e.mode, o,
                             s >= 43200 ? (e.dotted ? "P.M." : "PM") : (e.dotted ? "A.M." : "AM"),
                             nullptr);
                break;
            case MK_CC:
                need = DATE_YEAR;
                // Century: (2000 - 1)/100 + 1 = 20 and (2001 - 1)/100 + 1 = 21.
                num(static_cast<uint64_t>((y - 1) / 100 + 1 < 0 ? -((y - 1) / 100 + 1)
                                                                : (y - 1) / 100 + 1),
                    2, 0);
                break;
            case MK_DAY:
                need = DATE_DAY;
                o = copy_lit(e.mode, o, weekdays[wday], nullptr);
                // Under FX the day name is padded with spaces to 9 characters.
                if (exact) o = pad_to(base, o, 9);
                break;
            case MK_DY:
                need = DATE_DAY;
                // Only the first three characters of the name.
                o = copy_lit(e.mode, o, weekdays[wday], weekdays[wday] + 3);
                break;
            case MK_D:
                need = DATE_DAY;
                num(static_cast<uint64_t>(wday + 1), 0, 0);
                break;
            case MK_DD:
                need = DATE_DAY;
                num(static_cast<uint64_t>(d), 2, 0);
                break;
            case MK_DDD:
                need = DATE_DAY;
                num(static_cast<uint64_t>(adu_llday_of_year(y, m, d)), 3, 0);
                break;
            case MK_FF: {
                // k digits of the nanoseconds, found by dividing by the step for k digits; a
                // precision of 0 writes nothing.
                const int32_t k = e.count > 0 ? e.count : k_prec;
                if (k > 0) {
                    need = DATE_TIME;
                    o += adu_model_digits(static_cast<uint64_t>(ns < 0 ? 0 : ns / nano_mult[k]), k,
                                          o);
                }
                break;
            }
            case MK_FM: fill = !fill; break;
            case MK_FX: exact = !exact; break;
            case MK_HH: {
                need = DATE_TIME;
                // 12-hour clock: hour 0 becomes 12 and hours from 13 drop 12, so 14:00 (50400 s)
                // gives 2 while 12:30 stays 12.
                int32_t h = s / 3600;
                if (h == 0) h += 12;
                if (s >= 46800) h -= 12;
                num(static_cast<uint64_t>(h), 2, 0);
                break;
            }
            case MK_HH24:
                need = DATE_TIME;
                num(static_cast<uint64_t>(s / 3600), 2, 0);
                break;
            case MK_I: {
                need = DATE_YEAR | DATE_MONTH | DATE_DAY;
                static const uint32_t mods[5] = {1, 10, 100, 1000, 10000};
                num(uy % mods[e.count], e.count, 0);
                break;
            }
            case MK_IW:
                need = DATE_YEAR | DATE_MONTH | DATE_DAY;
                num(static_cast<uint64_t>(iso_week(r)), 2, 0);
                break;
            case MK_J: {
                need = DATE_DAY;
                const int64_t j = julian_day(y, m, d);
                // Julian day in 7 digits, or unpadded under FM; a negative day number shows 0.
                o += CVulaS(static_cast<uint64_t>(j < 0 ? 0 : j), fill ? 0 : 7, o);
                break;
            }
            case MK_MI:
                need = DATE_TIME;
                num(static_cast<uint64_t>((s / 60) % 60), 2, 0);
                break;
            case MK_MM:
                need = DATE_MONTH;
                num(static_cast<uint64_t>(m), 2, 0);
                break;
            case MK_MON:
                need = DATE_MONTH;
                // Names need a month in 1..12; any other month writes nothing.
                if (m >= 1 && m <= 12) o = copy_lit(e.mode, o, monthName[m], monthName[m] + 3);
                break;
            case MK_MONTH:
                need = DATE_MONTH;
                if (m >= 1 && m <= 12) {
                    if (fill)
                        for (size_t i = std::strlen(monthName[m]); i < 9; ++i) *o++ = ' ';
                    o = copy_lit(e.mode, o, monthName[m], nullptr);
                }
                break;
            // MO writes nothing but still needs a month.
            case MK_MO: need = DATE_MONTH; break;
            case MK_Q:
                need = DATE_MONTH;
                // Quarter: month 7 gives (7 - 1)/3 + 1 = 3.
                num(static_cast<uint64_t>((m - 1) / 3 + 1), 1, 1);
                break;
            case MK_RM:
                need = DATE_MONTH;
                if (m >= 1 && m <= 12) o = copy_lit(e.mode, o, romanmth[m], nullptr);
                if (fill) o = pad_to(base, o, 4);
                break;
            case MK_RR:
                year_elem = true;
                num(uy % 100, 2, 2);
                break;
            case MK_RRRR:
                year_elem = true;
                num(uy, 4, 4);
                break;
            case MK_SS:
                need = DATE_TIME;
                num(static_cast<uint64_t>(s % 60), 2, 0);
                break;
            case MK_SSSSS:
                need = DATE_TIME;
                num(static_cast<uint64_t>(s % 86400), 5, 0);
                break;
            case MK_TZH:
                need = DATE_TIME;
                *o++ = z < 0 ? '-' : '+';
                // Signed hours of the zone offset: -330 minutes give "-05", and TZM then gives
                // "30".
                o += CVulaZ(static_cast<uint64_t>((z < 0 ? -z : z) / 60), 2, o);
                break;
            case MK_TZM:
                need = DATE_TIME;
                o += CVulaZ(static_cast<uint64_t>((z < 0 ? -z : z) % 60), 2, o);
                break;
            case MK_W:
                need = DATE_DAY;
                // Week of the month: day 15 gives (15 - 1)/7 + 1 = 3.
                num(static_cast<uint64_t>((d - 1) / 7 + 1), 1, 1);
                break;
            case MK_WW:
                need = DATE_DAY;
                // Week of the year counted from 1 January: a day 10 days after it gives week 2.
                num(static_cast<uint64_t>((N - adu_3llday_of_date(y, 1, 1)) / 7 + 1), 2, 0);
                break;
            case MK_X: *o++ = decimal; break;
            case MK_Y: {
                year_elem = true;
                static const uint32_t mods[4] = {10, 100, 1000, 0};
                // Y, YY and YYY keep the last one to three digits; YYYY writes the whole magnitude
                // padded to 4 digits.
                const uint64_t v = e.count == 4 ? uy : uy % mods[e.count - 1];
                num(v, e.count, e.count);
                break;
            }
            case MK_YCOMMA:
                year_elem = true;
                // Thousands, a comma, then three digits: 2024 gives "2,024".
                o += CVulaS(uy / 1000, 0, o);
                *o++ = ',';
                o += CVulaZ(uy % 1000, 3, o);
                break;
            case MK_YEAR:
                year_elem = true;
                o = year_words(o, e.mode, y);
                break;
            case MK_S: break;
        }
        // An error or a full literal ends the output before anything of this element is counted.
        if (st != STATUS_OK || stop) break;
        // An element's required parts are checked before its text is counted, so the failing
        // element adds nothing.
        if (need != 0 && (r.kind_flags & need) != need) {
            st = adu_model_error(
                cb, need == DATE_TIME ? E_ADF1035_MODEL_NO_TIME : E_ADF1036_MODEL_NO_DATE, model,
                elem, kUnit, __LINE__);
            break;
        }
        int32_t len = static_cast<int32_t>(o - base);
        // Text past the room is cut, and text built in buf is copied in.
        if (len > room_all - written) len = room_all - written;
        if (base == buf)
            for (int32_t i = 0; i < len; ++i) out[written + i] = buf[i];
        written += len;
        // Year elements are checked only after their text is counted, but the error still ends the
        // call.
        if (year_elem && !(r.kind_flags & DATE_YEAR)) {
            st = adu_model_error(cb, E_ADF1036_MODEL_NO_DATE, model, elem, kUnit, __LINE__);
            break;
        }
    }
    // The 2-byte count is stored only on success.
    if (st == STATUS_OK) {
        const uint16_t count = static_cast<uint16_t>(written);
        std::memcpy(res, &count, 2);
        if (written == 0) TRdisplay("TO_CHAR EMPTY result %s\n", model);
    }
    // A heap copy of the model is freed on every path that reaches the end.
    if (owned) MEfree(model);
    return st;
}

}  // extern "C"
