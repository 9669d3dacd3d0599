// Date text parsing: every text that becomes a date, time, timestamp or
// interval value. A tokenizer turns the text into a shape (one letter per
// number, word or separator) and an array of numbers; the shape, behind
// the session date format's prefix letter, is looked up among the
// templates, whose field letters say what each number is. Texts of numbers
// and unit words ('3 days 4 hours') are read without templates.
//
// The text is outside input: every step is bounded by the text's length,
// the shape by 61 characters, the numbers by 15, a word by 16 characters,
// and arithmetic on the numbers is done in 64 bits.
#include <cstring>

#include "adu/adudateint.h"
#include "adferr.h"
#include "adires.h"
#include "adustr.h"
#include "me.h"
#include "tm.h"

namespace {

// Unit name passed with the source line to every aduErrorFcn call in this file.
constexpr char kUnit[] = "common/adf/adu/aduparsedate";

// Push fails beyond 61 shape characters, so an overlong text is reported as does-not-parse; the
// field-letter buffers in this file are sized kMaxShape + 1 from it.
constexpr int32_t kMaxShape = 61;
// A word of a 17th letter makes tokenize fail.
constexpr int32_t kMaxWord = 16;
// parse_national converts into a stack area of this size; a source of more than kFixedArea - 1
// bytes gets an allocated buffer instead.
constexpr int32_t kFixedArea = 4004;  // converted national text up to 4003 bytes

// What a target type asks of the parse.
struct Target {
    // The base type as given, including ADF_DATE_ANY, which read_shape and complete resolve to a
    // definite type.
    int32_t type;
    // True for every type except ADF_ORVANEDATE, and for ADF_DATE_ANY only when the text is a
    // literal; it makes short years an error and steers read_shape toward the ANSI template.
    bool ansi;
    // Set for the three time types; read_shape then refuses a session reading of a text with no
    // time part.
    bool time;
    // Set for the two interval types; it skips the session template lookup and requires an ANSI
    // template whose interval flag matches.
    bool interval;
    // Set only for ADF_ANSIDATE read as a literal; the ANSI template's result type must then equal
    // the target type exactly.
    bool strict;
    int32_t code;  // the does-not-parse code
};

// Starts from the defaults (ANSI, generic bad-text code), and each case overrides only what
// differs; a type not listed keeps those defaults.
Target target_kind(int32_t type, bool literal)
{
    Target t{type, true, false, false, false, E_ADF5052_DATE_BAD_TEXT};
    switch (type) {
        case ADF_ORVANEDATE: t.ansi = false; break;
        case ADF_ANSIDATE:
            t.code = 0x25070;
            t.strict = literal;
            break;
        case ADF_TIME_WO_TZ:
            t.time = true;
            t.code = 0x25071;
            break;
        case ADF_TIME_W_TZ:
        case ADF_TIME_LOCAL_TZ:
            t.time = true;
            t.code = 0x25072;
            break;
        case ADF_TIMESTAMP_WO_TZ: t.code = 0x25073; break;
        case ADF_TIMESTAMP_W_TZ:
        case ADF_TIMESTAMP_LOCAL_TZ: t.code = 0x25074; break;
        case ADF_INTERVAL_YTOM:
            t.interval = true;
            t.code = 0x25075;
            break;
        case ADF_INTERVAL_DTOS:
            t.interval = true;
            t.code = 0x25076;
            break;
        case ADF_DATE_ANY: t.ansi = literal; break;
        default: break;
    }
    return t;
}

// Returns 0 for any type that is not a stored date or interval, which is_date_type uses as its
// test.
int32_t stored_length_of(int32_t type)
{
    switch (type) {
        case ADF_ORVANEDATE: return ADF_ORVANEDATE_LEN;
        case ADF_ANSIDATE: return ADF_ANSIDATE_LEN;
        case ADF_TIME_WO_TZ:
        case ADF_TIME_W_TZ:
        case ADF_TIME_LOCAL_TZ: return ADF_TIME_LEN;
        case ADF_TIMESTAMP_WO_TZ:
        case ADF_TIMESTAMP_W_TZ:
        case ADF_TIMESTAMP_LOCAL_TZ: return ADF_TIMESTAMP_LEN;
        case ADF_INTERVAL_YTOM: return ADF_INTERVAL_YTOM_LEN;
        case ADF_INTERVAL_DTOS: return ADF_INTERVAL_DTOS_LEN;
        default: return 0;
    }
}

// adu_0parsedate sends a source of such a type to adu_2datetodate rather than parsing it as text.
bool is_date_type(int32_t t) { return stored_length_of(t) != 0; }

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// Setting bit 0x20 maps ASCII capitals onto lower case before one range test; the neighbouring
// bytes such as '[' and '@' fall outside it.
inline bool is_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
// Only ASCII A to Z change; every other byte, high bytes included, is returned as it is.
inline unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c | 0x20 : c; }

// Length of the blank at p (0: not a blank).
int32_t blank_at(const unsigned char *p, const unsigned char *end, bool dbl)
{
    const unsigned char c = *p;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
    // Under the double-byte install rules the two-byte pair 0xA1 0xA1 counts as one blank; the p +
    // 1 < end test keeps a lone final 0xA1 from reading past the text.
    if (dbl && c == 0xA1 && p + 1 < end && p[1] == 0xA1) return 2;
    return 0;
}

// ---- Tokenizer -------------------------------------------------------------------

struct Tokens {
    char shape[kMaxShape + 2];          // the prefix slot, then the shape, NUL
    int32_t length = 0;                 // shape characters after the prefix slot
    int32_t num[ADU_DATE_MAX_NUMBERS];  // the first count are set
    // Digit count of each number as written, leading zeros included ('07' gives 2); year width,
    // packed layouts and the choice between readings all go by it.
    int32_t dig[ADU_DATE_MAX_NUMBERS];
    // Numbers stored so far; add_number fails at ADU_DATE_MAX_NUMBERS.
    int32_t count = 0;
    int32_t split = -1;  // index in the shape where the time part begins
    // Set by ':' or an ISO 'T'; after it a '.' starts a fraction, a '-' no longer allows a month
    // word, and words may also take digits and '-'.
    bool time_part = false;
    bool units = false;  // a unit word was read
    int32_t marker = 0;  // +1 now, -1 today
    // -1 until a fraction is read, then its digit count capped at 9; with the precision flag this
    // becomes the parse precision and the target's db_prec.
    int32_t fraction_digits = -1;

    // The shape without the prefix slot, as read_shape copies it into its lookup keys.
    const char *s() const { return shape + 1; }
    // Out of range gives '\0', so the lookahead in time_letters and read_words can run past the
    // end without its own bounds tests.
    char at(int32_t i) const { return (i >= 0 && i < length) ? shape[1 + i] : '\0'; }
};

// tokenize returns TOK_FAIL for a text that does not parse and passes a specific error code, such
// as E_ADF5058_DATE_BAD_CHAR, through unchanged.
enum TokenResult { TOK_OK = 0, TOK_FAIL = 1 };  // else: an error code

int32_t push(Tokens &k, char c)
{
    // With at most 61 characters after the slot, the final NUL written by tokenize lands at
    // shape[62], the last byte of the array.
    if (k.length >= kMaxShape) return TOK_FAIL;
    k.shape[1 + k.length++] = c;  // read by length; the NUL is written at the end
    return TOK_OK;
}

int32_t add_number(Tokens &k, int32_t value, int32_t digits)
{
    // Too many numbers is does-not-parse, not a separate error.
    if (k.count >= ADU_DATE_MAX_NUMBERS) return TOK_FAIL;
    k.num[k.count] = value;
    k.dig[k.count++] = digits;
    return TOK_OK;
}

// Reads a run of digits at p into a number no larger than 2147483639.
int32_t read_number(const unsigned char *&p, const unsigned char *end, int32_t *value,
                    int32_t *digits)
{
    int32_t v = 0, n = 0;
    while (p < end && is_digit(*p)) {
        // Testing before each step keeps v * 10 + 9 within 32 bits: 214748363 * 10 + 9 =
        // 2147483639, and a larger value would need one more digit.
        if (v > 214748363) return TOK_FAIL;
        v = v * 10 + (*p - '0');
        ++n;
        ++p;
    }
    *value = v;
    *digits = n;
    return TOK_OK;
}

// digits, one blank, three letters naming a month, one blank, a digit.
bool prescan(const unsigned char *p, const unsigned char *end)
{
    const unsigned char *q = p;
    while (q < end && is_digit(*q)) ++q;
    // Six bytes after the digits are needed: blank, three letters, blank, digit; in '12 abc 2020'
    // the letters 'abc' go to the month lookup, and only an entry of class 'm' makes prescan true.
    if (q == p || end - q < 6 || q[0] != ' ' || q[4] != ' ' || !is_digit(q[5])) return false;
    char name[3];
    for (int i = 0; i < 3; ++i) {
        if (!is_alpha(q[1 + i])) return false;
        name[i] = static_cast<char>(lower(q[1 + i]));
    }
    const DateNameEntry *e = adu_monthname_lookup(name, 3);
    return e != nullptr && e->dn_class == 'm';
}

// Walks the text once and appends one shape letter per token: 'n' per number (value and digit
// count into num and dig), the separator itself for - + / _ . :, 'T' and 'Z' for ISO parts, and a
// word's class letter; returns TOK_OK, TOK_FAIL or an error code.
int32_t tokenize(const unsigned char *p, const unsigned char *end, bool no_words, Tokens &k)
{
    const bool dbl = adu_install_rules() == ADU_RULES_DOUBLE;
    // When prescan matches, the first two plain spaces are pushed as ' ' instead of skipped, and
    // each of them also lets the following word be looked up as a month name.
    int32_t keep_blanks = prescan(p, end) ? 2 : 0;
    bool iso = false;       // after the ISO "T"
    bool fraction = false;  // the next number is a fraction
    // True at the start and after a date-part '-' or a kept blank; a word then is looked up among
    // month names only, and every other token clears it.
    bool month_only = true;
    int32_t st;
    // The prefix slot stays a blank; read_shape builds its lookup keys in a separate array.
    k.shape[0] = ' ';
    k.shape[1] = '\0';
    const unsigned char *const begin = p;
    // The next ":" of the text, found when a sign asks (a sign before one
    // starts no compact zone); each byte is looked at once at most.
    const unsigned char *next_colon = nullptr;
    const unsigned char *scanned = p;  // searched up to here
    // A NUL byte ends the text as well as the end pointer.
    while (p < end && *p != 0) {
        const unsigned char c = *p;
        const unsigned char lc = lower(c);
        bool next_month_only = false;
        if (is_digit(c)) {
            int32_t v = 0, n = 0;
            // A fraction keeps its first nine digits and is scaled to nanoseconds: '.5' gives
            // 500000000 and '.123456789123' gives 123456789; n goes on counting only for the digit
            // count.
            if (fraction) {
                while (p < end && is_digit(*p)) {
                    if (n < 9) v = v * 10 + (*p - '0');
                    if (n < 0x7FFFFFFF) ++n;
                    ++p;
                }
                for (int32_t i = n; i < 9; ++i) v *= 10;
                k.fraction_digits = n < 9 ? n : 9;
                fraction = false;
            } else if ((st = read_number(p, end, &v, &n)) != TOK_OK) {
                return st;
            }
            // One 'n' per number keeps shape letters and num entries in the same order, which the
            // field letters of a template rely on.
            if ((st = push(k, 'n')) != TOK_OK || (st = add_number(k, v, n)) != TOK_OK) return st;
        } else if (c == '-' || c == '+' || c == '/' || c == '_') {
            ++p;
            if ((st = push(k, static_cast<char>(c))) != TOK_OK) return st;
            bool colon_after = false;
            if ((c == '+' || c == '-') && iso) {
                // The search resumes at the furthest byte already scanned, so later signs rescan
                // nothing; a cached colon that p has passed is dropped and searched for again.
                if (next_colon == nullptr || next_colon < p) {
                    next_colon = nullptr;
                    const unsigned char *q = scanned > p ? scanned : p;
                    while (q < end && *q != 0 && *q != ':') ++q;
                    if (q < end && *q == ':') next_colon = q;
                    scanned = q;
                }
                colon_after = next_colon != nullptr;
            }
            // After 'T', a sign with no later ':' starts a compact zone: in '...T103000+0530' the
            // '+' is followed by 'n' (5, two digits), then ':' and 'n' (30), so the shape ends
            // '+n:n'.
            if ((c == '+' || c == '-') && iso && !colon_after) {
                // A compact zone: two digits of hours, then the minutes.
                int32_t n = 0, v = 0;
                while (n < 2 && p < end && is_digit(*p)) {
                    v = v * 10 + (*p++ - '0');
                    ++n;
                }
                if (n > 0) {
                    if (p < end && blank_at(p, end, dbl)) {
                        const unsigned char *q = p;
                        while (q < end && blank_at(q, end, dbl)) q += blank_at(q, end, dbl);
                        // A blank between the zone hours and more digits, as in '+05 30', gets its
                        // own zone error rather than does-not-parse.
                        if (q < end && is_digit(*q)) return E_ADF506A_DATE_ZONE_BLANK;
                    }
                    // A single hour digit such as '+5' does not parse.
                    if (n == 1) return TOK_FAIL;
                    if ((st = push(k, 'n')) != TOK_OK || (st = add_number(k, v, 2)) != TOK_OK)
                        return st;
                    if (p < end && is_digit(*p)) {
                        int32_t m = 0, md = 0;
                        if ((st = read_number(p, end, &m, &md)) != TOK_OK) return st;
                        if ((st = push(k, ':')) != TOK_OK || (st = push(k, 'n')) != TOK_OK ||
                            (st = add_number(k, m, md)) != TOK_OK)
                            return st;
                    }
                }
            } else if (c == '-' && !k.time_part) {
                // A '-' before any time part lets the next word be looked up among month names
                // only.
                next_month_only = true;
            }
        } else if (c == '.') {
            ++p;
            if ((st = push(k, '.')) != TOK_OK) return st;
            // Only in a time part does '.' start a fraction; in a date part it is a plain
            // separator, as in 'n.n.n'.
            if (k.time_part) fraction = true;
        } else if (c == ':') {
            // A ':' cannot start the text.
            if (k.length == 0) return TOK_FAIL;
            ++p;
            // split is the 'n' before the first ':', so the hour belongs to the time part: '1-2-3
            // 10:20' gives the shape 'n-n-nn:n' with split 5.
            if (k.split < 0) k.split = k.length - 1;
            if ((st = push(k, ':')) != TOK_OK) return st;
            k.time_part = true;
        } else if (lc == 't' && p + 1 < end && is_digit(p[1])) {
            ++p;
            if (k.split < 0) k.split = k.length;
            if ((st = push(k, 'T')) != TOK_OK) return st;
            k.time_part = true;
            iso = true;
        } else if (lc == 'z' && iso) {
            ++p;
            if ((st = push(k, 'Z')) != TOK_OK || (st = add_number(k, 0, 1)) != TOK_OK ||
                (st = add_number(k, 0, 1)) != TOK_OK)
                return st;
        } else if (const int32_t b = blank_at(p, end, dbl)) {
            p += b;
            if (c == ' ' && keep_blanks > 0) {
                --keep_blanks;
                if ((st = push(k, ' ')) != TOK_OK) return st;
                next_month_only = true;
            } else {
                continue;  // a skipped blank keeps what the previous token allowed
            }
        } else {
            // A word.
            if (!is_alpha(c)) return E_ADF5058_DATE_BAD_CHAR;
            if (lc == 't') {
                // Only "to..." at the start of the text (or after one "-").
                const bool start = p == begin || (p == begin + 1 && begin[0] == '-');
                if (!(start && p + 1 < end && lower(p[1]) == 'o')) return TOK_FAIL;
            }
            // A 'z' outside an ISO time part fails here.
            if (lc == 'z') return TOK_FAIL;
            // ANSI literals of a definite type (no_words) allow no words at all.
            if (no_words) return TOK_FAIL;
            char word[kMaxWord + 1] = {};
            int32_t n = 0;
            // In a time part a word also runs over digits and '-'; a 17th character fails.
            while (p < end && (is_alpha(*p) || (k.time_part && (is_digit(*p) || *p == '-')))) {
                if (n == kMaxWord) return TOK_FAIL;
                word[n++] = static_cast<char>(lower(*p++));
            }
            const DateNameEntry *e;
            // Where month_only holds or the shape is still empty only month names count, and an
            // unknown word becomes _No_datename instead of failing here.
            if (month_only || k.length == 0) {
                e = adu_monthname_lookup(word, n);
                if (e == nullptr) e = &_No_datename;
            } else {
                e = ad0_13tab_look(word, Adu_datename, Adu_dt_size);
            }
            char cls = e->dn_class;
            const int16_t value = e->dn_value;
            const bool upper = cls >= 'A' && cls <= 'Z';
            // dn_value -1 marks a unit word, which later sends read_shape to read_words.
            if (value == -1) k.units = true;
            // Upper-case classes are folded to lower case except 'Q' and 'W', which convert_fields
            // reads as three months and seven days per number.
            if (upper && cls != 'Q' && cls != 'W') cls = static_cast<char>(cls | 0x20);
            if ((st = push(k, cls)) != TOK_OK) return st;
            // A lower-case class with a value adds that value as a number, with the word's length
            // as its digit count.
            if (!upper && value != -1) {
                if ((st = add_number(k, value, n)) != TOK_OK) return st;
            } else if (upper && value != -1) {
                // An upper-case class with a value sets the marker: 'r' (folded from 'R') gives
                // +1, any other -1.
                k.marker = (cls == 'r') ? 1 : -1;
            }
        }
        month_only = next_month_only;
    }
    // The shape is terminated only here; push never writes the NUL.
    k.shape[1 + k.length] = '\0';
    return TOK_OK;
}

// ---- Field letters -----------------------------------------------------------------

int32_t pow10i(int32_t n)
{
    // 10 to the power n; packed layouts call it with run widths of 1 to 4 only.
    int32_t r = 1;
    while (n-- > 0) r *= 10;
    return r;
}

// The layout of a packed date by its letter and digit count ('\0': none).
const char *packed_layout(char letter, int32_t length, int32_t value)
{
    switch (letter) {
        case 'D':
            switch (length) {
                case 4: return "ddmm";
                case 5: return "dmmyy";
                case 6: return "ddmmyy";
                case 7: return "dmmyyyy";
                case 8: return "ddmmyyyy";
                default: return nullptr;
            }
        case 'G':
            if (value >= 10000 && value <= 999999) return "ddmmyy";
            if (value >= 1000000 && value <= 99999999) return "ddmmyyyy";
            return nullptr;
        case 'J':
            switch (length) {
                case 3: return "mdd";
                case 4: return "mmdd";
                case 5: return "ymmdd";
                case 6: return "yymmdd";
                case 8: return "yyyymmdd";
                default: return nullptr;
            }
        case 'K':
            switch (length) {
                case 6: return "mmddyy";
                case 8: return "mmddyyyy";
                default: return nullptr;
            }
        case 'M':
            switch (length) {
                case 4: return "mmdd";
                case 5: return "mddyy";
                case 6: return "mmddyy";
                case 7: return "mddyyyy";
                case 8: return "mmddyyyy";
                default: return nullptr;
            }
        case 'Y':
            switch (length) {
                case 4: return "mmdd";
                case 5: return "ymmdd";
                case 6: return "yymmdd";
                case 7: return "yyyymdd";
                case 8: return "yyyymmdd";
                default: return nullptr;
            }
        default: return nullptr;
    }
}

// With a word the message takes the value and the field name, without one the value alone; the
// value is cut to 32 bits for the message.
int32_t field_error(AdfControlBlock *cb, int32_t code, int64_t value, const char *word, int line)
{
    const int32_t v = static_cast<int32_t>(value);
    if (word != nullptr) return aduErrorFcn(cb, code, kUnit, line, 4, 4, &v, 0, word);
    return aduErrorFcn(cb, code, kUnit, line, 2, 4, &v);
}

}  // namespace

namespace {

// The work of ad0_dtcvrt on the caller's cursor and record held in locals.
inline int32_t convert_fields(AdfControlBlock *cb, const char *fields, const int32_t *numbers,
                              const int32_t *digit_counts, int32_t count, int32_t &cur,
                              DateParseRecord &rec, int32_t precision, int32_t *marker)
{
    // Clamping count keeps the cursor within the num and dig arrays.
    if (count > ADU_DATE_MAX_NUMBERS) count = ADU_DATE_MAX_NUMBERS;
    const char *f = fields;
    // A leading 'T' in the letters is skipped.
    if (*f == 'T') ++f;
    bool negate_next = false;
    bool negate_all = false;
    int32_t zone_sign = 1;
    // Each field letter takes the next number at cur; separator letters, 'f' and 'r' take none,
    // and a '-' negates only the next number taken.
    for (; *f != '\0'; ++f) {
        const char letter = *f;
        switch (letter) {
            case 'n':
            case '+':
            case '.':
            case ':':
            case ' ':
            case 'T':
            case 'Z': continue;
            case '-': negate_next = true; continue;
            case 'f':
                // 'f' and 'r' make the reading now/today and set the marker to -1 or +1 without
                // taking a number.
                rec.kind = DPR_NOW_TODAY;
                if (marker != nullptr) *marker = -1;
                continue;
            case 'r':
                rec.kind = DPR_NOW_TODAY;
                if (marker != nullptr) *marker = 1;
                continue;
            default: break;
        }
        // Running out of numbers means the letters do not fit this text: 1, does not parse.
        if (cur < 0 || cur >= count) return 1;
        int64_t v = numbers[cur];
        const int32_t digits = digit_counts[cur];
        ++cur;
        if (negate_next) v = -v;
        negate_next = false;
        const bool interval = rec.kind == DPR_INTERVAL;
        // Each field may be given once; a second year, month, day or time field makes the reading
        // fail with 1.
        auto take = [&](uint16_t flag) {
            if (rec.given_flags & flag) return false;
            rec.given_flags |= flag;
            return true;
        };
        switch (letter) {
            case 'y':
            case 'x': {
                if (!take(DPR_YEAR)) return 1;
                const int64_t raw = numbers[cur - 1];
                // Up to three digits and value at most 999 is a short year; '020' is both short
                // and literal (value under 100 written with three digits), which stops the century
                // window in complete; '2020' is neither.
                if (raw <= 999 && digits <= 3) rec.given_flags |= DPR_SHORT_YEAR;
                if (raw < 100 && digits >= 3) rec.given_flags |= DPR_LITERAL_YEAR;
                // 'x' is a negated year; in an interval it also makes negate_all negate every
                // later field.
                if (letter == 'x') {
                    v = -v;
                    if (interval) negate_all = true;
                } else if (negate_all) {
                    v = -v;
                }
                rec.year = static_cast<int32_t>(v);
                break;
            }
            case 'm':
            case 'q':
                if (!take(DPR_MONTH)) return 1;
                rec.month = static_cast<int32_t>(negate_all ? -v : v);
                break;
            case 'Q': {
                if (!take(DPR_MONTH)) return 1;
                // Quarters become months in 64 bits: 1000000000 quarters is 3000000000 months,
                // over INT32_MAX, so it is an interval field error.
                const int64_t m = 3 * (negate_all ? -v : v);
                if (m > INT32_MAX || m < INT32_MIN)
                    return field_error(cb, E_ADF5062_DATE_INTERVAL_FIELD, m, "months", __LINE__);
                rec.month = static_cast<int32_t>(m);
                break;
            }
            case 'W': {
                if (!take(DPR_DAY)) return 1;
                // Weeks become days the same way, seven per week.
                const int64_t d = 7 * (negate_all ? -v : v);
                if (d > INT32_MAX || d < INT32_MIN)
                    return field_error(cb, E_ADF5062_DATE_INTERVAL_FIELD, d, "days", __LINE__);
                rec.day = static_cast<int32_t>(d);
                break;
            }
            case 'd':
            case 'e':
                if (!take(DPR_DAY)) return 1;
                if (letter == 'e') {
                    v = -v;
                    if (interval) negate_all = true;
                } else if (negate_all) {
                    v = -v;
                }
                rec.day = static_cast<int32_t>(v);
                break;
            case 'h':
                if (!take(DPR_HOUR)) return 1;
                rec.hour = static_cast<int32_t>(negate_all ? -v : v);
                break;
            case 'i':
                if (!take(DPR_MINUTE)) return 1;
                rec.minute = static_cast<int32_t>(negate_all ? -v : v);
                break;
            case 's':
                if (!take(DPR_SECOND)) return 1;
                rec.second = static_cast<int32_t>(negate_all ? -v : v);
                break;
            case 'l': {
                if (!take(DPR_FRACTION)) return 1;
                int32_t ns = static_cast<int32_t>(v);
                // The nanoseconds are cut to the precision by subtracting the remainder modulo
                // nano_mult[precision]; a precision of 0 or outside 1 to 9 drops the fraction to
                // 0.
                ns = (precision >= 1 && precision <= 9) ? ns - ns % nano_mult[precision] : 0;
                rec.nanosecond = negate_all ? -ns : ns;
                break;
            }
            case 'a':
                if (!take(DPR_AMPM)) return 1;
                // A number of 12 records 12 (complete adds am_pm hours), any other number 0.
                rec.am_pm = static_cast<int16_t>(v == 12 ? 12 : 0);
                break;
            case 'b':
            case 'c': {
                // 'c' is a negated zone hour; after the sign it must lie in -12 to 14, and
                // zone_sign carries the sign to a following 'v'.
                const int64_t hours = letter == 'c' ? -v : v;
                if (hours < -12 || hours > 14)
                    return field_error(cb, E_ADF5077_DATE_ZONE, hours, nullptr, __LINE__);
                zone_sign = letter == 'c' ? -1 : 1;
                rec.zone_minutes = static_cast<int16_t>(60 * hours);
                rec.given_flags |= DPR_ZONE;
                break;
            }
            case 'v': {
                if (v > 59 || v < 0)
                    return field_error(cb, E_ADF5077_DATE_ZONE, v, nullptr, __LINE__);
                // Minutes take the zone's sign: 'c' 5 then 'v' 30 gives -300 - 30 = -330 minutes;
                // the sum must lie in -779 to 840.
                const int64_t z = rec.zone_minutes + zone_sign * v;
                if (z < -779 || z > 840)
                    return field_error(cb, E_ADF5077_DATE_ZONE, z, nullptr, __LINE__);
                rec.zone_minutes = static_cast<int16_t>(z);
                rec.given_flags |= DPR_ZONE;
                break;
            }
            case 't':
                // 't' takes its number directly as zone minutes.
                rec.zone_minutes = static_cast<int16_t>(v);
                rec.given_flags |= DPR_ZONE;
                break;
            case 'H': {
                // A packed time must have six digits: 103045 gives 10:30:45; only DPR_SECOND is
                // set, which is enough for the time-field test in complete.
                if (digits != 6 || v < 0) return 1;
                if (rec.given_flags & (DPR_HOUR | DPR_MINUTE | DPR_SECOND)) return 1;
                rec.hour = static_cast<int32_t>(v / 10000);
                rec.minute = static_cast<int32_t>(v / 100 % 100);
                rec.second = static_cast<int32_t>(v % 100);
                rec.given_flags |= DPR_SECOND;
                break;
            }
            case 'D':
            case 'G':
            case 'J':
            case 'K':
            case 'M':
            case 'Y': {
                // The run loop reads from the right: 'J' with 200131 (six digits) is 'yymmdd',
                // giving day 31, month 01, year 20.
                const char *layout = packed_layout(letter, digits, static_cast<int32_t>(v));
                if (layout == nullptr || v < 0) return 1;
                const int32_t len = static_cast<int32_t>(std::strlen(layout));
                int32_t rest = static_cast<int32_t>(v);
                int32_t y = 0, m = 0, d = 0, ny = 0;
                // From the right: each run of one letter takes its digits.
                for (int32_t i = len; i > 0;) {
                    int32_t j = i;
                    while (j > 0 && layout[j - 1] == layout[i - 1]) --j;
                    const int32_t w = i - j;
                    const int32_t part = rest % pow10i(w);
                    rest /= pow10i(w);
                    if (layout[i - 1] == 'y') {
                        y = part;
                        ny = w;
                    } else if (layout[i - 1] == 'm') {
                        m = part;
                    } else {
                        d = part;
                    }
                    i = j;
                }
                // A layout with no 'y' claims month and day only, and any of them already given
                // fails the reading.
                const uint16_t want = ny ? (DPR_YEAR | DPR_MONTH | DPR_DAY) : (DPR_MONTH | DPR_DAY);
                if (rec.given_flags & want) return 1;
                rec.given_flags |= want;
                rec.month = m;
                rec.day = d;
                if (ny) {
                    rec.year = y;
                    // Layouts of up to six letters hold a one- or two-digit year and mark it
                    // short; longer ones hold four digits and mark a value below 100 literal, so
                    // '00200131' as 'yyyymmdd' is year 20 literal.
                    if (len <= 6)
                        rec.given_flags |= DPR_SHORT_YEAR;
                    else if (y < 100)
                        rec.given_flags |= DPR_LITERAL_YEAR;
                }
                break;
            }
            default: return 1;
        }
    }
    return 0;
}

}  // namespace

// Checks the pointers, then runs convert_fields on copies of the cursor and record and writes both
// back whatever the status, so the caller sees how far the letters got.
extern "C" int32_t ad0_dtcvrt(AdfControlBlock *cb, const char *fields, const int32_t *numbers,
                              const int32_t *digit_counts, int32_t count, int32_t *cursor,
                              DateParseRecord *rec, int32_t precision, int32_t *marker)
{
    if (fields == nullptr || numbers == nullptr || digit_counts == nullptr || cursor == nullptr ||
        rec == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    int32_t cur = *cursor;
    DateParseRecord r = *rec;
    const int32_t status =
        convert_fields(cb, fields, numbers, digit_counts, count, cur, r, precision, marker);
    *cursor = cur;
    *rec = r;
    return status;
}

namespace {

// ---- One call's state --------------------------------------------------------------

struct Parse {
    // May be null; every use of cb in this file tests for that.
    AdfControlBlock *cb;
    Tokens k;
    Target tg;
    int32_t precision;  // fraction precision the fields are cut to
    // The caller's literal flag as given.
    bool literal;
    bool ansi_literal;  // words forbidden, session templates skipped
    // The caller asked for precision from the text: precision becomes the fraction's digit count,
    // a given zone turns WO_TZ types into W_TZ, and complete writes the target's db_prec.
    bool precision_flag;
};

// Field letters of the session time grammar from the split point; false
// when the shape does not follow it.
bool time_letters(const Tokens &k, char *out, int32_t room)
{
    int32_t i = k.split;
    int32_t o = 0;
    auto put = [&](char c) {
        // Letters beyond room are dropped, and out always keeps room for its NUL.
        if (o + 1 < room) out[o++] = c;
    };
    auto at = [&](int32_t j) { return k.at(j); };
    // A 'T' followed by 'n:n' is stepped over so it reads as 'n:n'; a 'T' followed by a lone
    // number is a packed hhmmss ('H').
    if (at(i) == 'T' && at(i + 1) == 'n' && at(i + 2) == ':' && at(i + 3) == 'n') ++i;
    if (at(i) == 'T' && at(i + 1) == 'n') {
        put('H');
        i += 2;
        if (at(i) == '.' && at(i + 1) == 'n') {
            put('l');
            i += 2;
        }
    } else if (at(i) == 'n' && at(i + 1) == ':' && at(i + 2) == 'n') {
        put('h');
        put('i');
        i += 3;
        if (at(i) == ':' && at(i + 1) == 'n') {
            put('s');
            i += 2;
        }
        if (at(i) == '.' && at(i + 1) == 'n') {
            put('l');
            i += 2;
        }
    } else {
        return false;
    }
    // An optional class-'a' word, then an optional zone word 't', may follow the time.
    if (at(i) == 'a') {
        put('a');
        ++i;
    }
    if (at(i) == 't') {
        put('t');
        ++i;
    }
    out[o] = '\0';
    // The rest of the shape must be used up exactly, else false.
    return i == k.length;
}

// A reading: field letters over the numbers from a cursor. 0, 1 or an error.
int32_t apply(Parse &ps, const char *fields, int32_t *cursor, DateParseRecord *rec)
{
    // Works on the shared tokens, so 'f' and 'r' letters set ps.k.marker, which complete and
    // parse_text read later.
    int32_t cur = *cursor;
    const int32_t st = convert_fields(ps.cb, fields, ps.k.num, ps.k.dig, ps.k.count, cur, *rec,
                                      ps.precision, &ps.k.marker);
    *cursor = cur;
    return st;
}

// The time part of a reading by the session grammar; 0, 1 or an error.
int32_t read_time(Parse &ps, int32_t *cursor, DateParseRecord *rec)
{
    // No time part: success with the cursor unchanged.
    if (ps.k.split < 0) return 0;
    char letters[kMaxShape + 1];
    // A shape that does not follow the time grammar does not parse.
    if (!time_letters(ps.k, letters, sizeof letters)) return 1;
    return apply(ps, letters, cursor, rec);
}

// Word mode: the shape applied as field letters.
int32_t read_words(Parse &ps, DateParseRecord *rec)
{
    const Tokens &k = ps.k;
    char letters[kMaxShape + 1];
    int32_t o = 0, i = 0;
    auto at = [&](int32_t j) { return k.at(j); };
    // A sign before a number is copied as a letter, so convert_fields negates just that number.
    auto sign = [&]() {
        if (at(i) == '-' || at(i) == '+') letters[o++] = at(i++);
    };
    // A leading h:m[:s] time must be followed by a class-'h' word, which adds no letter: the shape
    // 'n:nh' gives the letters 'hi'.
    if (k.time_part) {
        sign();
        if (at(i) != 'n' || at(i + 1) != ':') return 1;
        letters[o++] = 'h';
        i += 2;
        sign();
        if (at(i) != 'n') return 1;
        letters[o++] = 'i';
        ++i;
        if (at(i) == ':') {
            ++i;
            sign();
            if (at(i) != 'n') return 1;
            letters[o++] = 's';
            ++i;
        }
        if (at(i) != 'h') return 1;  // the hours word: ignored
        ++i;
    }
    // The rest is pairs of number and unit letter: 'ndnh' gives 'dh'.
    while (i < k.length) {
        sign();
        if (at(i) != 'n') return 1;
        ++i;
        const char u = at(i);
        // Only these unit letters are accepted; anything else does not parse.
        if (u == '\0' || std::strchr("QWadhimsty", u) == nullptr) return 1;
        letters[o++] = u;
        ++i;
    }
    letters[o] = '\0';
    int32_t cursor = 0;
    // Unit readings are always intervals, read from the first number.
    rec->kind = DPR_INTERVAL;
    return apply(ps, letters, &cursor, rec);
}

// True when a ':' follows the first number or the text starts with an ISO 'T'.
bool starts_with_time(const Tokens &k) { return k.split == 0; }

// The session's compat bit 0x1; a null cb counts as not set.
bool cb_compat(const Parse &ps) { return ps.cb != nullptr && (ps.cb->compat_flags & 0x1); }

// ---- Completion --------------------------------------------------------------------

struct Now {
    // The clock is read at most once per complete call.
    bool have = false;
    BrokenDownTime bt{};
    // Filled by ad0_1cur_init; complete subtracts it from seconds and divides it by 60 for zone
    // minutes.
    int32_t offset = 0;
};

// Later calls return OK without reading again; on failure have stays false and the status is
// passed up.
int32_t current(AdfControlBlock *cb, Now &now, bool real_clock)
{
    if (now.have) return STATUS_OK;
    const int32_t st =
        ad0_1cur_init(cb, &now.bt, real_clock ? 1 : 0, real_clock ? 1 : 0, &now.offset);
    if (st == STATUS_OK) now.have = true;
    return st;
}

int32_t param_error(AdfControlBlock *cb, int32_t code, int32_t value, int line)
{
    return aduErrorFcn(cb, code, kUnit, line, 2, 4, &value);
}

int32_t store(AdfControlBlock *cb, DataValue *target, DateWorkRecord *r)
{
    return adu_7from_dtntrnl(cb, target, r);
}

// Also sets the stored length for the type, 0 for a non-date type.
void set_target_type(DataValue *target, int32_t type)
{
    target->db_datatype = static_cast<int16_t>(type);
    target->db_length = stored_length_of(type);
}

bool is_time_type(int32_t t)
{
    return t == ADF_TIME_WO_TZ || t == ADF_TIME_W_TZ || t == ADF_TIME_LOCAL_TZ;
}

// Fills the record from the parse and stores it. fail: the caller reports
// the text (returned as 1).
int32_t complete(Parse &ps, DateParseRecord &p, DataValue *target, int32_t *type_io)
{
    AdfControlBlock *cb = ps.cb;
    int32_t type = *type_io;
    Now now;
    // The flags of the fields given; nearly every choice below goes by them.
    const uint16_t g = p.given_flags;
    const bool time_fields = (g & (DPR_HOUR | DPR_MINUTE | DPR_SECOND | DPR_FRACTION)) != 0;
    // Status flags before this call; at the end they show whether ADF_STATUS_TIME_CONSTANT was
    // raised during this parse.
    const uint8_t flags_before = cb != nullptr ? cb->status_flags : 0;

    // A type-39 literal read through the session templates: without time fields it is ANSIDATE, or
    // TIMESTAMP_WO_TZ for a +1 marker; with them a timestamp if any date field was given, else a
    // time, W_TZ when a zone was given.
    if (ps.tg.type == ADF_DATE_ANY && ps.literal && type == ADF_ORVANEDATE &&
        p.kind != DPR_INTERVAL) {
        // An ANSI literal read through the session grammar.
        if (!time_fields) {
            type = p.kind == DPR_NOW_TODAY && ps.k.marker > 0 ? ADF_TIMESTAMP_WO_TZ : ADF_ANSIDATE;
        } else {
            // A time literal with no precision gets 6.
            if (ps.precision == 0) ps.precision = 6;
            const bool full = (g & (DPR_YEAR | DPR_MONTH | DPR_DAY)) != 0;
            const bool zone = (g & DPR_ZONE) != 0;
            type = full ? (zone ? ADF_TIMESTAMP_W_TZ : ADF_TIMESTAMP_WO_TZ)
                        : (zone ? ADF_TIME_W_TZ : ADF_TIME_WO_TZ);
        }
    } else if (type == ADF_DATE_ANY) {
        // ADF_DATE_ANY not settled earlier becomes ADF_ORVANEDATE.
        type = ADF_ORVANEDATE;
    }
    if (ps.tg.type == ADF_DATE_ANY) set_target_type(target, type);
    *type_io = type;

    DateWorkRecord r{};
    r.type_id = static_cast<uint16_t>(type);
    r.state_flags = DATE_LOCAL;
    int32_t st;

    // Fast path: a plain date.
    if (g == (DPR_YEAR | DPR_MONTH | DPR_DAY) && p.kind == DPR_ABSOLUTE &&
        (type == ADF_ORVANEDATE || type == ADF_ANSIDATE)) {
        if (p.year < 1 || p.year > 9999)
            return param_error(cb, E_ADF5053_DATE_YEAR, p.year, __LINE__);
        if (p.month < 1 || p.month > 12)
            return param_error(cb, E_ADF5054_DATE_MONTH, p.month, __LINE__);
        if (p.day < 1 || p.day > adu_2monthsize(p.month, p.year))
            return param_error(cb, E_ADF5055_DATE_DAY, p.day, __LINE__);
        r.year = static_cast<int16_t>(p.year);
        r.month = static_cast<int16_t>(p.month);
        r.day = p.day;
        r.kind_flags = DATE_ABSOLUTE | DATE_YEAR | DATE_MONTH | DATE_DAY;
        return store(cb, target, &r);
    }

    // now/today takes its date from the clock; now (+1) also takes the time of day and asks for
    // the real clock.
    if (p.kind == DPR_NOW_TODAY) {
        const bool is_now = ps.k.marker > 0;
        if ((st = current(cb, now, is_now)) != STATUS_OK) return st;
        r.year = static_cast<int16_t>(now.bt.bt_year);
        r.month = static_cast<int16_t>(now.bt.bt_month);
        r.day = now.bt.bt_mday;
        r.kind_flags = DATE_ABSOLUTE | DATE_YEAR | DATE_MONTH | DATE_DAY;
        r.state_flags |= DATE_FROM_TODAY;
        if (is_now) {
            r.seconds = now.bt.bt_hour * 3600 + now.bt.bt_minute * 60 + now.bt.bt_second;
            r.nanoseconds = now.bt.bt_nanosecond;
            r.kind_flags |= DATE_TIME;
            // For types other than these four, now is moved by the clock's offset and stored with
            // a known zone.
            if (type != ADF_TIME_WO_TZ && type != ADF_TIME_W_TZ && type != ADF_TIMESTAMP_WO_TZ &&
                type != ADF_TIMESTAMP_W_TZ) {
                r.seconds -= now.offset;
                r.zone_minutes = static_cast<int16_t>(now.offset / 60);
                r.state_flags = (r.state_flags & ~DATE_LOCAL) | DATE_ZONE_KNOWN;
            }
            adu_1normldate(&r);
        }
        // If ADF_STATUS_TIME_CONSTANT is set once the clock is read, it is replaced by
        // ADF_STATUS_CLOCK_READ.
        if (cb != nullptr && (cb->status_flags & ADF_STATUS_TIME_CONSTANT)) {
            cb->status_flags &= ~ADF_STATUS_TIME_CONSTANT;
            cb->status_flags |= ADF_STATUS_CLOCK_READ;
        }
    } else if (p.kind == DPR_INTERVAL) {
        // An interval with an am/pm word fails.
        if (g & DPR_AMPM) return 1;
        // Carries by truncating division, each field keeping its sign.
        int64_t secs = p.second, mins = p.minute, hours = p.hour, days = p.day;
        // Truncating division keeps each field's sign: 90 seconds gives 1 minute 30 seconds, -90
        // gives -1 minute -30 seconds.
        mins += secs / 60;
        secs %= 60;
        hours += mins / 60;
        mins %= 60;
        days += hours / 24;
        hours %= 24;
        int64_t years = p.year, months = p.month;
        r.kind_flags = DATE_INTERVAL;
        if (years < -9999 || years > 9999)
            return param_error(cb, E_ADF505A_DATE_INTERVAL_YEARS, static_cast<int32_t>(years),
                               __LINE__);
        // Months outside 16 bits are folded into years: 40000 months become 3333 years and 4
        // months, and the years are checked again.
        if (months > INT16_MAX || months < INT16_MIN) {
            years += months / 12;
            months %= 12;
            if (years < -9999 || years > 9999)
                return field_error(cb, E_ADF5062_DATE_INTERVAL_FIELD, p.month, "months", __LINE__);
        }
        // The day limit is ±3652047 days.
        if (days < -3652047 || days > 3652047)
            return field_error(cb, E_ADF5062_DATE_INTERVAL_FIELD, days, "days", __LINE__);
        r.year = static_cast<int16_t>(years);
        r.month = static_cast<int16_t>(months);
        r.day = static_cast<int32_t>(days);
        r.seconds = static_cast<int32_t>(hours * 3600 + mins * 60 + secs);
        r.nanoseconds = p.nanosecond;
        // A field counts as present when it is nonzero or was given, so '0 days' still sets
        // DATE_DAY.
        if (years != 0 || (g & DPR_YEAR)) r.kind_flags |= DATE_YEAR;
        if (months != 0 || (g & DPR_MONTH)) r.kind_flags |= DATE_MONTH;
        if (days != 0 || (g & (DPR_DAY))) r.kind_flags |= DATE_DAY;
        if (r.seconds != 0 || r.nanoseconds != 0 || time_fields) r.kind_flags |= DATE_TIME;
        r.state_flags = 0;
        // The year is checked again after adu_2normldint.
        adu_2normldint(&r);
        if (r.year < -9999 || r.year > 9999)
            return param_error(cb, E_ADF505A_DATE_INTERVAL_YEARS, r.year, __LINE__);
    } else {
        int32_t year = p.year;
        // ANSI targets reject a short year outright, so a two-digit year cannot reach one.
        if ((g & DPR_YEAR) && ps.tg.ansi && (g & DPR_SHORT_YEAR))
            return param_error(cb, E_ADF5067_DATE_SHORT_YEAR, year, __LINE__);
        // The clock is needed when any of year, month or day is missing, except for a time without
        // zone, which keeps no date.
        const bool need_today =
            (g & (DPR_YEAR | DPR_MONTH | DPR_DAY)) != (DPR_YEAR | DPR_MONTH | DPR_DAY) &&
            type != ADF_TIME_WO_TZ;
        if (need_today && (st = current(cb, now, false)) != STATUS_OK) return st;
        // Two-digit years are windowed unless literal: with no cutoff 85 in 2024 is 2085; with
        // cutoff 50 in 2024 85 is 1985 and 30 is 2030; with cutoff 50 in 2070, 30 is 2130 and 85
        // is 2085.
        if ((g & DPR_YEAR) && type == ADF_ORVANEDATE && year >= 0 && year < 100 &&
            !(g & DPR_LITERAL_YEAR)) {
            if ((st = current(cb, now, false)) != STATUS_OK) return st;
            const int32_t cy = now.bt.bt_year;
            const int32_t c = cy / 100 * 100;
            const int32_t cut = cb != nullptr ? cb->year_cutoff : -1;
            if (cut == -1)
                year = c + year;
            else if (cy % 100 < cut)
                year = year < cut ? c + year : c - 100 + year;
            else
                year = year < cut ? c + 100 + year : c + year;
        }
        // Without time fields the year is checked here; with them it is checked after normalising.
        if (!time_fields && (g & DPR_YEAR) && (year < 1 || year > 9999))
            return param_error(cb, E_ADF5053_DATE_YEAR, year, __LINE__);
        r.kind_flags = DATE_ABSOLUTE;
        int32_t month = p.month, day = p.day;
        // A time without zone keeps a zero date marked pending.
        if (type != ADF_TIME_WO_TZ) {
            if (g & DPR_YEAR) {
                r.kind_flags |= DATE_YEAR;
            } else {
                year = now.bt.bt_year;
                r.state_flags |= DATE_FROM_TODAY;
            }
            if (g & DPR_MONTH) {
                r.kind_flags |= DATE_MONTH;
            } else {
                month = now.bt.bt_month;
                r.state_flags |= DATE_FROM_TODAY;
            }
            if (g & DPR_DAY) {
                r.kind_flags |= DATE_DAY;
            } else {
                day = now.bt.bt_mday;
                r.state_flags |= DATE_FROM_TODAY;
            }
            if (month < 1 || month > 12)
                return param_error(cb, E_ADF5054_DATE_MONTH, month, __LINE__);
            if (year < 1 || year > 9999)
                return param_error(cb, E_ADF5053_DATE_YEAR, year, __LINE__);
            if (day < 1 || day > adu_2monthsize(month, year))
                return param_error(cb, E_ADF5055_DATE_DAY, day, __LINE__);
        } else {
            year = month = day = 0;
            r.state_flags |= DATE_PENDING_DATE;
        }
        r.year = static_cast<int16_t>(year);
        r.month = static_cast<int16_t>(month);
        r.day = day;
        // An am/pm word without time fields fails.
        if (g & DPR_AMPM && !time_fields) return 1;
        if (time_fields) {
            // One error carries all three time values.
            if (p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 ||
                p.second > 59)
                return aduErrorFcn(cb, E_ADF5056_DATE_TIME, kUnit, __LINE__, 6, 4, &p.hour, 4,
                                   &p.minute, 4, &p.second);
            int64_t secs = p.hour * 3600 + p.minute * 60 + p.second;
            // A value of 12 adds 12 hours and hour 12 subtracts them: 12:30 with 0 gives 1800
            // seconds, 12:30 with 12 gives 45000, 1:00 with 12 gives 46800.
            if (g & DPR_AMPM) {
                secs += p.am_pm * 3600;
                if (p.hour == 12) secs -= 43200;
            }
            const bool zone_given = (g & DPR_ZONE) != 0;
            bool keep_local = false;
            // With the precision flag, a given zone turns a without-zone target into its with-zone
            // type.
            if (ps.precision_flag && zone_given) {
                if (type == ADF_TIMESTAMP_WO_TZ) type = ADF_TIMESTAMP_W_TZ;
                if (type == ADF_TIME_WO_TZ) type = ADF_TIME_W_TZ;
                r.type_id = static_cast<uint16_t>(type);
                *type_io = type;
            }
            // Time and timestamp without zone keep local time and no zone.
            if ((type == ADF_TIME_WO_TZ || type == ADF_TIMESTAMP_WO_TZ)) keep_local = true;
            if (!keep_local) {
                int32_t zone;
                if (zone_given) {
                    zone = p.zone_minutes;
                } else if (cb == nullptr || cb->timezone == nullptr) {
                    zone = 0;  // a session without a zone is GMT
                } else {
                    // The session zone is searched at this date's local time, from a normalised
                    // copy so r itself is untouched.
                    DateWorkRecord probe = r;
                    probe.seconds = static_cast<int32_t>(secs);
                    probe.state_flags &= ~DATE_PENDING_DATE;
                    adu_1normldate(&probe);
                    zone = adu_zone_search(cb, TM_LOCAL_SECS, adu_5time_of_date(&probe)) / 60;
                }
                // Seconds are stored less the zone: 10:00 at +330 minutes is 36000 - 19800 =
                // 16200.
                secs -= static_cast<int64_t>(zone) * 60;
                r.zone_minutes = static_cast<int16_t>(zone);
                r.state_flags = (r.state_flags & ~DATE_LOCAL) | DATE_ZONE_KNOWN;
            }
            r.seconds = static_cast<int32_t>(secs);
            r.nanoseconds = p.nanosecond;
            r.kind_flags |= DATE_TIME;
            // Results with a date are normalised and their year checked again: 9999-12-31 23:00 at
            // -120 minutes carries into year 10000 and fails.
            if (type != ADF_TIME_WO_TZ) {
                adu_1normldate(&r);
                if (r.year < 1 || r.year > 9999)
                    return param_error(cb, E_ADF5053_DATE_YEAR, r.year, __LINE__);
            }
        }
    }

    // db_prec becomes the fraction's digit count, 0 without a fraction; a negative db_datatype is
    // left as it is.
    if (ps.precision_flag && *type_io != ADF_DATE_ANY) {
        target->db_prec = static_cast<int16_t>(ps.k.fraction_digits < 0 ? 0 : ps.k.fraction_digits);
        if (target->db_datatype >= 0) target->db_datatype = static_cast<int16_t>(type);
    }
    if ((st = store(cb, target, &r)) != STATUS_OK) return st;
    // ADF_STATUS_TIME_CONSTANT raised during this parse becomes ADF_STATUS_CLOCK_READ for time
    // types; for an ANSI result other than orvanedate the parse returns 1, reported as
    // does-not-parse.
    if (cb != nullptr && (cb->status_flags & ADF_STATUS_TIME_CONSTANT) &&
        !(flags_before & ADF_STATUS_TIME_CONSTANT)) {
        if (is_time_type(type)) {
            cb->status_flags =
                (cb->status_flags & ~ADF_STATUS_TIME_CONSTANT) | ADF_STATUS_CLOCK_READ;
        } else if (ps.tg.ansi && type != ADF_ORVANEDATE) {
            return 1;
        }
    }
    return STATUS_OK;
}

// ---- The reading of the shape ----------------------------------------------------

int32_t numbers_count(const Tokens &k) { return k.count; }

// Compares the first len shape characters, and only when s has exactly that length.
bool shape_is(const Tokens &k, int32_t len, const char *s)
{
    return len == static_cast<int32_t>(std::strlen(s)) && std::memcmp(k.s(), s, len) == 0;
}

// A single packed field letter, as packed_layout knows.
bool is_packed_letter(const char *f)
{
    return f[0] != '\0' && f[1] == '\0' && std::strchr("DGJKMY", f[0]) != nullptr;
}

// Reads the shape into p. 0 success, 1 does not parse, 2 nothing to store
// (type 39), else an error status.
// rs: room for the two readings; *out points at the one taken.
int32_t read_shape(Parse &ps, char prefix, DateParseRecord *rs, DateParseRecord **out,
                   int32_t *type)
{
    Tokens &k = ps.k;
    const Target &tg = ps.tg;
    // A zeroed absolute record for each reading attempted.
    auto fresh = [](DateParseRecord &r) {
        r = DateParseRecord{};
        r.kind = DPR_ABSOLUTE;
    };
    int32_t st;

    // Unit words: definite ANSI non-interval targets refuse them; a type-39 literal with neither
    // year nor month is a DTOS interval, with only year or month a YTOM interval, with both kinds
    // an orvanedate.
    if (k.units) {
        if (tg.ansi && !tg.interval && tg.type != ADF_DATE_ANY) return 1;
        DateParseRecord &r = rs[0];
        fresh(r);
        if ((st = read_words(ps, &r)) != 0) return st;
        if (tg.type == ADF_DATE_ANY && ps.literal) {
            const bool ym = (r.given_flags & (DPR_YEAR | DPR_MONTH)) != 0;
            const bool dt = (r.given_flags &
                             (DPR_DAY | DPR_HOUR | DPR_MINUTE | DPR_SECOND | DPR_FRACTION)) != 0;
            *type = !ym ? ADF_INTERVAL_DTOS : (dt ? ADF_ORVANEDATE : ADF_INTERVAL_YTOM);
        }
        *out = &r;
        return 0;
    }

    // The date part is the shape before split: 'n-n-nn:n' with split 5 gives the key 'n-n-n'.
    const int32_t dlen = k.split >= 0 ? k.split : k.length;
    char key[kMaxShape + 2];
    const DateTemplateEntry *t1 = nullptr;
    char f1[12] = "";
    bool f1_changed = false;
    // The session template is skipped for intervals, for texts starting with a time, for ANSI
    // literals, and when the prefix and date part exceed 18 characters.
    if (!tg.interval && k.split != 0 && !ps.ansi_literal && dlen + 1 <= 18) {
        key[0] = prefix;
        std::memcpy(key + 1, k.s(), static_cast<size_t>(dlen));
        t1 = adu_dttemplate_lookup(key, dlen + 1);
        if (t1 != nullptr) {
            // 11 letters are copied and f1's last byte stays the NUL from its initializer.
            std::memcpy(f1, t1->dt_fields, sizeof f1 - 1);
            // An ambiguous 'n-n-n' whose third number has four or more digits reads month, day,
            // year unless the template is 'dmy': '03-04-2021' is March 4.
            if (shape_is(k, dlen, "n-n-n") && (t1->dt_flags & DT_TEMPLATE_AMBIGUOUS) &&
                k.dig[2] >= 4 && std::strcmp(f1, "dmy") != 0) {
                std::strcpy(f1, "mdy");
                f1_changed = true;  // the rule applied
            }
        }
    }
    // Type 39 without the literal flag: partial dates, and under the
    // session's compat bit 0x1 ambiguous forms, store nothing.
    bool ymd_alone = false;
    if (tg.type == ADF_DATE_ANY && !ps.literal && t1 != nullptr) {
        if (t1->dt_flags & DT_TEMPLATE_PARTIAL) return 2;
        if (cb_compat(ps) && (t1->dt_flags & DT_TEMPLATE_AMBIGUOUS) && !f1_changed) {
            // Under the compat bit '2021-3-4' is read year-first by the session alone.
            if (shape_is(k, k.length, "n-n-n") && k.dig[0] >= 4) {
                std::strcpy(f1, "ymd");
                ymd_alone = true;
            } else if (!(k.count > 0 && k.dig[0] >= 4 && k.at(0) == 'n' && k.split >= 0 &&
                         ps.precision != 0)) {
                return 2;
            }
        }
    }

    // Reads the session letters from the first number, then the time grammar from where they
    // stopped; a now/today word with a time fails.
    auto session = [&](DateParseRecord *r) -> int32_t {
        // The time part's shape first: a text it does not fit fails at once.
        char letters[kMaxShape + 1];
        if (k.split >= 0 && !time_letters(k, letters, sizeof letters)) return 1;
        fresh(*r);
        int32_t cursor = 0;
        int32_t s = apply(ps, f1, &cursor, r);
        if (s != 0) return s;
        if (k.split >= 0) {
            if (r->kind == DPR_NOW_TODAY) return 1;
            s = read_time(ps, &cursor, r);
        }
        return s;
    };

    // The session reading is taken alone when the compat rule set 'ymd', or when the template is
    // unambiguous and either not partial or the target is not ANSI.
    const bool alone = ymd_alone || (t1 != nullptr && !(t1->dt_flags & DT_TEMPLATE_AMBIGUOUS) &&
                                     (!(t1->dt_flags & DT_TEMPLATE_PARTIAL) || !tg.ansi));
    if (alone) {
        if (tg.type == ADF_DATE_ANY) *type = ADF_ORVANEDATE;
        *out = &rs[0];
        return session(&rs[0]);
    }

    const DateTemplateEntry *t2 = nullptr;
    // The ANSI key is 'A' followed by the whole shape, time part included.
    if (k.length + 1 <= 18) {
        key[0] = 'A';
        std::memcpy(key + 1, k.s(), static_cast<size_t>(k.length));
        t2 = adu_dttemplate_lookup(key, k.length + 1);
    }
    if (t2 != nullptr) {
        const bool t2_interval = (t2->dt_flags & DT_TEMPLATE_INTERVAL) != 0;
        // Type 39 chooses later; ANSI interval or strict targets need the exact result type, other
        // ANSI targets a matching interval flag; an orvanedate under the compat bit drops a
        // template of result type 33 for texts with no time.
        if (tg.type == ADF_DATE_ANY) {
            // chosen below
        } else if (tg.ansi) {
            if ((tg.interval || tg.strict) && t2->dt_result_type != tg.type)
                t2 = nullptr;
            else if (t2_interval != tg.interval)
                t2 = nullptr;
        } else if (tg.type == ADF_ORVANEDATE && cb_compat(ps) && t2->dt_result_type == 33 &&
                   k.split < 0) {
            t2 = nullptr;
        }
    }
    char f2[12] = "";
    if (t2 != nullptr) {
        std::memcpy(f2, t2->dt_fields, sizeof f2 - 1);
        // For 'n-n-n' the ANSI letters are year-first when the first number has four or more
        // digits, else month-first when the third does and the session template is not 'dmy'.
        if (shape_is(k, k.length, "n-n-n")) {
            if (k.dig[0] >= 4)
                std::strcpy(f2, "ymd");
            else if (k.dig[2] >= 4 && std::strcmp(f1, "dmy") != 0)
                std::strcpy(f2, "mdy");
        }
    }

    // No ANSI template: the session reading if any (time targets need a time part and intervals
    // fail), else a text starting with a time is read by the time grammar alone.
    if (t2 == nullptr) {
        if (t1 != nullptr) {
            if ((tg.time && k.split < 0) || tg.interval) return 1;
            if (tg.type == ADF_DATE_ANY) *type = ADF_ORVANEDATE;
            *out = &rs[0];
            return session(&rs[0]);
        }
        if (starts_with_time(k) && !tg.interval) {
            fresh(rs[0]);
            *out = &rs[0];
            int32_t cursor = 0;
            if (tg.type == ADF_DATE_ANY) *type = ADF_ORVANEDATE;
            return read_time(ps, &cursor, &rs[0]);
        }
        return 1;
    }

    DateParseRecord &r1 = rs[0], &r2 = rs[1];
    bool ok1 = false, ok2 = false;
    // An error status (over 1) stops at once; 1 only marks that reading as not fitting.
    if (t1 != nullptr && !(tg.time && k.split < 0)) {
        st = session(&r1);
        if (st > 1) return st;
        ok1 = st == 0;
    }
    {
        fresh(r2);
        if (t2->dt_flags & DT_TEMPLATE_INTERVAL) r2.kind = DPR_INTERVAL;
        int32_t cursor = 0;
        st = apply(ps, f2, &cursor, &r2);
        // An ANSI template without the time flag leaves the time part to the session time grammar.
        if (st == 0 && !(t2->dt_flags & DT_TEMPLATE_TIME) && k.split >= 0)
            st = read_time(ps, &cursor, &r2);
        if (st > 1) return st;
        ok2 = st == 0;
        // An orvanedate target refuses an interval template that reads a single year.
        if (ok2 && tg.type == ADF_ORVANEDATE && (t2->dt_flags & DT_TEMPLATE_INTERVAL) &&
            (std::strcmp(f2, "y") == 0 || std::strcmp(f2, "x") == 0))
            ok2 = false;
    }
    const int32_t ansi_type = t2->dt_result_type;
    auto take_ansi = [&]() -> int32_t {
        if (tg.type == ADF_DATE_ANY) *type = ansi_type;
        *out = &r2;
        return 0;
    };
    auto take_session = [&]() -> int32_t {
        if (tg.type == ADF_DATE_ANY) *type = ADF_ORVANEDATE;
        *out = &r1;
        return 0;
    };
    auto ansi_time_again = [&]() -> int32_t {
        // An orvanedate of a time alone: the time read by the session grammar.
        if (tg.type == ADF_ORVANEDATE && ps.tg.type == ADF_ORVANEDATE && starts_with_time(k) &&
            (t2->dt_flags & DT_TEMPLATE_TIME) && ps.precision == 0) {
            fresh(r1);
            int32_t cursor = 0;
            const int32_t s = read_time(ps, &cursor, &r1);
            if (s > 1) return s;
            if (s == 0) {
                *out = &r1;
                return 0;
            }
        }
        return take_ansi();
    };
    // Exactly one fitting reading is taken; neither is does-not-parse.
    if (!ok1 && !ok2) return 1;
    if (ok1 && !ok2) return take_session();
    if (!ok1 && ok2) return ansi_time_again();

    // Both readings fit.
    const int32_t n = numbers_count(k);
    // With both fitting, a third number of exactly four digits and a session year in third place
    // favours the session: '03/04/2021'.
    if (n >= 3 && k.dig[2] == 4 && f1[2] == 'y') return take_session();
    if (n == 1 && is_packed_letter(f1)) {
        const int32_t L = k.dig[0], V = k.num[0];
        const bool ansi_t = tg.ansi;
        // Three digits: 'J' reads as mdd only if day and month fit: 131 ((131 - 1) % 100 = 30,
        // under 31, and under 1232) is the session's; 100 goes to the ANSI reading.
        if (L == 3) {
            if (f1[0] == 'J' && !ansi_t && (V - 1) % 100 < 31 && V < 1232) return take_session();
            return ansi_time_again();
        }
        if (L == 4) {
            if (ansi_t) return ansi_time_again();
            // 'D' four digits as ddmm: 3112 gives (3112 - 1) % 100 = 11, under 12, and 3112 <
            // 3113, so the session wins; other letters test mmdd, such as 1231.
            if (f1[0] == 'D') {
                if ((V - 1) % 100 < 12 && V < 3113) return take_session();
            } else if ((V - 1) % 100 < 31 && V < 1232) {
                return take_session();
            }
            return ansi_time_again();
        }
        // Five or more digits go to the session, one or two to the ANSI reading.
        if (L >= 5) return take_session();
        return take_ansi();
    }
    if (n == 0 || k.dig[0] != 4) {
        // A first number of other than four digits: definite ANSI date targets not taking a time
        // or interval refuse the text.
        if (tg.ansi && !tg.time && !(t2->dt_flags & DT_TEMPLATE_INTERVAL) &&
            tg.type != ADF_DATE_ANY)
            return 1;
        if (tg.type == ADF_DATE_ANY) {
            // For type 39 the session wins when the target is not ANSI, or when the ANSI letters
            // start with a year or a month, day, hour, minute or second number is not two digits.
            bool session_wins = !tg.ansi;
            if (n > 2) {
                const char *f = f2;
                if (f[0] == 'y' || (f[1] == 'm' && k.dig[1] != 2) || (f[2] == 'd' && k.dig[2] != 2))
                    session_wins = true;
                for (int32_t j = 3; j < 6 && j < n && f[0] && f[1] && f[2]; ++j)
                    if ((f[j] == 'h' || f[j] == 'i' || f[j] == 's') && k.dig[j] != 2)
                        session_wins = true;
            }
            return session_wins ? take_session() : take_ansi();
        }
        return tg.ansi ? take_ansi() : take_session();
    }
    // A four-digit first number: a year-first session template defers to the target's kind;
    // otherwise the ANSI reading, with the orvanedate time retry.
    if (f1[0] == 'y') return tg.ansi ? take_ansi() : take_session();
    return ansi_time_again();
}

}  // namespace

namespace {

// Records the does-not-parse code with the text cut to 59 bytes.
int32_t text_error(AdfControlBlock *cb, int32_t code, const char *text, int32_t length, int line)
{
    char cut[60];
    // A negative length gives an empty text, and at most 59 bytes are kept.
    const int32_t n = length < 59 ? (length < 0 ? 0 : length) : 59;
    if (n > 0) std::memcpy(cut, text, static_cast<size_t>(n));
    cut[n] = '\0';
    return aduErrorFcn(cb, code, kUnit, line, 2, 0, cut);
}

// The same for a value whose text is not known: its char form.
int32_t value_error(AdfControlBlock *cb, int32_t code, DataValue *source, int line)
{
    char text[61];
    DataValue as_char{};
    as_char.db_data = text;
    // The char form takes 60 bytes, and trailing blanks are trimmed before reporting.
    as_char.db_length = 60;
    as_char.db_datatype = ADU_DT_CHAR;
    const int32_t st = adu_ascii(cb, source, &as_char);
    if (st != STATUS_OK) return st;
    int32_t n = 60;
    while (n > 0 && text[n - 1] == ' ') --n;
    return text_error(cb, code, text, n, line);
}

// The work of adu_0parsedate on a known text.
int32_t parse_text(AdfControlBlock *cb, const unsigned char *text, int32_t length,
                   DataValue *target, bool literal, bool precision_flag)
{
    const int32_t ttype = adf_base_type(target->db_datatype);
    Parse ps;
    ps.cb = cb;
    ps.tg = target_kind(ttype, literal);
    ps.literal = literal;
    // For type 39 the literal flag only makes the reading ANSI; it neither
    // forbids words nor skips the session templates.
    ps.ansi_literal = literal && ps.tg.ansi && ttype != ADF_DATE_ANY;
    ps.precision_flag = precision_flag;
    // The target's precision, unless the precision flag later replaces it with the fraction's
    // digit count.
    ps.precision = target->db_prec;
    const unsigned char *end = text + length;
    const bool dbl = adu_install_rules() == ADU_RULES_DOUBLE;
    const char *ctext = reinterpret_cast<const char *>(text);

    // Empty or blank text.
    const unsigned char *q = text;
    while (q < end && *q != 0 && blank_at(q, end, dbl)) q += blank_at(q, end, dbl);
    // A blank or empty text stores an empty orvanedate (type 39 becomes orvanedate); any other
    // type fails with its own code.
    if (q == end || *q == 0) {
        if (ttype != ADF_ORVANEDATE && ttype != ADF_DATE_ANY)
            return text_error(cb, ps.tg.code, ctext, length, __LINE__);
        if (ttype == ADF_DATE_ANY) set_target_type(target, ADF_ORVANEDATE);
        DateWorkRecord r{};
        r.type_id = ADF_ORVANEDATE;
        return adu_7from_dtntrnl(cb, target, &r);
    }

    // ANSI literals of a definite type tokenize with words forbidden.
    int32_t st = tokenize(text, end, ps.ansi_literal, ps.k);
    if (st == TOK_FAIL) return text_error(cb, ps.tg.code, ctext, length, __LINE__);
    // A specific tokenizer error is reported under its own code with the text.
    if (st != TOK_OK) return text_error(cb, st, ctext, length, __LINE__);
    if (precision_flag) ps.precision = ps.k.fraction_digits < 0 ? 0 : ps.k.fraction_digits;

    // The session's prefix letter; format 14 reads as finland.
    const int32_t format = cb != nullptr ? cb->date_format : 0;
    char prefix;
    // Formats 0 to 13 take their letter from Adu_dformat_prefix; any other format fails the text.
    if (format >= 0 && format <= 13)
        prefix = Adu_dformat_prefix[format];
    else if (format == 14)
        prefix = 'F';
    else
        return text_error(cb, ps.tg.code, ctext, length, __LINE__);

    DateParseRecord readings[2];
    DateParseRecord *taken = nullptr;
    int32_t type = ttype;
    st = read_shape(ps, prefix, readings, &taken, &type);
    // 2 is success with nothing stored in the target.
    if (st == 2) return STATUS_OK;
    if (st == 1) return text_error(cb, ps.tg.code, ctext, length, __LINE__);
    if (st != 0) return st;
    DateParseRecord &p = *taken;
    if (ttype == ADF_DATE_ANY && type != ADF_DATE_ANY) set_target_type(target, type);
    // An absolute reading with a now/today word is completed as now/today.
    if (p.kind == DPR_ABSOLUTE && ps.k.marker != 0) p.kind = DPR_NOW_TODAY;
    st = complete(ps, p, target, &type);
    if (st == 1) return text_error(cb, ps.tg.code, ctext, length, __LINE__);
    return st;
}

// The text of a value (text: the value read, source: the value named in an
// error) parsed into the target.
int32_t parse_value(AdfControlBlock *cb, DataValue *source, DataValue *text, DataValue *target,
                    bool literal, bool precision)
{
    int32_t length = 0;
    char *address = nullptr;
    // When the text cannot be had, the error code left by adu_lenaddr is cleared and
    // does-not-parse is reported with the source's char form.
    if (adu_lenaddr(cb, text, &length, &address) != STATUS_OK || address == nullptr) {
        if (cb != nullptr) cb->err_block.err_code = 0;
        const Target tg = target_kind(adf_base_type(target->db_datatype), literal);
        return value_error(cb, tg.code, source, __LINE__);
    }
    return parse_text(cb, reinterpret_cast<const unsigned char *>(address), length, target, literal,
                      precision);
}

// National text converted to char or varchar of half its byte length (plus
// the count): in a fixed area up to 4003 bytes of input, else in an
// allocated one, released on every exit.
__attribute__((noinline)) int32_t parse_national(AdfControlBlock *cb, DataValue *source,
                                                 DataValue *target, bool literal, bool precision)
{
    const int32_t stype = adf_base_type(source->db_datatype);
    // One byte fewer is counted when db_datatype is negative.
    const int32_t bytes = source->db_length - (source->db_datatype < 0 ? 1 : 0);
    const bool varying = stype == ADU_DT_NVARCHAR;
    // Half the bytes plus 2 for the count of a varying form: an nvarchar of 10 bytes needs 7.
    const int32_t need = (bytes < 0 ? 0 : bytes / 2) + (varying ? 2 : 0);
    char area[kFixedArea];
    char *heap = nullptr;
    char *buffer = area;
    if (bytes > kFixedArea - 1) {
        STATUS mst = OK;
        // The allocated area holds need plus one byte, and it is freed after the parse whatever
        // the status.
        heap = static_cast<char *>(QXMEreqmem(0, static_cast<size_t>(need) + 1, 0, &mst));
        if (heap == nullptr) return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
        buffer = heap;
    }
    DataValue text{};
    text.db_data = buffer;
    text.db_length = need;
    text.db_datatype = varying ? ADU_DT_VARCHAR : ADU_DT_CHAR;
    int32_t status = adu_nvchr_coerce(cb, source, &text);
    if (status == STATUS_OK) status = parse_value(cb, source, &text, target, literal, precision);
    if (heap != nullptr) MEfree(heap);
    return status;
}

}  // namespace

extern "C" {

int32_t adu_0parsedate(AdfControlBlock *cb, DataValue *source, DataValue *target, uint8_t literal,
                       uint8_t precision)
{
    // A missing source, target or target data area is an internal error.
    if (source == nullptr || target == nullptr || target->db_data == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    // A null source is reported as the bad text 'NULL'.
    if (adf_is_null(source))
        return aduErrorFcn(cb, E_ADF5052_DATE_BAD_TEXT, kUnit, __LINE__, 2, 0, "NULL");
    const int32_t stype = adf_base_type(source->db_datatype);
    // A source that is already a date type is converted without parsing.
    if (is_date_type(stype)) return adu_2datetodate(cb, source, target);

    // Status flags are cleared for the parse, so complete sees only the flags this text raises;
    // the saved flags are ORed back afterwards.
    const uint8_t saved = cb != nullptr ? cb->status_flags : 0;
    if (cb != nullptr) cb->status_flags = 0;
    const int32_t status =
        (stype == ADU_DT_NCHAR || stype == ADU_DT_NVARCHAR)
            ? parse_national(cb, source, target, literal != 0, precision != 0)
            : parse_value(cb, source, source, target, literal != 0, precision != 0);
    if (cb != nullptr) cb->status_flags |= saved;
    return status;
}

// Parses with neither the literal nor the precision flag.
int32_t adu_14strtodate(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    return adu_0parsedate(cb, source, target, 0, 0);
}

int32_t adu_21ansi_strtodt(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    return adu_0parsedate(cb, source, target, 0, 0);
}

// The second value argument is not used; the source is parsed with both flags clear.
int32_t adu_21ansi_alltodt_with_precision(AdfControlBlock *cb, DataValue *source, DataValue *,
                                          DataValue *target)
{
    return adu_0parsedate(cb, source, target, 0, 0);
}

}  // extern "C"
