// The uuid type: sixteen bytes made, printed, parsed and ordered by the
// platform's identifier service; here the operands are checked, aligned
// and moved.

#include "aduuuid.h"

#include <cstring>

#include "adunvchr.h"
#include "adustr.h"
#include "id.h"
#include "nm.h"

namespace {

// Implements the uuid functions over sixteen-byte values: creation, conversion to and from byte,
// varbyte and text, and three-way comparison. Creation, text conversion and ordering go to the ID
// service, while the rest checks types and lengths and copies bytes. aligned gives the ID calls a
// sixteen-byte buffer, copying the operand when needed.
constexpr char kUnit[] = "common/adf/adu/aduuuid";
// The longest text accepted for parsing; the buffer has one more byte for the terminator.
constexpr int32_t kMaxText = 99;

uint16_t type_of(const DataValue *v) { return static_cast<uint16_t>(v->db_datatype); }

// uuid (55) or byte (23): the type without its bit 0x20.
bool uuid_like(const DataValue *v) { return (type_of(v) & ~0x20u) == ADU_DT_BYTE; }

// A uuid or byte operand of exactly sixteen bytes; result checks use it to guard the sixteen-byte
// writes.
bool sixteen(const DataValue *v) { return uuid_like(v) && v->db_length == 16; }

int32_t text_error(AdfControlBlock *cb, const char *text, int line)
{
    return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, kUnit, line, 2, 0, text);
}

int32_t invalid(AdfControlBlock *cb, int line)
{
    return aduErrorFcn(cb, E_ADF50A0_BAD_UUID, kUnit, line, 0);
}

// The sixteen bytes of an operand, copied into `area` when they are not
// aligned or not exactly sixteen (a shorter value is followed by zeros).
const unsigned char *aligned(const DataValue *v, unsigned char (&area)[16])
{
    const auto *p = static_cast<const unsigned char *>(v->db_data);
    // The operand is used in place only when it is exactly sixteen bytes at an 8-byte-aligned
    // address. Otherwise it is copied, and a longer value is cut to its first sixteen bytes.
    if (v->db_length == 16 && reinterpret_cast<uintptr_t>(p) % 8 == 0) return p;
    std::memset(area, 0, sizeof area);
    std::memcpy(area, p, static_cast<size_t>(v->db_length < 16 ? v->db_length : 16));
    return area;
}

}  // namespace

extern "C" int32_t adu_uuid_create(AdfControlBlock *cb, DataValue *result)
{
    if (!sixteen(result)) return text_error(cb, "uuid_create wrong type/len", __LINE__);
    unsigned char id[16];
    // A failure from the ID service is reported as an internal error, and the result is left
    // untouched.
    if (IDuuid_create(id) != OK) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    std::memcpy(result->db_data, id, 16);
    return STATUS_OK;
}

// Returns 1 only when the QX_UUID_MAC setting reads exactly TRUE; unset or any other text gives 0.
extern "C" int32_t check_uuid_mac(void)
{
    char *value = nullptr;
    NMgtAt("QX_UUID_MAC", &value);
    return value != nullptr && std::strcmp(value, "TRUE") == 0 ? 1 : 0;
}

extern "C" int32_t adu_uuid_tofrom_byte(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    // Both sides must be uuid or byte, with the result exactly sixteen bytes and the source at
    // least sixteen.
    if (!sixteen(result) || !uuid_like(source) || source->db_length < 16)
        return invalid(cb, __LINE__);
    const auto *p = static_cast<const unsigned char *>(source->db_data);
    // From byte to uuid, bytes past the first sixteen must be zero, so no data is silently
    // dropped. Other directions take just the first sixteen bytes.
    if (type_of(result) == ADU_DT_UUID && type_of(source) == ADU_DT_BYTE) {
        for (int32_t i = 16; i < source->db_length; ++i)
            if (p[i] != 0) return invalid(cb, __LINE__);
    }
    // memmove tolerates a source and result that overlap.
    std::memmove(result->db_data, p, 16);
    return STATUS_OK;
}

extern "C" int32_t adu_uuid_from_vbyte(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    const auto *p = static_cast<const unsigned char *>(source->db_data);
    uint16_t count = 0;
    // The count is read only when its two-byte prefix exists; the check below rejects every other
    // case before the count is used.
    if (type_of(source) == ADU_DT_VBYTE && source->db_length >= 2) std::memcpy(&count, p, 2);
    if (type_of(result) != ADU_DT_UUID || result->db_length != 16 ||
        type_of(source) != ADU_DT_VBYTE || source->db_length < 2 || count > 16 ||
        count > source->db_length - 2)
        return text_error(cb, "uuid_from_vbyte wrong type/len", __LINE__);
    // A shorter count leaves the rest zero: a count of 4 fills bytes 0..3, and bytes 4..15 stay
    // zero.
    unsigned char id[16] = {};
    std::memcpy(id, p + 2, count);
    std::memcpy(result->db_data, id, 16);
    return STATUS_OK;
}

extern "C" int32_t adu_uuid_to_vbyte(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    if (type_of(result) != ADU_DT_VBYTE || result->db_length < 18 ||
        type_of(source) != ADU_DT_UUID || source->db_length != 16)
        return text_error(cb, "uuid_to_vbyte char wrong type/len", __LINE__);
    auto *out = static_cast<unsigned char *>(result->db_data);
    const uint16_t count = 16;
    // The sixteen bytes are moved before the count is stored, so a source that overlaps the
    // result's first bytes is read before it is overwritten.
    std::memmove(out + 2, source->db_data, 16);
    std::memcpy(out, &count, 2);
    return STATUS_OK;
}

extern "C" int32_t adu_uuid_to_char(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    // Byte values are accepted too, and adu_movestring gets the source's datatype along with the
    // text.
    if (!uuid_like(source)) return text_error(cb, "uuid_to_char type", __LINE__);
    unsigned char area[16];
    char text[ID_UUID_TEXT];
    if (IDuuid_to_string(aligned(source, area), text) != OK)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    return adu_movestring(cb, text, static_cast<int32_t>(std::strlen(text)), source->db_datatype,
                          result);
}

extern "C" int32_t adu_uuid_from_char(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    if (!sixteen(result)) return text_error(cb, "uuid_from_char wrong type/len", __LINE__);
    // A sixteen-byte uuid or byte source is copied as is, without parsing.
    if (sixteen(source)) {
        std::memmove(result->db_data, source->db_data, 16);
        return STATUS_OK;
    }
    char buffer[kMaxText + 1];
    const uint16_t t = type_of(source);
    // Unicode text is first coerced into the local buffer. The NCHAR length is its byte length
    // halved, while NVARCHAR takes its two-byte count prefix.
    if (t == ADU_DT_NVARCHAR || t == ADU_DT_NCHAR) {
        int32_t units = 0;
        if (t == ADU_DT_NCHAR) {
            units = source->db_length / 2;
        } else {
            uint16_t count = 0;
            if (source->db_length < 2) return invalid(cb, __LINE__);
            std::memcpy(&count, source->db_data, 2);
            units = count;
        }
        // Longer text cannot be a uuid and would not fit in buffer.
        if (units > kMaxText) return invalid(cb, __LINE__);
        DataValue text{};
        text.db_datatype = ADU_DT_CHAR;
        text.db_length = units;
        text.db_data = buffer;
        if (int32_t s = adu_nvchr_coerce(cb, source, &text)) return s;
        // Terminated so that IDuuid_from_string sees exactly units characters.
        buffer[units] = '\0';
    } else {
        int32_t length = 0;
        char *address = nullptr;
        if (int32_t s = adu_lenaddr(cb, source, &length, &address)) return s;
        if (length > kMaxText) return invalid(cb, __LINE__);
        std::memcpy(buffer, address, static_cast<size_t>(length));
        buffer[length] = '\0';
    }
    unsigned char id[16];
    // Text that does not parse is reported as an invalid uuid, not as an internal error.
    if (IDuuid_from_string(buffer, id) != OK) return invalid(cb, __LINE__);
    std::memcpy(result->db_data, id, 16);
    return STATUS_OK;
}

extern "C" int32_t adu_uuid_compare(AdfControlBlock *cb, DataValue *first, DataValue *second,
                                    DataValue *result)
{
    if (!uuid_like(first) || !uuid_like(second) || type_of(result) != ADU_DT_INTEGER)
        return text_error(cb, "uuid_compare type", __LINE__);
    unsigned char a_area[16], b_area[16];
    // Both operands go through aligned, so a short byte value compares as if zero-padded to
    // sixteen bytes.
    const int32_t answer = IDuuid_compare(aligned(first, a_area), aligned(second, b_area));
    // 1- and 2-byte results get only the sign of the answer, so an answer of 7 is stored as 1; 4-
    // and 8-byte results keep the answer unchanged.
    switch (result->db_length) {
        case 1:
            *static_cast<int8_t *>(result->db_data) = static_cast<int8_t>(answer < 0   ? -1
                                                                          : answer > 0 ? 1
                                                                                       : 0);
            break;
        case 2: {
            const auto v = static_cast<int16_t>(answer < 0 ? -1 : answer > 0 ? 1 : 0);
            std::memcpy(result->db_data, &v, 2);
            break;
        }
        case 4: std::memcpy(result->db_data, &answer, 4); break;
        case 8: {
            const int64_t v = answer;
            std::memcpy(result->db_data, &v, 8);
            break;
        }
        default: return text_error(cb, "uuid_compare retlen", __LINE__);
    }
    return STATUS_OK;
}
