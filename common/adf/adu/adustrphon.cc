// Phonetic codes of the string library: American soundex, Daitch-Mokotoff
// soundex and NYSIIS.  Everything is worked out on the stack; nothing is
// allocated.

#include <cstring>
#include <initializer_list>

#include "adf.h"
#include "adustr.h"
#include "adustrphon.h"
#include "cm.h"

namespace {

// Computes phonetic keys of a string value: American soundex, Daitch-Mokotoff soundex, NYSIIS and
// Double Metaphone, each behind its own extern "C" entry point that takes a control block, a
// source DataValue and a result DataValue. Each entry point finds the source bytes, either through
// adu_lenaddr or from the leading two-byte count of a varying value. It walks them one character
// at a time with read_char, under the rules from adu_install_rules, and mostly keeps only
// characters whose attributes mark them as letters, treating white space as a word break. The kept
// letters go into fixed arrays or structs on the stack, where the rules of each code rewrite or
// code them. The key is then copied into the result, behind a two-byte count where the result type
// carries one; most errors go through fail.
constexpr char kUnit[] = "common/adf/adu/adustring";

// Reports code through aduErrorFcn, tagged with kUnit and the caller's __LINE__, and hands back
// aduErrorFcn's answer so that callers can return it directly.
int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// True for the four type codes that adu_19strsoundex treats as carrying a two-byte count: it takes
// 2 off db_length for room and writes the count at the end.
bool is_varying(int16_t t)
{
    return t == ADU_DT_VARCHAR || t == ADU_DT_VBYTE || t == ADU_DT_TEXT || t == ADU_DT_LONGTEXT;
}

// One character of the source: its byte length (never past end), whether
// it is a letter, white space, and its upper-case form.
struct Char {
    // Clamped by read_char, so p += len never moves past end.
    int32_t len = 1;
    // CM_A_* attribute bits; 0 means the character is neither a letter nor white space.
    uint16_t attr = 0;
    unsigned char upper[4] = {0, 0, 0, 0};
    // Number of valid bytes in upper. For a lower-case UTF-8 character this is what
    // cmu_getutf8_toupper answers, so it need not equal len.
    int32_t upper_len = 1;
};

Char read_char(int32_t rules, const unsigned char *p, const unsigned char *end)
{
    Char c;
    // adu_charlen gives the length the rules assign from the lead byte. Clamping it to end - p
    // makes a sequence cut off by the end of the source count as only its remaining bytes.
    int32_t n = adu_charlen(rules, p);
    if (n > end - p) n = static_cast<int32_t>(end - p);
    c.len = n;
    if (n == 1) {
        c.attr = CM_AttrTab[p[0]];
        // Under UTF-8 a lone byte of 0x80 or more is not a whole character (a continuation byte,
        // or a sequence shortened by the clamp), so it gets no attributes at all.
        if (rules == ADU_RULES_UTF8 && p[0] >= 0x80) c.attr = 0;
        // Only bytes that the attribute table marks as lower case go through CM_CaseTab; every
        // other byte is kept as it is.
        c.upper[0] = (c.attr & CM_A_LOWER) ? CM_CaseTab[p[0]] : p[0];
        c.upper_len = 1;
    } else if (rules == ADU_RULES_UTF8) {
        // A whole UTF-8 sequence takes its attributes from cmu_getutf8property and is upper-cased
        // only when marked lower case; otherwise its bytes are copied unchanged.
        c.attr = cmu_getutf8property(p, n);
        if (c.attr & CM_A_LOWER) {
            c.upper_len = cmu_getutf8_toupper(p, n, c.upper, 0);
        } else {
            std::memcpy(c.upper, p, static_cast<size_t>(n));
            c.upper_len = n;
        }
    } else {
        // A double-byte character: the attribute of its first byte, the
        // bytes unchanged.
        c.attr = CM_AttrTab[p[0]];
        std::memcpy(c.upper, p, static_cast<size_t>(n));
        c.upper_len = n;
    }
    return c;
}

bool letter(const Char &c) { return (c.attr & CM_A_LETTER) != 0; }
bool white(const Char &c) { return (c.attr & CM_A_SPACE) != 0; }

// kDigits holds one digit character per letter, indexed by u - 'A'. A byte outside A to Z,
// including the lead byte of a multibyte upper form, answers 0, and so does a letter whose entry
// is '0'; 0 means "no digit".
char soundex_digit(unsigned char u)
{
    static const char kDigits[] = "01230120022455012623010202";  // A .. Z
    if (u < 'A' || u > 'Z') return 0;
    const char d = kDigits[u - 'A'];
    return d == '0' ? 0 : d;
}

}  // namespace

// Writes the letter-plus-digits soundex key of source into result, in at most 4 bytes. Non-letters
// are skipped, but they break runs of equal digits.
extern "C" int32_t adu_19strsoundex(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    int32_t length = 0;
    char *src = nullptr;
    char *dst = nullptr;
    int32_t status = adu_lenaddr(cb, source, &length, &src);
    if (status != STATUS_OK) return status;
    status = adu_3straddr(cb, result, &dst);
    if (status != STATUS_OK) return status;
    const int16_t rt = adf_base_type(result->db_datatype);
    // n is the width of the key: the result's room (db_length, less 2 for a varying type's count),
    // capped at 4 and floored at 0. Example: a VARCHAR with db_length 6 gives 4; a CHAR with
    // db_length 3 gives 3.
    int32_t n = result->db_length - (is_varying(rt) ? 2 : 0);
    if (n > 4) n = 4;
    if (n < 0) n = 0;
    // Prefilled with '0' so that a short name is padded: a name yielding one letter and one digit
    // ends as that letter, that digit, "00".
    std::memset(dst, '0', static_cast<size_t>(n));

    const int32_t rules = adu_install_rules();
    const auto *p = reinterpret_cast<const unsigned char *>(src);
    // A negative length is read as an empty source, which leaves the key all '0'.
    const unsigned char *end = p + (length > 0 ? length : 0);
    int32_t written = 0;
    // Digit of the previous letter. It is 0 after a non-letter or a letter without a digit, so the
    // same digit on either side of such a character is written twice.
    char last = 0;
    bool first = true;
    while (p < end && written < n) {
        const Char c = read_char(rules, p, end);
        p += c.len;
        if (!letter(c)) {
            last = 0;
            continue;
        }
        const char digit = soundex_digit(c.upper[0]);
        if (first) {
            first = false;
            // The first letter is written whole, or not at all.
            if (c.upper_len > n) break;
            // A multibyte upper form uses several of the n bytes and leaves fewer for digits. When
            // it does not fit at all, the loop ends and the key stays all '0'.
            std::memcpy(dst, c.upper, static_cast<size_t>(c.upper_len));
            written = c.upper_len;
            // Recording the first letter's digit makes a following letter with the same digit
            // write nothing.
            last = digit;
            continue;
        }
        // Only a nonzero digit that differs from the previous one is written; the loop test
        // written < n stops at the cap.
        if (digit != 0 && digit != last) dst[written++] = digit;
        last = digit;
    }
    // CHAR, BYTE and C results keep just their n bytes. Varying results also get n stored in the
    // first two bytes of db_data: the padded width, not the number of digits found.
    switch (rt) {
        case ADU_DT_CHAR:
        case ADU_DT_BYTE:
        case ADU_DT_C: break;
        case ADU_DT_VARCHAR:
        case ADU_DT_VBYTE:
        case ADU_DT_TEXT:
        case ADU_DT_LONGTEXT: {
            const uint16_t count = static_cast<uint16_t>(n);
            std::memcpy(result->db_data, &count, 2);
            break;
        }
        // Any other result type is refused with E_ADF5001_BAD_STRING_TYPE, after dst has already
        // been filled.
        default: return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    }
    return STATUS_OK;
}

/* ---- Daitch-Mokotoff soundex ---- */

namespace {

// Most letters taken from the source; letters has one more byte for a terminating 0.
constexpr int32_t kDmLetters = 64;
constexpr int32_t kDmTokens = 20;
// Tokenising stops once this many coded tokens (those whose primary code is not "-") exist.
constexpr int32_t kDmCoded = 8;
// Required db_length of the result: 2 count bytes plus 111 bytes for up to 16 six-digit codes
// joined by commas (16 * 7 - 1 = 111).
constexpr int32_t kDmResult = 113;
// Stored for any letter whose upper form is not a single byte from A to Z. No rule in kDmRules
// contains this byte, so it becomes an uncoded token.
constexpr unsigned char kOtherLetter = 1;  // a letter outside A to Z

// A rule: its letters, then its codes at the start, before a vowel and
// elsewhere ("-" not coded, "x/y" primary x with alternative y).
struct DmRule {
    // Upper-case letters the rule matches. adu_soundex_dm keeps the longest match, so "SCH" wins
    // over "SC" and "S" wherever all three match.
    const char *letters;
    const char *start;
    // Used when soundex_dm_vowelage accepts the letter just after the match.
    const char *vowel;
    const char *other;
};

// clang-format off
const DmRule kDmRules[] = {
    {"AI", "0", "1", "-"}, {"AJ", "0", "1", "-"}, {"AY", "0", "1", "-"},
    {"AU", "0", "7", "-"},
    {"A", "0", "-", "-"},
    {"B", "7", "7", "7"}, {"V", "7", "7", "7"}, {"W", "7", "7", "7"},
    {"CHS", "5", "54", "54"},
    {"CH", "5/4", "5/4", "5/4"},
    {"CK", "5/45", "5/45", "5/45"},
    {"CSZ", "4", "4", "4"}, {"CZS", "4", "4", "4"}, {"CS", "4", "4", "4"}, {"CZ", "4", "4", "4"},
    {"C", "5/4", "5/4", "5/4"},
    {"DRZ", "4", "4", "4"}, {"DRS", "4", "4", "4"}, {"DSH", "4", "4", "4"}, {"DSZ", "4", "4", "4"},
    {"DZH", "4", "4", "4"}, {"DZS", "4", "4", "4"}, {"DS", "4", "4", "4"}, {"DZ", "4", "4", "4"},
    {"DT", "3", "3", "3"},
    {"D", "3", "3", "3"},
    {"EI", "0", "1", "-"}, {"EJ", "0", "1", "-"}, {"EY", "0", "1", "-"},
    {"EU", "1", "1", "-"},
    {"E", "0", "-", "-"},
    {"FB", "7", "7", "7"},
    {"F", "7", "7", "7"},
    {"G", "5", "5", "5"}, {"Q", "5", "5", "5"},
    {"H", "5", "5", "-"},
    {"IA", "1", "-", "-"}, {"IE", "1", "-", "-"}, {"IO", "1", "-", "-"}, {"IU", "1", "-", "-"},
    {"I", "0", "-", "-"},
    {"J", "1/4", "-/4", "-/4"},
    {"KS", "5", "54", "54"},
    {"KH", "5", "5", "5"},
    {"K", "5", "5", "5"},
    {"L", "8", "8", "8"},
    {"MN", "66", "66", "66"}, {"NM", "66", "66", "66"},
    {"M", "6", "6", "6"}, {"N", "6", "6", "6"},
    {"OI", "0", "1", "-"}, {"OJ", "0", "1", "-"}, {"OY", "0", "1", "-"},
    {"O", "0", "-", "-"},
    {"PF", "7", "7", "7"}, {"PH", "7", "7", "7"},
    {"P", "7", "7", "7"},
    {"RTZ", "94", "94", "94"},
    {"RS", "94/4", "94/4", "94/4"}, {"RZ", "94/4", "94/4", "94/4"},
    {"R", "9", "9", "9"},
    {"SCHTSCH", "2", "4", "4"}, {"SCHTSH", "2", "4", "4"}, {"SCHTCH", "2", "4", "4"},
    {"SHTCH", "2", "4", "4"}, {"SHTSH", "2", "4", "4"}, {"STSCH", "2", "4", "4"},
    {"SHCH", "2", "4", "4"}, {"STRZ", "2", "4", "4"}, {"STRS", "2", "4", "4"},
    {"STSH", "2", "4", "4"}, {"STCH", "2", "4", "4"}, {"SZCZ", "2", "4", "4"},
    {"SZCS", "2", "4", "4"},
    {"SCHT", "2", "43", "43"}, {"SCHD", "2", "43", "43"}, {"SHT", "2", "43", "43"},
    {"SZT", "2", "43", "43"}, {"SHD", "2", "43", "43"}, {"SZD", "2", "43", "43"},
    {"ST", "2", "43", "43"}, {"SD", "2", "43", "43"},
    {"SCH", "4", "4", "4"}, {"SH", "4", "4", "4"}, {"SZ", "4", "4", "4"},
    {"SC", "2", "4", "4"},
    {"S", "4", "4", "4"},
    {"TTSCH", "4", "4", "4"}, {"TTCH", "4", "4", "4"}, {"TSCH", "4", "4", "4"},
    {"TTSZ", "4", "4", "4"}, {"TCH", "4", "4", "4"}, {"TRZ", "4", "4", "4"},
    {"TRS", "4", "4", "4"}, {"TSH", "4", "4", "4"}, {"TTS", "4", "4", "4"},
    {"TTZ", "4", "4", "4"}, {"TSZ", "4", "4", "4"}, {"TZS", "4", "4", "4"},
    {"TC", "4", "4", "4"}, {"TZ", "4", "4", "4"}, {"TS", "4", "4", "4"},
    {"TSK", "45", "45", "45"},
    {"TH", "3", "3", "3"},
    {"T", "3", "3", "3"},
    {"UI", "0", "1", "-"}, {"UJ", "0", "1", "-"}, {"UY", "0", "1", "-"},
    {"UE", "0", "-", "-"},
    {"U", "0", "-", "-"},
    {"X", "5", "54", "54"},
    {"Y", "1", "-", "-"},
    {"ZHDZH", "2", "4", "4"}, {"ZDZH", "2", "4", "4"}, {"ZDZ", "2", "4", "4"},
    {"ZHD", "2", "43", "43"}, {"ZD", "2", "43", "43"},
    {"ZSCH", "4", "4", "4"}, {"ZSH", "4", "4", "4"}, {"ZH", "4", "4", "4"}, {"ZS", "4", "4", "4"},
    {"Z", "4", "4", "4"},
};
// clang-format on

// Reads "x" or "x/y" into the token.
void set_codes(DmSoundToken &t, const char *code)
{
    // Everything before the slash becomes the primary code and everything after it the
    // alternative. With no slash alt_len is 0, which marks the token as not branching. Example:
    // "94/4" gives primary "94" (length 2) and alt "4" (length 1).
    const char *slash = std::strchr(code, '/');
    const size_t plen = slash ? static_cast<size_t>(slash - code) : std::strlen(code);
    t.primary_len = static_cast<int16_t>(plen);
    // The codes are copied without a terminator; primary_len and alt_len alone give their lengths.
    std::memcpy(t.primary, code, plen);
    t.alt_len = 0;
    if (slash) {
        const size_t alen = std::strlen(slash + 1);
        t.alt_len = static_cast<int16_t>(alen);
        std::memcpy(t.alt, slash + 1, alen);
    }
}

// Used to merge a token whose code equals the previous one; two codes are equal only if their
// lengths match and their bytes match.
bool same_code(int16_t alen, const char *a, int16_t blen, const char *b)
{
    return alen == blen && std::memcmp(a, b, static_cast<size_t>(alen)) == 0;
}

}  // namespace

// Answers 1 when the letter offset positions after position is A, E, I, J, O, U or Y. It answers 0
// for any other letter or an index outside 0..count-1, so a match that ends the name never counts
// as before a vowel.
extern "C" int32_t soundex_dm_vowelage(const unsigned char *letters, int32_t position,
                                       int32_t count, int32_t offset)
{
    const int32_t at = position + offset;
    if (at < 0 || at >= count) return 0;
    switch (letters[at]) {
        case 'A':
        case 'E':
        case 'I':
        case 'J':
        case 'O':
        case 'U':
        case 'Y': return 1;
        default: return 0;
    }
}

// Writes every distinct Daitch-Mokotoff code of source's letters into result, six digits each and
// comma-separated. Each combination of alternative codes yields one code.
extern "C" int32_t adu_soundex_dm(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    // Both source and result must be VARCHAR, and the result must be exactly kDmResult bytes long.
    if (adf_base_type(source->db_datatype) != ADU_DT_VARCHAR)
        return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    if (adf_base_type(result->db_datatype) != ADU_DT_VARCHAR || result->db_length != kDmResult)
        return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    auto *out = static_cast<unsigned char *>(result->db_data);
    auto finish = [&](int32_t count) {
        const uint16_t c = static_cast<uint16_t>(count);
        std::memcpy(out, &c, 2);
        return STATUS_OK;
    };

    // Collect the letters.
    int16_t count = 0;
    // The count comes from the first two bytes of the value and is clamped to db_length - 2, so
    // reading stops at the room the value declares.
    std::memcpy(&count, source->db_data, 2);
    const int32_t room = source->db_length - 2;
    int32_t length = count;
    if (length > room) length = room;
    unsigned char letters[kDmLetters + 1];
    int32_t nletters = 0;
    if (length > 0) {
        const int32_t rules = adu_install_rules();
        const auto *p = static_cast<const unsigned char *>(source->db_data) + 2;
        const unsigned char *end = p + length;
        bool punct_seen = false;
        while (p < end && nletters < kDmLetters) {
            const Char c = read_char(rules, p, end);
            p += c.len;
            // White space is skipped without ending the name, so the letters of several words run
            // together.
            if (white(c)) continue;
            // One hyphen, period or apostrophe is passed over; a second one ends collection.
            // Example: "D'ARC-LE" stops at the hyphen and keeps DARC.
            if (c.len == 1 && (p[-1] == '-' || p[-1] == '.' || p[-1] == '\'')) {
                if (punct_seen) break;
                punct_seen = true;
                continue;
            }
            // Any other non-letter, such as a digit, ends collection at that point.
            if (!letter(c)) break;
            const unsigned char u = c.upper[0];
            letters[nletters++] = (c.upper_len == 1 && u >= 'A' && u <= 'Z') ? u : kOtherLetter;
        }
    }
    letters[nletters] = 0;
    std::memcpy(out + 2, "000000", 6);
    // An empty name answers the single code "000000" with count 6.
    if (nletters == 0) return finish(6);

    // Tokenise.
    DmSoundToken tokens[kDmTokens];
    int32_t ntokens = 0, branches = 0, coded = 0;
    for (int32_t pos = 0; pos < nletters && ntokens < kDmTokens && coded < kDmCoded;) {
        DmSoundToken &t = tokens[ntokens];
        t = DmSoundToken{};
        const DmRule *best = nullptr;
        size_t best_len = 0;
        // Scans every rule and keeps the longest one matching at pos. A later rule of equal length
        // does not replace an earlier one, because only a strictly longer match does.
        for (const DmRule &r : kDmRules) {
            const size_t n = std::strlen(r.letters);
            if (n > best_len && pos + static_cast<int32_t>(n) <= nletters &&
                std::memcmp(letters + pos, r.letters, n) == 0) {
                best = &r;
                best_len = n;
            }
        }
        if (best == nullptr) {
            // A letter outside A to Z: one letter, not coded.
            set_codes(t, "-");
            best_len = 1;
        } else {
            const int32_t n = static_cast<int32_t>(best_len);
            // The first token uses the start code; later tokens pick the vowel or the other code
            // by the letter after the match. Example: "AI" gives "0" at the start, "1" before a
            // vowel and "-" elsewhere.
            const char *code = ntokens == 0                                     ? best->start
                               : soundex_dm_vowelage(letters, pos, nletters, n) ? best->vowel
                                                                                : best->other;
            set_codes(t, code);
            // group 1 marks a match of several letters. Only two single-letter tokens in a row
            // with equal codes are merged later.
            t.group = n > 1 ? 1 : 0;
        }
        // Each token with an alternative gets its own bit, in order. From the fifth branching
        // token on the bits are 16 or more, which no b < 16 reaches, so those tokens always use
        // their primary code.
        if (t.alt_len > 0) t.branch = 1u << branches++;
        if (t.primary[0] != '-') ++coded;
        pos += static_cast<int32_t>(best_len);
        ++ntokens;
    }

    // One code per combination of alternatives; later ones only when new.
    const int32_t combos = 1 << (branches < 4 ? branches : 4);
    int32_t total = 0;
    char *codes = reinterpret_cast<char *>(out + 2);
    for (int32_t b = 0; b < combos; ++b) {
        char code[6];
        std::memcpy(code, "000000", 6);
        int32_t digits = 0;
        // Starting prev_group at 1 means the first coded token is never merged away.
        int32_t prev_group = 1;
        int16_t prev_len = 1;
        char prev_code[2] = {'-', 0};
        for (int32_t i = 0; i < ntokens; ++i) {
            const DmSoundToken &t = tokens[i];
            const bool alt = (t.branch & static_cast<uint32_t>(b)) != 0;
            const int16_t len = alt ? t.alt_len : t.primary_len;
            const char *c = alt ? t.alt : t.primary;
            if (c[0] == '-') {
                // Not coded; the neighbours are not merged across it.
            } else if (t.group == 0 && prev_group == 0 && same_code(len, c, prev_len, prev_code)) {
                // A skipped token leaves the prev_* values unchanged, so three single letters in a
                // row with the same code still yield the code once.
                continue;
            } else {
                // Digits past the sixth are dropped; a shorter code keeps its '0' padding.
                // Example: digits 4 and 3 give "430000".
                for (int32_t k = 0; k < len && digits < 6; ++k) code[digits++] = c[k];
            }
            prev_group = t.group;
            prev_len = len;
            // Every code in kDmRules has at most two characters, which is the size of prev_code.
            std::memcpy(prev_code, c, static_cast<size_t>(len));
        }
        bool seen = false;
        // Each earlier code sits at codes + k * 7 (six digits and a comma); a combination whose
        // code is already there adds nothing.
        for (int32_t k = 0; k < total && !seen; ++k)
            seen = std::memcmp(codes + k * 7, code, 6) == 0;
        if (seen) continue;
        // The first code goes at offset 0; a later code k has its comma at k * 7 - 1 and its
        // digits from k * 7. Example: the second code has its comma at 6 and its digits at 7..12.
        const int32_t at = total == 0 ? 0 : total * 7 - 1;
        // Checks the end of the new code against the 111 bytes after the count.
        if (at + (total == 0 ? 6 : 7) > kDmResult - 2)
            return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, kUnit, __LINE__, 2, 0,
                               "soundex_dm(): unexpected overflow in return string length.");
        if (total > 0) codes[at] = ',';
        std::memcpy(codes + (total == 0 ? 0 : at + 1), code, 6);
        ++total;
    }
    // Count covers every code and comma. Example: three codes give 3 * 7 - 1 = 20.
    return finish(total * 7 - 1);
}

/* ---- NYSIIS ---- */

namespace {

// Most letters kept from the source for the NYSIIS key.
constexpr int32_t kNyLetters = 128;

// A key of ASCII upper-case letters.
struct NyKey {
    char s[kNyLetters + 2];
    int32_t n = 0;
    // Letter at i, or 0 when i lies outside 0..n-1.
    char at(int32_t i) const { return i >= 0 && i < n ? s[i] : 0; }
    bool ends(const char *tail) const
    {
        const int32_t k = static_cast<int32_t>(std::strlen(tail));
        // False when the key is shorter than tail, so short keys never match long endings.
        return n >= k && std::memcmp(s + n - k, tail, static_cast<size_t>(k)) == 0;
    }
    bool starts(const char *head) const
    {
        const int32_t k = static_cast<int32_t>(std::strlen(head));
        return n >= k && std::memcmp(s, head, static_cast<size_t>(k)) == 0;
    }
    // Shifts the letters after i down by one place; i must lie within 0..n-1.
    void erase(int32_t i)
    {
        std::memmove(s + i, s + i + 1, static_cast<size_t>(n - i - 1));
        --n;
    }
};

// Y is not a vowel for NYSIIS; the passes below treat it apart.
bool ny_vowel(char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; }

// One pass over the key: rule(in, i, out) appends to out and answers the
// letters it consumed (0: the letter is copied).
template <typename Rule> void ny_pass(NyKey &key, Rule rule)
{
    // Each pass writes into a fresh key. A rule reading in.s[i - 1] therefore sees the original
    // previous letter, not what earlier steps of the same pass wrote.
    NyKey out;
    for (int32_t i = 0; i < key.n;) {
        // 0 copies one letter. Otherwise the rule has already appended its replacement, and used
        // letters are skipped.
        const int32_t used = rule(key, i, out);
        if (used == 0) {
            out.s[out.n++] = key.s[i++];
        } else {
            i += used;
        }
    }
    key = out;
}

// Replaces the group at i by what when it matches; else 0.
int32_t ny_replace(const NyKey &in, int32_t i, NyKey &out, const char *group, const char *what)
{
    // Example: group "PH" at i appends "F" and returns 2, so both letters are consumed.
    const int32_t k = static_cast<int32_t>(std::strlen(group));
    if (i + k > in.n || std::memcmp(in.s + i, group, static_cast<size_t>(k)) != 0) return 0;
    for (const char *w = what; *w; ++w) out.s[out.n++] = *w;
    return k;
}

}  // namespace

// Writes the NYSIIS key of source's ASCII letters into result, after a count. The key goes through
// prefix and suffix rewrites, about a dozen letter passes and a restore of a leading vowel.
extern "C" int32_t adu_soundex_nysiis(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    if (adf_base_type(source->db_datatype) != ADU_DT_VARCHAR)
        return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    int32_t length = 0;
    char *src = nullptr;
    int32_t status = adu_lenaddr(cb, source, &length, &src);
    if (status != STATUS_OK) return status;

    // Collect the ASCII letters, upper-cased, and where the last word begins.
    NyKey key;
    // words counts runs of kept letters separated by white space; last_word is the index in key
    // where the last run begins.
    int32_t words = 0, last_word = 0;
    bool boundary = true;
    const int32_t rules = adu_install_rules();
    const auto *p = reinterpret_cast<const unsigned char *>(src);
    const unsigned char *end = p + (length > 0 ? length : 0);
    // Only the first kNyLetters kept letters are used; the rest of the source is ignored.
    while (p < end && key.n < kNyLetters) {
        const Char c = read_char(rules, p, end);
        p += c.len;
        if (white(c)) {
            boundary = true;
            continue;
        }
        // Digits, punctuation and non-ASCII letters are dropped without marking a word break, so
        // "O'BRIEN" is the one word OBRIEN.
        if (!letter(c) || c.upper_len != 1 || c.upper[0] < 'A' || c.upper[0] > 'Z') continue;
        if (boundary) {
            ++words;
            last_word = key.n;
            boundary = false;
        }
        key.s[key.n++] = static_cast<char>(c.upper[0]);
    }

    if (key.n > 0) {
        // A last word that is a Roman numeral, JR or SR.
        if (words > 1) {
            bool numeral = true;
            for (int32_t i = last_word; i < key.n; ++i)
                numeral = numeral && (key.s[i] == 'I' || key.s[i] == 'V');
            const int32_t wl = key.n - last_word;
            const bool suffix = wl == 2 && (std::memcmp(key.s + last_word, "JR", 2) == 0 ||
                                            std::memcmp(key.s + last_word, "SR", 2) == 0);
            if (numeral || suffix) key.n = last_word;
        }
        while (key.n > 1 && (key.s[key.n - 1] == 'S' || key.s[key.n - 1] == 'Z')) --key.n;
        if (key.n >= 2) {
            // PF becomes F by dropping the P; MAC becomes MC by dropping the A.
            if (key.starts("PF"))
                key.erase(0);
            else if (key.n >= 3 && key.starts("MAC"))
                key.erase(1);
        }
        if (key.n >= 2) {
            // IX and EX endings become IC and EC.
            if (key.ends("IX") || key.ends("EX")) {
                key.s[key.n - 1] = 'C';
            } else if (key.ends("YE") || key.ends("EE") || key.ends("IE")) {
                // YE, EE and IE endings become Y: "LEE" becomes LY.
                key.s[key.n - 2] = 'Y';
                --key.n;
            } else {
                // Repeated until no such ending is left. Example: BRANDT becomes BRAND, then BRAD.
                while (key.n >= 2 && (key.ends("DT") || key.ends("RT") || key.ends("RD") ||
                                      key.ends("NT") || key.ends("ND"))) {
                    key.s[key.n - 2] = 'D';
                    --key.n;
                }
            }
        }
        // An EV at position 1 or later becomes EF; an initial E is never the E tested here.
        for (int32_t i = 1; i + 1 < key.n; ++i)
            if (key.s[i] == 'E' && key.s[i + 1] == 'V') key.s[i + 1] = 'F';
    }
    // Saved before the passes rewrite vowels, so that a leading vowel can be put back at the end.
    const char first = key.n > 0 ? key.s[0] : 0;

    // A W directly after a vowel is dropped.
    ny_pass(key, [](const NyKey &in, int32_t i, NyKey &) {
        return (i > 0 && in.s[i] == 'W' && ny_vowel(in.s[i - 1])) ? 1 : 0;
    });
    // Every run of vowels becomes a single A, because a vowel is dropped when the output already
    // ends in A.
    ny_pass(key, [](const NyKey &in, int32_t i, NyKey &out) {
        if (!ny_vowel(in.s[i])) return 0;
        if (out.n == 0 || out.s[out.n - 1] != 'A') out.s[out.n++] = 'A';
        return 1;
    });
    ny_pass(key, [](const NyKey &in, int32_t i, NyKey &out) {
        return ny_replace(in, i, out, "GHT", "GT");
    });
    ny_pass(key, [](const NyKey &in, int32_t i, NyKey &out) {
        return ny_replace(in, i, out, "DG", "G");
    });
    ny_pass(key, [](const NyKey &in, int32_t i, NyKey &out) {
        return ny_replace(in, i, out, "PH", "F");
    });
    // An initial H is kept. A final H is dropped after a vowel; elsewhere H is dropped when a
    // vowel stands on either side.
    ny_pass(key, [](const NyKey &in, int32_t i, NyKey &) {
        if (i == 0 || in.s[i] != 'H') return 0;
        if (i == in.n - 1) return ny_vowel(in.s[i - 1]) ? 1 : 0;
        return (ny_vowel(in.s[i - 1]) || ny_vowel(in.s[i + 1])) ? 1 : 0;
    });
    // KN is tried before K, so KN becomes N rather than CN.
    ny_pass(key, [](const NyKey &in, int32_t i, NyKey &out) {
        const int32_t k = ny_replace(in, i, out, "KN", "N");
        return k != 0 ? k : ny_replace(in, i, out, "K", "C");
    });
    ny_pass(key, [](const NyKey &in, int32_t i, NyKey &out) {
        return i > 0 ? ny_replace(in, i, out, "M", "N") : 0;
    });
    ny_pass(key, [](const NyKey &in, int32_t i, NyKey &out) {
        return i > 0 ? ny_replace(in, i, out, "Q", "G") : 0;
    });
    ny_pass(key, [](const NyKey &in, int32_t i, NyKey &out) {
        return ny_replace(in, i, out, "SH", "S");
    });
    ny_pass(key, [](const NyKey &in, int32_t i, NyKey &out) {
        return ny_replace(in, i, out, "SCH", "S");
    });
    ny_pass(key, [](const NyKey &in, int32_t i, NyKey &out) {
        return ny_replace(in, i, out, "YW", "Y");
    });
    ny_pass(key, [](const NyKey &in, int32_t i, NyKey &out) {
        // Only an interior Y becomes A; a first or last Y stays.
        return (i > 0 && i < in.n - 1) ? ny_replace(in, i, out, "Y", "A") : 0;
    });
    ny_pass(key, [](const NyKey &in, int32_t i, NyKey &out) {
        return ny_replace(in, i, out, "WR", "R");
    });
    ny_pass(key, [](const NyKey &in, int32_t i, NyKey &out) {
        return i > 0 ? ny_replace(in, i, out, "Z", "S") : 0;
    });

    // A final AY becomes Y by erasing the A.
    if (key.n >= 2 && key.ends("AY")) key.erase(key.n - 2);
    while (key.n > 0 && ny_vowel(key.s[key.n - 1])) --key.n;
    // Compares with the input's previous letter, so a run of any length collapses: "CCC" becomes
    // C.
    ny_pass(key, [](const NyKey &in, int32_t i, NyKey &) {
        return (i > 0 && in.s[i] == in.s[i - 1]) ? 1 : 0;
    });
    // A leading vowel comes back: it overwrites the A its run became, or is put in front when that
    // A is gone. Example: EVANS gives EVAN, then AVAN, then EVAN again.
    if (first != 0 && ny_vowel(first)) {
        if (key.n == 0 || key.s[0] != 'A') {
            std::memmove(key.s + 1, key.s, static_cast<size_t>(key.n));
            key.s[0] = first;
            // The count does not grow past kNyLetters.
            if (key.n < kNyLetters) ++key.n;
        } else {
            key.s[0] = first;
        }
    }

    // The key and its count; a result without room for them is refused.
    if (result->db_length < key.n + 2) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    // Only the room is checked here; the result's type is not.
    const uint16_t count = static_cast<uint16_t>(key.n);
    std::memcpy(result->db_data, &count, 2);
    std::memcpy(static_cast<char *>(result->db_data) + 2, key.s, static_cast<size_t>(key.n));
    return STATUS_OK;
}

/* ---- Double Metaphone ---- */

namespace {

// Bytes of space before and after the name in buf, so that at() can look up to 10 places either
// side without reading outside it.
constexpr int32_t kDmtPad = 10;
// Most source bytes read and most characters stored.
constexpr int32_t kDmtBytes = 256;
constexpr unsigned char kCCedilla = 0xC7;
constexpr unsigned char kNTilde = 0xD1;
constexpr unsigned char kNeutral = 0x01;  // a character that codes nothing

// One code. add appends until 7 characters are held and silently drops the rest; s is never
// terminated.
struct DmtCode {
    char s[8];
    int32_t n = 0;
    void add(const char *x)
    {
        for (; *x && n < 7; ++x) s[n++] = *x;
    }
};

// Padded, upper-cased name plus both codes and the flags adu_double_metaphone sets from the whole
// name before dmt_code runs.
struct Dmt {
    unsigned char buf[kDmtPad + kDmtBytes + kDmtPad];
    int32_t last = -1;  // index of the last character, from 0
    DmtCode primary, alternate;
    bool slavo = false, germanic = false, san = false, danger = false;
    bool ends_illa = false, ends_ais = false, ends_aux = false;

    unsigned char at(int32_t i) const
    {
        // Positions from -kDmtPad to last + kDmtPad read buf, which holds spaces around the name.
        // Anything further answers a space too.
        return (i < -kDmtPad || i > last + kDmtPad) ? ' ' : buf[kDmtPad + i];
    }
    // One of the alternatives (each the same length) at i.
    template <typename... T> bool is(int32_t i, const char *first, T... rest) const
    {
        // Every alternative is compared over the length of first.
        const int32_t k = static_cast<int32_t>(std::strlen(first));
        for (const char *w : {first, rest...}) {
            bool ok = true;
            for (int32_t j = 0; j < k && ok; ++j)
                ok = at(i + j) == static_cast<unsigned char>(w[j]);
            if (ok) return true;
        }
        return false;
    }
    bool ends(const char *tail) const
    {
        // Matches tail against the last characters of the name; a tail longer than the name
        // compares with padding spaces and fails.
        return is(last - static_cast<int32_t>(std::strlen(tail)) + 1, tail);
    }
    // Appends to both codes separately; an empty string adds nothing to that code.
    void add(const char *p, const char *a)
    {
        primary.add(p);
        alternate.add(a);
    }
    void add(const char *both) { add(both, both); }
};

}  // namespace

// Answers 1 for A, E, I, O, U and Y, else 0; here Y counts as a vowel.
extern "C" int32_t DMT_vowel(int32_t c)
{
    return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U' || c == 'Y';
}

namespace {

bool vowel_at(const Dmt &d, int32_t i) { return DMT_vowel(d.at(i)) != 0; }

// Codes from first on; the rules of the published algorithm with this
// routine's own rules in their place.
void dmt_code(Dmt &d, int32_t first)
{
    // cur indexes buf through d.at. first is 1 when adu_double_metaphone skips a silent leading
    // letter.
    int32_t cur = first;
    const int32_t last = d.last;
    // An initial X codes S and skips two places, or three when the letter after the X is C or W.
    if (d.at(cur) == 'X') {
        d.add("S");
        cur += 2;
        if (d.at(cur - 1) == 'C' || d.at(cur - 1) == 'W') ++cur;
    }
    // Stops once either code passes 5 characters; adu_double_metaphone keeps only 4 of each.
    while (cur <= last && d.primary.n <= 5 && d.alternate.n <= 5) {
        const unsigned char c = d.at(cur);
        switch (c) {
            case 'A':
            case 'E':
            case 'I':
            case 'O':
            case 'U':
            case 'Y':
                // A vowel codes A only in the first position; elsewhere it is silent.
                if (cur == first) d.add("A");
                ++cur;
                break;
            case 'B':
                d.add("P");
                cur += d.at(cur + 1) == 'B' ? 2 : 1;
                break;
            case kCCedilla:
                d.add("S");
                ++cur;
                break;
            case 'C':
                if (cur > 1 && !vowel_at(d, cur - 2) && d.is(cur - 1, "ACH") &&
                    d.at(cur + 2) != 'I' &&
                    (d.at(cur + 2) != 'E' || d.is(cur - 2, "BACHER", "MACHER"))) {
                    d.add("K");
                    cur += 2;
                } else if (cur == first && d.is(cur, "CAESAR")) {
                    d.add("S");
                    cur += 2;
                } else if (d.is(cur, "CH")) {
                    if (cur > first && d.is(cur, "CHAE")) {
                        d.add("K", "X");
                    } else if (cur == first &&
                               (d.is(cur + 1, "HARAC", "HARIS") ||
                                d.is(cur + 1, "HOR", "HYM", "HIA", "HEM")) &&
                               !d.is(first, "CHORE")) {
                        d.add("K");
                    } else if (d.germanic || d.is(cur - 2, "ORCHES", "ARCHIT", "ORCHID") ||
                               d.is(cur + 2, "T", "S") ||
                               ((d.is(cur - 1, "A", "O", "U", "E") || cur == first) &&
                                d.is(cur + 2, "L", "R", "N", "M", "B", "H", "F", "V", "W", " "))) {
                        d.add("K");
                    } else if (cur > first) {
                        if (d.is(first, "MC"))
                            d.add("K");
                        else
                            d.add("X", "K");
                    } else {
                        d.add("X");
                    }
                    cur += 2;
                } else if (d.is(cur, "CZ") && !d.is(cur - 2, "WICZ")) {
                    d.add("S", "X");
                    cur += 2;
                } else if (d.is(cur + 1, "CIA")) {
                    d.add("X");
                    cur += 3;
                } else if (d.is(cur, "CC") && cur == 1 && d.at(0) == 'M') {
                    d.add("K");
                    cur += d.at(cur + 2) == 'E' ? 1 : 2;
                } else if (d.is(cur, "CC")) {
                    if (d.is(cur + 2, "I", "E", "H") && !d.is(cur + 2, "HU")) {
                        if ((cur == 1 && d.at(cur - 1) == 'A') || d.is(cur - 1, "UCCEE", "UCCES"))
                            d.add("KS");
                        else
                            d.add("X");
                        cur += 3;
                    } else {
                        d.add("K");
                        cur += 2;
                    }
                } else if (d.is(cur, "CK", "CG", "CQ")) {
                    d.add("K");
                    cur += 2;
                } else if (d.is(cur, "CI", "CE", "CY")) {
                    if (d.is(cur + 2, "A", "E", "O"))
                        d.add("S", "X");
                    else
                        d.add("S");
                    cur += 2;
                } else {
                    d.add("K");
                    // A following blank then C, Q or G is skipped along with it, so that letter is
                    // not coded a second time across the word break.
                    if (d.is(cur + 1, " C", " Q", " G"))
                        cur += 3;
                    else if (d.is(cur + 1, "C", "K", "Q") && !d.is(cur + 1, "CE", "CI"))
                        cur += 2;
                    else
                        cur += 1;
                }
                break;
            case 'D':
                // DG before I, E or Y codes J over three letters; otherwise it codes TK.
                if (d.is(cur, "DG")) {
                    if (d.is(cur + 2, "I", "E", "Y")) {
                        d.add("J");
                        cur += 3;
                    } else {
                        d.add("TK");
                        cur += 2;
                    }
                } else {
                    d.add("T");
                    cur += d.is(cur, "DT", "DD") ? 2 : 1;
                }
                break;
            case 'F':
                d.add("F");
                cur += d.at(cur + 1) == 'F' ? 2 : 1;
                break;
            case 'G':
                if (d.at(cur + 1) == 'H') {
                    if (cur > first && !vowel_at(d, cur - 1)) {
                        d.add("K");
                    } else if (cur == first) {
                        d.add(d.at(cur + 2) == 'I' ? "J" : "K");
                    } else if ((cur > 1 && d.is(cur - 2, "B", "H", "D")) ||
                               (cur > 2 && d.is(cur - 3, "B", "H", "D")) ||
                               (cur > 3 && d.is(cur - 4, "B", "H"))) {
                        // silent
                    } else if (cur > 2 && d.at(cur - 1) == 'U' &&
                               d.is(cur - 3, "C", "G", "L", "R", "T")) {
                        d.add("F");
                    } else if (cur > 0 && d.at(cur - 1) != 'I') {
                        d.add("K");
                    }
                    cur += 2;
                } else if (d.at(cur + 1) == 'N') {
                    // GN right after an initial vowel codes KN with alternative N; Slavic-marked
                    // names always code KN.
                    if (cur == first + 1 && vowel_at(d, first) && !d.slavo)
                        d.add("KN", "N");
                    else if (!d.is(cur + 2, "EY") && d.at(cur + 1) != 'Y' && !d.slavo)
                        d.add("N", "KN");
                    else
                        d.add("KN");
                    cur += 2;
                } else if (d.is(cur + 1, "LI") && !d.slavo) {
                    d.add("KL", "L");
                    cur += 2;
                } else if (cur == first &&
                           (d.at(cur + 1) == 'Y' || d.is(cur + 1, "ES", "EP", "EB", "EL", "EY",
                                                         "IB", "IL", "IN", "IE", "EI", "ER"))) {
                    d.add("K", "J");
                    cur += 2;
                } else if ((d.is(cur + 1, "ER") || d.at(cur + 1) == 'Y') && !d.danger &&
                           !d.is(cur - 1, "E", "I") && !d.is(cur - 1, "RGY", "OGY")) {
                    d.add("K", "J");
                    cur += 2;
                } else if (d.is(cur + 1, "E", "I", "Y") || d.is(cur - 1, "AGGI", "OGGI")) {
                    if (d.germanic || d.is(cur + 1, "ET"))
                        d.add("K");
                    else if (d.is(cur + 1, "IER "))
                        d.add("J");
                    else
                        d.add("J", "K");
                    cur += 2;
                } else {
                    d.add("K");
                    cur += d.at(cur + 1) == 'G' ? 2 : 1;
                }
                break;
            case 'H':
                // H codes only when it starts the name or follows a vowel, and a vowel comes after
                // it.
                if ((cur == first || vowel_at(d, cur - 1)) && vowel_at(d, cur + 1)) {
                    d.add("H");
                    cur += 2;
                } else {
                    ++cur;
                }
                break;
            case 'J':
                // JOSE, or any name starting SAN, codes the J as H, with alternative H only for a
                // non-initial JOSE.
                if (d.is(cur, "JOSE") || d.san) {
                    if ((cur == first && d.at(cur + 4) == ' ') || d.san)
                        d.add("H");
                    else
                        d.add("J", "H");
                    ++cur;
                    break;
                }
                if (cur == first)
                    d.add("J", "A");
                else if (vowel_at(d, cur - 1) && !d.slavo &&
                         (d.at(cur + 1) == 'A' || d.at(cur + 1) == 'O'))
                    d.add("J", "H");
                else if (cur == last)
                    d.add("J", "");
                else if (!d.is(cur + 1, "L", "T", "K", "S", "N", "M", "B", "Z") &&
                         !d.is(cur - 1, "S", "K", "L"))
                    d.add("J");
                cur += d.at(cur + 1) == 'J' ? 2 : 1;
                break;
            case 'K':
                d.add("K");
                cur += d.at(cur + 1) == 'K' ? 2 : 1;
                break;
            case 'L':
                if (d.at(cur + 1) == 'L') {
                    // LL codes L only in the primary code near an ILLA, ILLO or ALLE ending, in
                    // names ending AS or OS, and in an ALLE inside a name ending A or O.
                    const bool primary_only = (cur == last - 2 && d.ends_illa) || d.ends("AS") ||
                                              d.ends("OS") ||
                                              ((d.ends("A") || d.ends("O")) &&
                                               d.at(cur - 1) == 'A' && d.at(cur + 2) == 'E');
                    if (primary_only)
                        d.add("L", "");
                    else
                        d.add("L");
                    cur += 2;
                } else {
                    d.add("L");
                    ++cur;
                }
                break;
            case 'M':
                d.add("M");
                // The B of UMB is skipped at the end of the name or before ER, as is a second M.
                cur += ((d.is(cur - 1, "UMB") && (cur + 1 == last || d.is(cur + 2, "ER"))) ||
                        d.at(cur + 1) == 'M')
                           ? 2
                           : 1;
                break;
            case 'N':
                d.add("N");
                cur += d.at(cur + 1) == 'N' ? 2 : 1;
                break;
            case kNTilde:
                d.add("N");
                ++cur;
                break;
            case 'P':
                if (d.at(cur + 1) == 'H') {
                    d.add("F");
                    cur += 2;
                } else {
                    d.add("P");
                    cur += d.is(cur + 1, "P", "B") ? 2 : 1;
                }
                break;
            case 'Q':
                d.add("K");
                cur += d.at(cur + 1) == 'Q' ? 2 : 1;
                break;
            case 'R':
                // A final R after IE, not preceded by ME or MA, codes only in the alternate code.
                if (cur == last && !d.slavo && d.is(cur - 2, "IE") && !d.is(cur - 4, "ME", "MA"))
                    d.add("", "R");
                else
                    d.add("R");
                cur += d.at(cur + 1) == 'R' ? 2 : 1;
                break;
            case 'S':
                // S in ISL or YSL is silent.
                if (d.is(cur - 1, "ISL", "YSL")) {
                    ++cur;
                } else if (cur == first && d.is(cur, "SUGAR")) {
                    d.add("X", "S");
                    ++cur;
                } else if (d.is(cur, "SH")) {
                    d.add(d.is(cur + 1, "HEIM", "HOEK", "HOLM", "HOLZ") ? "S" : "X");
                    cur += 2;
                } else if (d.is(cur, "SIO", "SIA") || (d.is(cur, "SI") && d.at(cur + 3) == 'N')) {
                    if (d.slavo)
                        d.add("S");
                    else
                        d.add("S", "X");
                    cur += 3;
                } else if ((cur == first && d.is(cur + 1, "M", "N", "L", "W")) ||
                           d.at(cur + 1) == 'Z') {
                    d.add("S", "X");
                    cur += d.at(cur + 1) == 'Z' ? 2 : 1;
                } else if (d.is(cur, "SC")) {
                    if (d.at(cur + 2) == 'H') {
                        if (d.is(cur + 3, "OO", "ER", "EN", "UY", "ED", "EM")) {
                            if (d.is(cur + 3, "ER", "EN"))
                                d.add("X", "SK");
                            else
                                d.add("SK");
                        } else if (cur == first && !vowel_at(d, first + 3) &&
                                   d.at(first + 3) != 'W') {
                            d.add("X", "S");
                        } else {
                            d.add("X");
                        }
                    } else if (d.is(cur + 2, "I", "E", "Y")) {
                        d.add("S");
                    } else {
                        d.add("SK");
                    }
                    cur += 3;
                } else {
                    // A final S of a name ending AIS or OIS codes only in the alternate code.
                    if (cur == last && d.ends_ais)
                        d.add("", "S");
                    else
                        d.add("S");
                    cur += d.is(cur + 1, "S", "Z") ? 2 : 1;
                }
                break;
            case 'T':
                if (d.is(cur, "TION")) {
                    d.add("X");
                    cur += 4;
                } else if (d.is(cur, "TIA", "TCH")) {
                    d.add("X");
                    cur += 3;
                } else if (d.is(cur, "TH") || d.is(cur, "TTH")) {
                    // TH codes T before OM or AM and in Germanic names; otherwise "0", with
                    // alternative T.
                    if (d.is(cur + 2, "OM", "AM") || d.germanic)
                        d.add("T");
                    else
                        d.add("0", "T");
                    cur += 2;
                } else {
                    d.add("T");
                    cur += d.is(cur + 1, "T", "D") ? 2 : 1;
                }
                break;
            case 'V':
                d.add("F");
                cur += d.at(cur + 1) == 'V' ? 2 : 1;
                break;
            case 'W':
                if (d.is(cur, "WR")) {
                    d.add("R");
                    cur += 2;
                } else if (cur == first) {
                    if (vowel_at(d, cur + 1))
                        d.add("A", "F");
                    else if (d.at(cur + 1) == 'H')
                        d.add("A");
                    ++cur;
                } else if ((cur == last && vowel_at(d, cur - 1)) ||
                           d.is(cur - 1, "EWSKI", "EWSKY", "OWSKI", "OWSKY") || d.is(0, "SCH")) {
                    d.add("", "F");
                    ++cur;
                } else if (d.is(cur, "WICZ", "WITZ")) {
                    d.add("TS", "FX");
                    cur += 4;
                } else {
                    ++cur;
                }
                break;
            case 'X':
                // A final X of a name ending AUX or OUX codes nothing.
                if (!(cur == last && d.ends_aux)) d.add("KS");
                cur += d.is(cur + 1, "C", "W") ? 2 : 1;
                break;
            case 'Z':
                if (d.at(cur + 1) == 'H') {
                    d.add("J");
                    cur += 2;
                    break;
                }
                if (d.is(cur + 1, "ZO", "ZI", "ZA") || (d.slavo && d.at(cur - 1) != 'T'))
                    d.add("S", "TS");
                else
                    d.add("S");
                cur += d.at(cur + 1) == 'Z' ? 2 : 1;
                break;
            // kNeutral, the blank between words and every other byte code nothing.
            default: ++cur; break;
        }
    }
}

}  // namespace

// Writes up to four characters of the primary Double Metaphone code into result, and, when
// different, a comma and up to four characters of the alternate code.
extern "C" int32_t adu_double_metaphone(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    if (adf_base_type(source->db_datatype) != ADU_DT_VARCHAR)
        return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    // 11 bytes: two for the count, 4 for the primary code, one comma, 4 for the alternate code.
    if (result->db_length != 11) return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    result->db_prec = 0;
    auto *out = static_cast<unsigned char *>(result->db_data);
    // The count is zeroed first, so an empty name leaves a valid empty result.
    std::memset(out, 0, 2);
    int32_t length = 0;
    char *src = nullptr;
    const int32_t status = adu_lenaddr(cb, source, &length, &src);
    if (status != STATUS_OK) return status;
    // Only the first kDmtBytes bytes of the source are examined.
    if (length > kDmtBytes) length = kDmtBytes;

    Dmt d;
    std::memset(d.buf, ' ', sizeof d.buf);
    int32_t n = 0;
    bool blank = false;
    const auto *p = reinterpret_cast<const unsigned char *>(src);
    const unsigned char *end = p + (length > 0 ? length : 0);
    const int32_t rules = adu_install_rules();
    while (p < end) {
        const Char c = read_char(rules, p, end);
        const unsigned char b = p[0];
        p += c.len;
        unsigned char stored = 0;
        if (white(c)) {
            // A blank is stored only between two stored characters, so leading and trailing white
            // space add nothing and a run of spaces becomes one blank.
            if (n > 0) blank = true;
            continue;
        }
        // Outside UTF-8, the bytes kCCedilla and kNTilde are kept as they are, whatever their
        // attributes.
        if (c.len == 1 && rules != ADU_RULES_UTF8 && (b == kCCedilla || b == kNTilde)) {
            stored = b;
        } else if (c.len == 1 && rules != ADU_RULES_UTF8 && (b == 0xE7 || b == 0xF1) &&
                   rules == ADU_RULES_SINGLE) {
            // Under single-byte rules the lower forms are mapped: 0xE7 - 0x20 is 0xC7 (kCCedilla)
            // and 0xF1 - 0x20 is 0xD1 (kNTilde).
            stored = static_cast<unsigned char>(b - 0x20);
        } else if (letter(c)) {
            if (c.upper_len == 1 && c.upper[0] < 0x80)
                stored = c.upper[0];
            else if (c.upper_len == 1 && rules == ADU_RULES_SINGLE)
                stored = c.upper[0];
            else if (rules == ADU_RULES_UTF8 && c.upper_len == 2 && c.upper[0] == 0xC3 &&
                     (c.upper[1] == 0x87 || c.upper[1] == 0x91))
                stored = c.upper[1] == 0x87 ? kCCedilla : kNTilde;
            else
                stored = kNeutral;
        }
        // Other non-letters are dropped without leaving a blank.
        if (stored == 0) continue;
        if (blank && n < kDmtBytes) d.buf[kDmtPad + n++] = ' ';
        blank = false;
        if (n < kDmtBytes) d.buf[kDmtPad + n++] = stored;
    }
    // Nothing was stored: the result keeps its zero count.
    if (n == 0) return STATUS_OK;
    d.last = n - 1;

    d.slavo = false;
    // Any W or K, or any C followed by Z, anywhere in the name marks it Slavic.
    for (int32_t i = 0; i <= d.last; ++i)
        if (d.at(i) == 'W' || d.at(i) == 'K' || (d.at(i) == 'C' && d.at(i + 1) == 'Z'))
            d.slavo = true;
    d.germanic = d.is(0, "VAN", "VON", "SCH");
    d.san = d.is(0, "SAN");
    // A name with D, M or R followed by ANGER, such as DANGER, turns off one of the G rules.
    d.danger = d.is(1, "ANGER") && d.is(0, "D", "M", "R");
    d.ends_illa = d.ends("ILLA") || d.ends("ILLO") || d.ends("ALLE");
    d.ends_ais = d.ends("AIS") || d.ends("OIS");
    d.ends_aux = d.ends("IAUX") || d.ends("EAUX") || d.ends("AUX") || d.ends("OUX");
    // Starting at 1 skips the first letter of GN, KN, PN, WR and PS.
    const int32_t first = d.is(0, "GN", "KN", "PN", "WR", "PS") ? 1 : 0;
    dmt_code(d, first);

    const int32_t pn = d.primary.n < 4 ? d.primary.n : 4;
    const int32_t an = d.alternate.n < 4 ? d.alternate.n : 4;
    int32_t count = pn;
    std::memcpy(out + 2, d.primary.s, static_cast<size_t>(pn));
    // The alternate code is added only when it differs. Example: primary "KN" and alternate "N"
    // give "KN,N" with count 4.
    if (!(pn == an && std::memcmp(d.primary.s, d.alternate.s, static_cast<size_t>(pn)) == 0)) {
        out[2 + pn] = ',';
        std::memcpy(out + 3 + pn, d.alternate.s, static_cast<size_t>(an));
        count = pn + 1 + an;
    }
    const uint16_t c16 = static_cast<uint16_t>(count);
    std::memcpy(out, &c16, 2);
    return STATUS_OK;
}
