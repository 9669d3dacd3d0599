// QUEL pattern encoder: rewrites a character constant in place into the
// pattern-match codes, and decodes backslash escapes.
#include <cstring>

#include "adf.h"
#include "aduquel.h"
#include "cm.h"

namespace {

// kBadValue answers a missing value. kBadSet answers every misuse of set brackets and ranges, and
// a wildcard inside a set.
constexpr char kUnit[] = "common/adf/adi/adipmencode";
constexpr int32_t kBadValue = 0x29999;
constexpr int32_t kBadSet = 0x21015;

// Length of the character starting with byte b, cut to the bytes left.
int32_t char_len(unsigned char b, int32_t left)
{
    // Lead bytes are recognised by their UTF-8 form or by the double-byte attribute. The result is
    // cut to left, so a character cut short at the end is never read past the value: 0xE2 with two
    // bytes left gives 2.
    int32_t n = 1;
    if (CM_isUTF8) {
        if (b >= 0xC0 && b <= 0xDF)
            n = 2;
        else if (b >= 0xE0 && b <= 0xEF)
            n = 3;
        else if (b >= 0xF0 && b <= 0xF7)
            n = 4;
    } else if (CM_AttrTab[b] & CM_A_DBL1) {
        n = 2;
    }
    return n < left ? n : left;
}

bool is_lead_byte(unsigned char b)
{
    // In UTF-8, any byte from 0xC0 up starts a multi-byte character.
    if (CM_isUTF8) return b >= 0xC0;
    return (CM_AttrTab[b] & CM_A_DBL1) != 0;
}

// Whether an escaped byte may stand in a c value.
bool printing(unsigned char b)
{
    if (is_lead_byte(b)) return false;  // half a character cannot print
    // Non-ASCII UTF-8 bytes are looked up in the UTF-8 property table with the same mask as the
    // single-byte attribute table.
    if (CM_isUTF8 && b >= 0x80) return (cmu_getutf8property(&b, 1) & 0x2F) != 0;
    return (CM_AttrTab[b] & 0x2F) != 0;
}

// Compares two characters byte by byte over their whole length.
int32_t char_order(const unsigned char *a, int32_t na, const unsigned char *b, int32_t nb)
{
    // A character that is a prefix of the other sorts first.
    const int32_t n = na < nb ? na : nb;
    for (int32_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

int32_t octal(unsigned char b) { return b >= '0' && b <= '7' ? b - '0' : -1; }

}  // namespace

// Rewrites a value of type 20, 32, 21, 37 or 41 in place: QUEL wildcards become the QPM codes and
// backslash escapes are decoded. No step writes more bytes than it has read, so w never passes r
// and writing never overtakes unread input. *line counts newlines for error reports. NULL values
// and other types return unchanged.
extern "C" int32_t adi_pm_encode(AdfControlBlock *cb, int32_t options, DataValue *value,
                                 int32_t *line, unsigned char *has_pattern)
{
    if (value == nullptr || value->db_data == nullptr)
        return aduErrorFcn(cb, kBadValue, kUnit, __LINE__, 0);
    *has_pattern = 0;
    const int16_t type = value->db_datatype;
    const int16_t base = type < 0 ? static_cast<int16_t>(-type) : type;
    auto *bytes = static_cast<unsigned char *>(value->db_data);
    int32_t room = value->db_length;
    if (type < 0) {
        if (room < 1) return STATUS_OK;
        // The low bit of the trailing indicator byte marks NULL.
        if (bytes[room - 1] & 0x01) return STATUS_OK;  // NULL
        --room;
    }
    bool varying;
    if (base == 20 || base == 32)
        varying = false;
    else if (base == 21 || base == 37 || base == 41)
        varying = true;
    else
        return STATUS_OK;

    unsigned char *text = bytes;
    int32_t length = room;
    if (varying) {
        if (room < 2) return STATUS_OK;
        uint16_t count;
        std::memcpy(&count, bytes, 2);
        text = bytes + 2;
        // A count beyond the value's bytes is read only as far as they go.
        length = count < room - 2 ? count : room - 2;
    }
    if (length <= 0) return STATUS_OK;

    const bool quel = (options & PM_QUEL_CHARS) != 0;
    const bool escapes = (options & PM_BACKSLASH_ESCAPES) != 0;
    int32_t r = 0, w = 0;
    // Wildcards are held until the next literal or the end, and all ? codes go before a single
    // ANY_STRING. Repeated * therefore collapse, and "*?" and "?*" give the same codes: "a*?*b"
    // becomes 'a', ANY_ONE, ANY_STRING, 'b'.
    int32_t pending_one = 0;
    bool pending_any = false, in_set = false;
    // The last character written is the lower bound that a following range dash is checked
    // against.
    int32_t last_start = -1, last_len = 0;  // the character written last

    auto flush = [&]() {
        for (; pending_one > 0; --pending_one) text[w++] = QPM_ANY_ONE;
        if (pending_any) text[w++] = QPM_ANY_STRING;
        pending_any = false;
    };
    // Each literal flushes the held wildcards first, so they keep their place before it.
    auto put = [&](const unsigned char *src, int32_t n) {
        flush();
        last_start = w;
        last_len = n;
        std::memmove(text + w, src, static_cast<size_t>(n));
        w += n;
    };
    auto put_byte = [&](unsigned char b) { put(&b, 1); };
    auto bad_escape = [&]() {
        return aduErrorFcn(cb, E_ADF3050_PM_BAD_ESCAPE, kUnit, __LINE__, 2, 4, line);
    };

    while (r < length) {
        const unsigned char b = text[r];
        const int32_t n = char_len(b, length - r);
        // Multi-byte characters and any other non-ASCII UTF-8 byte are copied as they are, never
        // read as a wildcard or an escape.
        if (n > 1 || (b >= 0x80 && CM_isUTF8)) {
            put(text + r, n);
            r += n;
            continue;
        }
        if (quel && (b == '*' || b == QPM_ANY_STRING)) {
            if (in_set) return aduErrorFcn(cb, kBadSet, kUnit, __LINE__, 0);
            pending_any = true;
            *has_pattern = 1;
            ++r;
            continue;
        }
        if (quel && (b == '?' || b == QPM_ANY_ONE)) {
            if (in_set) return aduErrorFcn(cb, kBadSet, kUnit, __LINE__, 0);
            ++pending_one;
            *has_pattern = 1;
            ++r;
            continue;
        }
        // has_pattern is set only once the set is closed.
        if (quel && (b == '[' || b == QPM_SET_OPEN)) {
            if (in_set) return aduErrorFcn(cb, kBadSet, kUnit, __LINE__, 0);
            in_set = true;
            put_byte(QPM_SET_OPEN);
            ++r;
            continue;
        }
        if (quel && (b == ']' || b == QPM_SET_CLOSE)) {
            if (!in_set) return aduErrorFcn(cb, kBadSet, kUnit, __LINE__, 0);
            in_set = false;
            *has_pattern = 1;
            put_byte(QPM_SET_CLOSE);
            ++r;
            continue;
        }
        if (b == '\n') {
            ++*line;
            put_byte(b);
            ++r;
            continue;
        }
        if (b == '-' && in_set) {
            if (r + 1 >= length || text[r + 1] == ']' || text[r + 1] == QPM_SET_CLOSE)
                return aduErrorFcn(cb, kBadSet, kUnit, __LINE__, 0);
            const unsigned char *upper = text + r + 1;
            const int32_t nu = char_len(*upper, length - r - 1);
            const unsigned char *lower = text + last_start;
            // An upper bound that is a backslash, and differs from the lower byte, is not
            // order-checked. Otherwise the upper bound must not sort before the character written
            // last.
            const bool unchecked = *lower != *upper && *upper == '\\';
            if (!unchecked && char_order(upper, nu, lower, last_len) < 0)
                return aduErrorFcn(cb, kBadSet, kUnit, __LINE__, 0);
            put_byte(b);
            ++r;
            continue;
        }
        if (b == '\\' && escapes) {
            // A backslash as the last byte is kept as it is.
            if (r + 1 >= length) {
                put_byte(b);
                ++r;
                continue;
            }
            const unsigned char e = text[r + 1];
            if (octal(e) >= 0) {
                int32_t v = 0, k = r + 1;
                // Reads up to three octal digits: "\101" gives 65 and advances r by 4, while
                // "\777" is 511 and fails.
                for (int32_t d = 0; d < 3 && k < length && octal(text[k]) >= 0; ++d, ++k)
                    v = v * 8 + octal(text[k]);
                if (v > 255) return bad_escape();
                // Type 37 rejects a NUL byte, and type 32 rejects any byte that does not print.
                if (v == 0 && base == 37) return bad_escape();
                if (base == 32 && !printing(static_cast<unsigned char>(v))) return bad_escape();
                put_byte(static_cast<unsigned char>(v));
                r = k;
                continue;
            }
            unsigned char out;
            switch (e) {
                case 'b': out = 0x08; break;
                case 'f': out = 0x0C; break;
                case 'n': out = 0x0A; break;
                case 'r': out = 0x0D; break;
                case 't': out = 0x09; break;
                default: {
                    // Any other character stands for itself.
                    if (e == '\n') ++*line;
                    // A multi-byte character after the backslash is copied whole, without the
                    // backslash.
                    const int32_t ne = char_len(e, length - r - 1);
                    put(text + r + 1, ne);
                    r += 1 + ne;
                    continue;
                }
            }
            put_byte(out);
            r += 2;
            continue;
        }
        // Without the escape option, QUEL still lets a backslash make *, ?, [ or ] literal.
        if (b == '\\' && quel && r + 1 < length &&
            (text[r + 1] == '*' || text[r + 1] == '?' || text[r + 1] == '[' ||
             text[r + 1] == ']')) {
            put(text + r + 1, 1);
            r += 2;
            continue;
        }
        put_byte(b);
        ++r;
    }
    flush();
    if (in_set) return aduErrorFcn(cb, kBadSet, kUnit, __LINE__, 0);

    // The bytes saved at the end are handled by kind. A varying value's count drops by them and
    // they become NUL bytes; a fixed value's become blanks. PM_SHORTEN_LENGTH also shortens
    // db_length. "a**b" with count 4 becomes 'a', ANY_STRING, 'b' with count 3.
    const int32_t saved = r - w;
    if (saved > 0) {
        if (options & PM_SHORTEN_LENGTH) value->db_length -= saved;
        if (varying) {
            uint16_t count;
            std::memcpy(&count, bytes, 2);
            count = static_cast<uint16_t>(count - saved);
            std::memcpy(bytes, &count, 2);
            std::memset(text + w, 0x00, static_cast<size_t>(saved));
        } else {
            std::memset(text + w, 0x20, static_cast<size_t>(saved));
        }
    }
    return STATUS_OK;
}
