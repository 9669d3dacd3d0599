// The string move: the one way a string result is stored.  A run of source
// bytes goes into a character, byte, network-address or national-character
// value, which is then padded or counted; a source that does not fit is cut
// under the session's string_truncation, never inside a character.

#include <cstring>

#include "adf.h"
#include "adires.h"
#include "adustr.h"
#include "cm.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adustrmove";

bool is_byte_class(int32_t cls)
{
    return cls == ADI_CLASS_BYTE || cls == ADI_CLASS_NETWORK || cls == ADI_CLASS_META;
}

// Number of bytes, from the start, that hold only whole characters under
// UTF-8 rules: the copy ends before a character reaching past n.  Only a
// character starting in the last three bytes can reach past n, so the walk
// starts at the last position k that is surely a character start: no byte
// at k - m (m = 1..3) is a character longer than m, so no character can
// step over k.
int32_t utf8_whole(const unsigned char *s, int32_t n)
{
    int32_t k = n > 3 ? n - 3 : 0;
    for (;; --k) {
        bool start = true;
        for (int32_t m = 1; m <= 3 && m <= k; ++m)
            if (adu_charlen(ADU_RULES_UTF8, s + k - m) > m) start = false;
        if (start) break;
    }
    int32_t i = k;
    while (i < n) {
        const int32_t len = adu_charlen(ADU_RULES_UTF8, s + i);
        if (len > n - i) return i;
        i += len;
    }
    return n;
}

// Largest cut at or below n that starts a character of s under the
// installation's double-byte rules (one walk from the start).
int32_t double_byte_cut(const unsigned char *s, int32_t n)
{
    int32_t i = 0;
    while (i < n) {
        const int32_t len = adu_charlen(ADU_RULES_DOUBLE, s + i);
        if (i + len > n) break;
        i += len;
    }
    return i;
}

// Printable test of the c type for the character at p (len bytes, all of
// them inside the source).
bool c_printable(int32_t rules, const unsigned char *p, int32_t len, const unsigned char *end)
{
    const unsigned char b = p[0];
    if (rules == ADU_RULES_UTF8) {
        if (CM_isDBL) {
            if (b >= 0xC0) return p + 1 < end && (p[1] & 0xC0) == 0x80;
            if (b >= 0x80) return (cmu_getutf8property(p, 1) & CM_A_PRINT) != 0;
            return (CM_AttrTab[b] & CM_A_PRINT) != 0;
        }
        return (CM_AttrTab[b] & CM_A_PRINT) != 0;
    }
    if (rules == ADU_RULES_DOUBLE && len == 2) return (CM_AttrTab[p[1]] & CM_A_DBL2) != 0;
    return (CM_AttrTab[b] & CM_A_PRINT) != 0;
}

void put_count(void *data, uint32_t count)
{
    const uint16_t c = static_cast<uint16_t>(count);
    std::memcpy(data, &c, sizeof c);
}

}  // namespace

extern "C" int32_t adu_movestring(AdfControlBlock *cb, const void *source, int32_t length,
                                  int16_t source_type, DataValue *destination)
{
    const int16_t dtype = adf_base_type(destination->db_datatype);
    const int32_t dclass = adi_type_class(dtype);
    const bool national = dclass == ADI_CLASS_UTF16;

    unsigned char *area;
    int32_t status;
    if (national) {
        uint16_t *units = nullptr;
        status = adu_7straddr(cb, destination, &units);
        area = reinterpret_cast<unsigned char *>(units);
    } else {
        char *bytes = nullptr;
        status = adu_3straddr(cb, destination, &bytes);
        area = reinterpret_cast<unsigned char *>(bytes);
    }
    if (status != STATUS_OK) return status;

    const bool varying = adi_type_storage_class(dtype) == ADI_STORE_VARYING;
    const int32_t capacity = destination->db_length - (varying ? 2 : 0);
    if (capacity < 0 || length < 0 || (length > 0 && source == nullptr))
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);

    const unsigned char *src = static_cast<const unsigned char *>(source);
    const bool byte_source = is_byte_class(adi_type_class(source_type));
    const bool byte_move = byte_source || dclass == ADI_CLASS_BYTE || dclass == ADI_CLASS_NETWORK;
    const bool utf8 = CM_isUTF8 || adu_collation_utf8(destination->db_collation);
    const int32_t rules = utf8 ? ADU_RULES_UTF8 : CM_isDBL ? ADU_RULES_DOUBLE : ADU_RULES_SINGLE;

    // Fit: how many source bytes are moved.
    int32_t moved = length;
    if (national) {
        // Whole code units only; an odd last source byte is no part of it.
        const int32_t room = capacity & ~1;
        moved = length & ~1;
        if (moved > room) {
            const int32_t site =
                byte_move ? (byte_source ? ADU_TRUNC_MOVE_BYTE : ADU_TRUNC_MOVE_BYTE_CHARSRC)
                          : ADU_TRUNC_MOVE_NATIONAL;
            status = adu_trunc_apply(cb, site, src + room, length - room, src, length, nullptr);
            if (status != STATUS_OK) return status;
            moved = room;
        }
    } else if (length > capacity) {
        const int32_t site = byte_move
                                 ? (byte_source ? ADU_TRUNC_MOVE_BYTE : ADU_TRUNC_MOVE_BYTE_CHARSRC)
                                 : ADU_TRUNC_MOVE_CHAR;
        status = adu_trunc_apply(cb, site, src + capacity, length - capacity, src, length, nullptr);
        if (status != STATUS_OK) return status;
        moved = capacity;
        if (dclass != ADI_CLASS_BYTE && dclass != ADI_CLASS_NETWORK) {
            if (rules == ADU_RULES_UTF8) {
                while (moved > 0 && (src[moved] & 0xC0) == 0x80) --moved;
            } else if (rules == ADU_RULES_DOUBLE) {
                moved = double_byte_cut(src, moved);
            }
        }
    }

    // Copy.
    int32_t written = moved;
    bool replaced = false;
    if (byte_move) {
        if (moved > 0) std::memcpy(area, src, static_cast<size_t>(moved));
    } else {
        switch (dtype) {
            case ADU_DT_CHAR:
            case ADU_DT_VARCHAR:
            case ADU_DT_LONGTEXT:
            case ADU_DT_UTF8:
                if (rules == ADU_RULES_UTF8) written = utf8_whole(src, moved);
                if (written > 0) std::memcpy(area, src, static_cast<size_t>(written));
                break;
            case ADU_DT_TEXT: {
                int32_t i = 0;
                while (i < moved) {
                    const int32_t len = adu_charlen(rules, src + i);
                    if (len > moved - i) break;
                    if (src[i] == 0x00) {
                        area[i] = 0x20;
                        replaced = true;
                    } else {
                        std::memcpy(area + i, src + i, static_cast<size_t>(len));
                    }
                    i += len;
                }
                written = i;
                break;
            }
            case ADU_DT_C: {
                int32_t i = 0, o = 0;
                while (i < moved) {
                    const int32_t len = adu_charlen(rules, src + i);
                    if (len > moved - i) break;
                    const unsigned char b = src[i];
                    if (b == 0x20 || b == 0xFF || (b >= 0x01 && b <= 0x04) ||
                        c_printable(rules, src + i, len, src + moved)) {
                        std::memcpy(area + o, src + i, static_cast<size_t>(len));
                        o += len;
                    } else {
                        area[o++] = 0x20;
                        replaced = true;
                    }
                    i += len;
                }
                written = o;
                break;
            }
            case ADU_DT_NCHAR:
            case ADU_DT_NVARCHAR:
                if (moved > 0) std::memcpy(area, src, static_cast<size_t>(moved));
                break;
            default:
                if (moved > 0) std::memcpy(area, src, static_cast<size_t>(moved));
                break;
        }
    }

    // Finish by destination type.
    const size_t rest = static_cast<size_t>(capacity - written);
    switch (dtype) {
        case ADU_DT_VARCHAR:
        case ADU_DT_VBYTE:
        case ADU_DT_TEXT:
        case ADU_DT_LONGTEXT:
        case ADU_DT_UTF8:
            put_count(destination->db_data, static_cast<uint32_t>(written));
            std::memset(area + written, 0x00, rest);
            break;
        case ADU_DT_CHAR:
        case ADU_DT_C: std::memset(area + written, 0x20, rest); break;
        case ADU_DT_BYTE:
        case ADU_DT_UUID:
        case ADU_DT_IPV4:
        case ADU_DT_IPV6: std::memset(area + written, 0x00, rest); break;
        case ADU_DT_NCHAR:
            for (int32_t i = written; i + 1 < capacity; i += 2) {
                area[i] = 0x20;
                area[i + 1] = 0x00;
            }
            break;
        case ADU_DT_NVARCHAR:
            put_count(destination->db_data, static_cast<uint32_t>(written / 2));
            std::memset(area + written, 0x00, rest);
            break;
        default: break;
    }

    if (replaced) {
        ++cb->warning_count;
        if (dtype == ADU_DT_C)
            ++cb->c_replaced_count;
        else
            ++cb->text_replaced_count;
    }
    return STATUS_OK;
}
