// Services of the pattern datatype: the compare slot, the optimiser
// summary and the source-text query.  A value's program is read only
// inside its db_length; a stored program is checked before it is walked.

#include <cstring>
#include <initializer_list>

#include "adferr.h"
#include "adires.h"
#include "adupat.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adupattype";
constexpr int16_t kNvarchar = 27;
constexpr int16_t kNchar = 26;
constexpr int16_t kChar = 20;

// Reads word i at byte offset 2*i in host byte order; memcpy lets the program sit at any
// alignment.
uint16_t word(const void *base, int32_t i)
{
    uint16_t w;
    std::memcpy(&w, static_cast<const uint8_t *>(base) + 2 * static_cast<size_t>(i), 2);
    return w;
}

bool is_pattern(const DataValue *v)
{
    return v != nullptr && v->db_datatype == ADU_DT_PATTERN_ID && v->db_data != nullptr;
}

// The whole program lies inside the value and passes the check.
bool sound(const DataValue *v)
{
    return is_pattern(v) && adu_pat_code_ok(v->db_data, v->db_length);
}

// The first instruction of the first alternative when it is a LIT (its
// length and data) or FINAL (length 0).
bool first_literal(const DataValue *v, int32_t *length, const uint8_t **data)
{
    // Word 1 is the alternative count and word 0 the program length in words, so with no
    // alternative or only the four header words there is no first instruction.
    if (word(v->db_data, 1) == 0 || word(v->db_data, 0) <= 4) return false;
    const auto *base = static_cast<const uint8_t *>(v->db_data);
    // Byte 10 follows the four header words and the first alternative's length word.
    const uint8_t *p = base + 10;
    // The decode is bounded by the end of the whole program given by word 0, not by the end of the
    // first alternative.
    const uint8_t *end = base + 2 * static_cast<size_t>(word(v->db_data, 0));
    if (p >= end) return false;
    if (*p == PAT_FINAL) {
        *length = 0;
        *data = p;
        return true;
    }
    if (*p != PAT_LIT) return false;
    // True only when the decoder returns 0 for the LIT, which then supplies its length and data.
    return adu_pat_decode_within(&p, end, nullptr, nullptr, length, data, nullptr) == 0;
}

}  // namespace

extern "C" int32_t adu_patcompare(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result)
{
    // A value of another type is reported as an internal error, not as a bad program.
    if (a == nullptr || b == nullptr || a->db_datatype != ADU_DT_PATTERN_ID ||
        b->db_datatype != ADU_DT_PATTERN_ID)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    for (const DataValue *v : {a, b}) {
        // Each value needs its length word and must hold the whole program it claims: a word 0 of
        // 6 needs a db_length of at least 12.
        if (v->db_data == nullptr || v->db_length < 2 ||
            2 * static_cast<int32_t>(word(v->db_data, 0)) > v->db_length)
            return aduErrorFcn(cb, E_ADF9998_PAT_BAD_CODE, kUnit, __LINE__, 2, 0, "pat bad code");
    }
    const uint16_t la = word(a->db_data, 0);
    const uint16_t lb = word(b->db_data, 0);
    // Programs order by length first, so a 6-word program sorts before an 8-word one whatever its
    // bytes.
    if (la != lb) {
        *result = la > lb ? 1 : -1;
        return 0;
    }
    *result = std::memcmp(a->db_data, b->db_data, 2 * static_cast<size_t>(la));
    return 0;
}

extern "C" int32_t adu_patcomp_summary(DataValue *pattern, DataValue *key)
{
    // An unchecked or malformed program gets no summary, so every read below stays inside checked
    // data.
    if (!sound(pattern)) return AD_PAT_CLASS_NONE;
    const uint16_t flags = word(pattern->db_data, 2);
    const uint16_t hint = word(pattern->db_data, 3);
    int32_t length = 0;
    const uint8_t *data = nullptr;
    // The hint tests run in order, so a forced failure wins over all other hints.
    if (hint & AD_PAT_HINT_FORCE_FAIL) return AD_PAT_CLASS_NEVER;
    if (hint & AD_PAT_HINT_PURE_LITERAL) {
        if (flags & AD_PAT_WO_CASE) return AD_PAT_CLASS_NONE;
        if (key == nullptr || adi_type_storage_class(key->db_datatype) != ADI_STORE_FIXED)
            return AD_PAT_CLASS_PURE_LITERAL;
        if (hint & AD_PAT_HINT_UNICODE_CE) return AD_PAT_CLASS_NONE;
        // A fixed key must be exactly as long as the literal, for example an 8-byte literal
        // against an 8-byte key.
        return first_literal(pattern, &length, &data) && length == key->db_length
                   ? AD_PAT_CLASS_PURE_LITERAL
                   : AD_PAT_CLASS_NONE;
    }
    if (hint & AD_PAT_HINT_MATCH) return AD_PAT_CLASS_MATCH;
    // A key is built only when a buffer exists, the literal hint is set, diacritics count and the
    // data are not collation elements.
    if (key == nullptr || key->db_data == nullptr || !(hint & AD_PAT_HINT_LITERAL) ||
        (flags & AD_PAT_DIACRIT_OFF) || (hint & AD_PAT_HINT_UNICODE_CE))
        return AD_PAT_CLASS_NONE;
    if (!first_literal(pattern, &length, &data)) return AD_PAT_CLASS_NONE;
    auto *out = static_cast<uint8_t *>(key->db_data);
    switch (adi_type_storage_class(key->db_datatype)) {
        case ADI_STORE_VARYING: {
            // Leaves room for the 2-byte count ahead of the data.
            if (length >= key->db_length - 1) return AD_PAT_CLASS_NONE;
            // For the nvarchar type, of either sign, the count is in 2-byte units, so a 6-byte
            // literal gives 3; other types count bytes.
            const uint16_t count = static_cast<uint16_t>(
                key->db_datatype == kNvarchar || key->db_datatype == -kNvarchar ? length / 2
                                                                                : length);
            std::memcpy(out, &count, 2);
            std::memcpy(out + 2, data, static_cast<size_t>(length));
            // The new length is the count word plus the data, so 6 bytes give 8, while an empty
            // literal gives 3.
            key->db_length = length == 0 ? 3 : length + 2;
            break;
        }
        case ADI_STORE_FIXED:
            if (length != key->db_length) return AD_PAT_CLASS_NONE;
            std::memcpy(out, data, static_cast<size_t>(length));
            key->db_length = length;
            break;
        default: return AD_PAT_CLASS_NONE;
    }
    // The key buffer is already filled here, yet a case-insensitive pattern still yields no
    // literal key.
    return (flags & AD_PAT_WO_CASE) ? AD_PAT_CLASS_NONE : AD_PAT_CLASS_LITERAL_KEY;
}

extern "C" int32_t adu_patcomp_src(DataValue *pattern, DataValue *text)
{
    if (!sound(pattern)) return AD_PAT_CLASS_NONE;
    const uint16_t flags = word(pattern->db_data, 2);
    const uint16_t hint = word(pattern->db_data, 3);
    // The class is settled before the walk but returned only if a comment is found.
    int32_t cls = AD_PAT_CLASS_NONE;
    if (hint & AD_PAT_HINT_MATCH)
        cls = AD_PAT_CLASS_MATCH;
    else if (hint & AD_PAT_HINT_FORCE_FAIL)
        cls = AD_PAT_CLASS_NEVER;
    else if ((hint & AD_PAT_HINT_PURE_LITERAL) && !(flags & AD_PAT_WO_CASE))
        cls = AD_PAT_CLASS_PURE_LITERAL;
    const int32_t total = word(pattern->db_data, 0);
    const int32_t nalts = word(pattern->db_data, 1);
    if (text == nullptr || nalts == 0 || total <= 4) return AD_PAT_CLASS_NONE;
    int32_t i = 4;
    // Adds each length word to reach the last alternative: with alternatives of 5 and 7 words
    // before it, i goes 4, 9, 16.
    for (int32_t a = 1; a < nalts; ++a) i += word(pattern->db_data, i);
    const auto *base = static_cast<const uint8_t *>(pattern->db_data);
    const uint8_t *p = base + 2 * static_cast<size_t>(i) + 2;
    const uint8_t *end = base + 2 * static_cast<size_t>(i + word(pattern->db_data, i));
    while (p < end) {
        const uint8_t op = *p;
        int32_t length = 0;
        const uint8_t *data = nullptr;
        // A failed decode ends the walk and the call returns NONE.
        if (adu_pat_decode_within(&p, end, nullptr, nullptr, &length, &data, nullptr) != 0) break;
        if (op == PAT_COMMENT) {
            // text points into the pattern's own buffer; nothing is copied, so it stays valid only
            // as long as the pattern data does.
            text->db_data = const_cast<uint8_t *>(data);
            text->db_length = length;
            text->db_datatype =
                (hint & (AD_PAT_HINT_UNICODE_CE | AD_PAT_HINT_UCS_BASIC)) ? kNchar : kChar;
            text->db_prec = 0;
            text->db_collation = 0;
            return cls;
        }
    }
    return AD_PAT_CLASS_NONE;
}
