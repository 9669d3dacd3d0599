// String storage: where the characters of a value begin and how many bytes
// they take, by datatype.  A stored count is trusted only when it fits both
// the session's longest string and the value's own area.

#include <cstring>

#include "adf.h"
#include "adustr.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adustrutil";

// Longest nvarchar or pattern value in bytes, whatever the session allows.
constexpr int32_t kMaxUnicodeBytes = 32000;

uint16_t stored_count(const DataValue *v)
{
    uint16_t n;
    std::memcpy(&n, v->db_data, sizeof n);
    return n;
}

}  // namespace

extern "C" int32_t adu_lenaddr(AdfControlBlock *cb, const DataValue *value, int32_t *length,
                               char **address)
{
    char *data = static_cast<char *>(value->db_data);
    switch (adf_base_type(value->db_datatype)) {
        case ADU_DT_CHAR:
        case ADU_DT_BYTE:
        case ADU_DT_NCHAR:
        case ADU_DT_C:
        case ADU_DT_48:
        case ADU_DT_UUID:
        case ADU_DT_IPV4:
        case ADU_DT_IPV6:
            *length = value->db_length;
            *address = data;
            return STATUS_OK;
        case ADU_DT_VARCHAR:
        case ADU_DT_TEXT:
        case ADU_DT_UTF8:
        case ADU_DT_VBYTE:
        case ADU_DT_LONGTEXT: {
            if (value->db_length < 2)
                return aduErrorFcn(cb, E_AD1014_BAD_VALUE_FOR_DT, kUnit, __LINE__, 0);
            const int32_t n = stored_count(value);
            if (n > cb->max_string_length || n > value->db_length - 2)
                return aduErrorFcn(cb, E_AD1014_BAD_VALUE_FOR_DT, kUnit, __LINE__, 0);
            *length = n;
            *address = data + 2;
            return STATUS_OK;
        }
        case ADU_DT_NVARCHAR:
        case ADU_DT_PATTERN: {
            if (value->db_length < 2)
                return aduErrorFcn(cb, E_AD1014_BAD_VALUE_FOR_DT, kUnit, __LINE__, 0);
            const int32_t n = 2 * static_cast<int32_t>(stored_count(value));
            if (n > kMaxUnicodeBytes || n > value->db_length - 2)
                return aduErrorFcn(cb, E_AD1014_BAD_VALUE_FOR_DT, kUnit, __LINE__, 0);
            *length = n;
            *address = data + 2;
            return STATUS_OK;
        }
        default: return aduErrorFcn(cb, E_AD20A1_NO_STRING_FORM, kUnit, __LINE__, 0);
    }
}

extern "C" int32_t adu_3straddr(AdfControlBlock *cb, const DataValue *value, char **address)
{
    char *data = static_cast<char *>(value->db_data);
    switch (adf_base_type(value->db_datatype)) {
        case ADU_DT_DECIMAL:
        case ADU_DT_CHAR:
        case ADU_DT_BYTE:
        case ADU_DT_C:
        case ADU_DT_UUID:
        case ADU_DT_IPV4:
        case ADU_DT_IPV6: *address = data; return STATUS_OK;
        case ADU_DT_VARCHAR:
        case ADU_DT_VBYTE:
        case ADU_DT_TEXT:
        case ADU_DT_LONGTEXT:
        case ADU_DT_UTF8: *address = data + 2; return STATUS_OK;
        default: return aduErrorFcn(cb, E_AD5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    }
}

extern "C" int32_t adu_7straddr(AdfControlBlock *cb, const DataValue *value, uint16_t **address)
{
    char *data = static_cast<char *>(value->db_data);
    switch (adf_base_type(value->db_datatype)) {
        case ADU_DT_NCHAR: *address = reinterpret_cast<uint16_t *>(data); return STATUS_OK;
        case ADU_DT_NVARCHAR:
        case ADU_DT_PATTERN: *address = reinterpret_cast<uint16_t *>(data + 2); return STATUS_OK;
        default: return aduErrorFcn(cb, E_AD5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    }
}
