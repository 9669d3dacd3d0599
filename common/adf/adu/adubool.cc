// The boolean type: text, bytes and integers into booleans, and the IS
// TRUE and IS FALSE tests.

#include "adubool.h"

#include <cstdio>
#include <cstring>

#include "adustr.h"
#include "cm.h"
#include "st.h"

namespace {

// Unit name given to every error raised in this file.
constexpr char kUnit[] = "common/adf/adu/adubool";
constexpr uint16_t kBoolean = 38;

// Reports E_ADF9999_INTERNAL under this unit with the caller's line and no parameters; each caller
// returns that status unchanged.
int32_t internal(AdfControlBlock *cb, int line)
{
    return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, line, 0);
}

// The length of the text without its trailing blanks; in a multi-byte
// installation the double-byte blank counts as a blank and the text is
// walked by whole characters.
int32_t without_trailing_blanks(const unsigned char *p, int32_t n)
{
    // Single-byte installations only drop ' ' bytes from the end: for "AB  " with n = 4 the result
    // is 2.
    if (!CM_isDBL) {
        while (n > 0 && p[n - 1] == ' ') --n;
        return n;
    }
    const int32_t rules = adu_install_rules();
    const unsigned char *end = p + n, *at = p, *kept = p;
    // The walk goes forward by whole characters so that a trailing byte of a double-byte character
    // is never taken for a blank; kept is the end of the last character that is neither ' ' nor
    // the double-byte blank.
    while (at < end) {
        int32_t step = 1;
        if (*at == ' ') {
            step = 1;
        } else if (adu_dblblank(at, end, CM_isUTF8)) {
            step = 2;
        } else {
            step = adu_charlen(rules, at);
            // A length below 1, or one running past the end, takes the rest of the text as one
            // character, so the walk always ends and kept never passes end.
            if (step < 1 || step > end - at) step = static_cast<int32_t>(end - at);
            kept = at + step;
        }
        at += step;
    }
    return static_cast<int32_t>(kept - p);
}

int32_t from_text(AdfControlBlock *cb, DataValue *source, unsigned char *answer)
{
    const uint16_t t = static_cast<uint16_t>(source->db_datatype);
    int32_t length = 0;
    char *address = nullptr;
    if (int32_t s = adu_lenaddr(cb, source, &length, &address)) return s;
    const auto *text = reinterpret_cast<const unsigned char *>(address);
    const int32_t n = without_trailing_blanks(text, length);
    const int32_t skip = t == ADU_DT_C ? 1 : 0;
    static const struct {
        const char *word;
        unsigned char value;
    } words[] = {{"FALSE", 0}, {"0", 0}, {"TRUE", 1}, {"1", 1}};
    // An empty or all-blank text matches no word and falls through to the error; otherwise the
    // words are tried in order and the first match sets the answer.
    if (n > 0) {
        for (const auto &w : words) {
            if (QXSTxcompare(address, n, w.word, static_cast<int32_t>(std::strlen(w.word)), 1,
                             skip) == 0) {
                *answer = w.value;
                return STATUS_OK;
            }
        }
    }
    // The value as stored: its length (the count of a varying value) and
    // its bytes.
    // A parameter of size 0 is read up to a NUL: an empty text is given as "".
    int32_t shown = length;
    // shown goes by address as the 4-byte length parameter, and the whole stored value, not the
    // trimmed n bytes, is the second parameter.
    return aduErrorFcn(cb, E_ADF106A_NOT_BOOLEAN_TEXT, kUnit, __LINE__, 4, 4, &shown, length,
                       length > 0 ? address : "");
}

int32_t from_bytes(AdfControlBlock *cb, DataValue *source, unsigned char *answer)
{
    int32_t length = 0;
    char *address = nullptr;
    if (int32_t s = adu_size(cb, source, &length)) return s;
    if (int32_t s = adu_3straddr(cb, source, &address)) return s;
    // A value of 0 or 1 byte never fails: an empty value and a single 0x00 give false, any other
    // single byte gives true.
    if (length <= 1) {
        *answer = length == 1 && address[0] != 0 ? 1 : 0;
        return STATUS_OK;
    }
    // The parameter shows at most 30 bytes: only those are turned into
    // hexadecimal text, whatever the value's length.
    const int32_t shown = length > 30 ? 15 : length;
    unsigned char hex[2 + 60] = {};
    DataValue part{};
    part.db_datatype = ADU_DT_BYTE;
    part.db_length = shown;
    part.db_data = address;
    DataValue text{};
    text.db_datatype = ADU_DT_VARCHAR;
    text.db_length = sizeof hex;
    text.db_data = hex;
    // adu_hex writes a varchar, a 2-byte count then the hex characters, which the next lines read
    // back.
    if (int32_t s = adu_hex(cb, &part, &text)) return s;
    uint16_t count = 0;
    std::memcpy(&count, hex, 2);
    // A count beyond the 60 bytes of hex space is reported as internal before anything is copied
    // into message.
    if (count > sizeof hex - 2) return internal(cb, __LINE__);
    char message[64 + 32];
    int32_t n = count;
    std::memcpy(message, hex + 2, count);
    if (length > 30) n += std::snprintf(message + n, sizeof message - n, "...  [%d bytes]", length);
    return aduErrorFcn(cb, E_ADF106D_NOT_BOOLEAN_BYTES, kUnit, __LINE__, 2, n, message);
}

int32_t from_integer(AdfControlBlock *cb, DataValue *source, unsigned char *answer)
{
    const int32_t w = source->db_length;
    // Each allowed width is sign-extended into v; memcpy reads the wider ones, so db_data need not
    // be aligned.
    if (w != 1 && w != 2 && w != 4 && w != 8) return internal(cb, __LINE__);
    int64_t v = 0;
    switch (w) {
        case 1: v = *static_cast<const int8_t *>(source->db_data); break;
        case 2: {
            int16_t x;
            std::memcpy(&x, source->db_data, 2);
            v = x;
            break;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, source->db_data, 4);
            v = x;
            break;
        }
        default: std::memcpy(&v, source->db_data, 8); break;
    }
    // Only 0 and 1 convert; a 2-byte -1 or 2 is refused, with the width and the raw bytes as error
    // parameters.
    if (v == 0 || v == 1) {
        *answer = static_cast<unsigned char>(v);
        return STATUS_OK;
    }
    int32_t width = w;
    return aduErrorFcn(cb, E_ADF106B_NOT_BOOLEAN_INTEGER, kUnit, __LINE__, 4, 4, &width, w,
                       source->db_data);
}

// 1 when the value is a non-NULL boolean whose byte is `want`.
int32_t test(AdfControlBlock *cb, DataValue *value, unsigned char want, int32_t *answer)
{
    const int16_t t = value->db_datatype;
    // The nullable (negative) form keeps its null flag in bit 0 of its last byte; a set flag
    // leaves answer at 0 for IS TRUE and IS FALSE alike.
    if (t != kBoolean && t != -kBoolean) return internal(cb, __LINE__);
    const auto *p = static_cast<const unsigned char *>(value->db_data);
    *answer = 0;
    if (t < 0 && (p[value->db_length - 1] & 0x01)) return STATUS_OK;
    *answer = p[0] == want ? 1 : 0;
    return STATUS_OK;
}

}  // namespace

extern "C" int32_t adu_bool_coerce(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    // Only the plain boolean code with storage is accepted as result; the result byte is written
    // only after a conversion succeeds, so on error it keeps its old value.
    if (static_cast<uint16_t>(result->db_datatype) != kBoolean || result->db_data == nullptr)
        return internal(cb, __LINE__);
    unsigned char answer = 0;
    int32_t s = STATUS_OK;
    // Source codes are compared as unsigned values, so only the listed plain codes reach a
    // converter; a boolean source is copied byte for byte with no check.
    switch (static_cast<uint16_t>(source->db_datatype)) {
        case ADU_DT_CHAR:
        case ADU_DT_C:
        case ADU_DT_VARCHAR:
        case ADU_DT_TEXT:
        case ADU_DT_LONGTEXT: s = from_text(cb, source, &answer); break;
        case ADU_DT_BYTE:
        case ADU_DT_VBYTE: s = from_bytes(cb, source, &answer); break;
        case ADU_DT_INTEGER: s = from_integer(cb, source, &answer); break;
        case kBoolean: answer = *static_cast<const unsigned char *>(source->db_data); break;
        default: return internal(cb, __LINE__);
    }
    if (s != STATUS_OK) return s;
    *static_cast<unsigned char *>(result->db_data) = answer;
    return STATUS_OK;
}

extern "C" int32_t adu_bool_istrue(AdfControlBlock *cb, DataValue *value, int32_t *answer)
{
    return test(cb, value, 1, answer);
}

extern "C" int32_t adu_bool_isfalse(AdfControlBlock *cb, DataValue *value, int32_t *answer)
{
    return test(cb, value, 0, answer);
}
