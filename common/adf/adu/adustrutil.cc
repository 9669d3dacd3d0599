// String storage: where the characters of a value begin and how many bytes
// they take, by datatype.  A stored count is trusted only when it fits both
// the session's longest string and the value's own area.

#include <cstring>

#include "adf.h"
#include "adustr.h"

namespace {

// Unit name passed with each error code so the error routine can report which source raised it.
constexpr char kUnit[] = "common/adf/adu/adustrutil";

// Longest nvarchar or pattern value in bytes, whatever the session allows.
constexpr int32_t kMaxUnicodeBytes = 32000;

// Reads the two-byte count that leads a varying value through memcpy, so the data area need not be
// aligned for uint16_t; bytes are taken in host order.
uint16_t stored_count(const DataValue *v)
{
    uint16_t n;
    std::memcpy(&n, v->db_data, sizeof n);
    return n;
}

}  // namespace

// Gives the bytes that hold the characters: fixed types yield their whole area, while varying
// types yield the area after the two-byte count. Returns E_ADF20A1 for any type without a string
// form.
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
            // A varying value shorter than its count field has no valid count to read.
            if (value->db_length < 2)
                return aduErrorFcn(cb, E_ADF1014_BAD_VALUE_FOR_DT, kUnit, __LINE__, 0);
            const int32_t n = stored_count(value);
            // The count must fit the session limit and the room after the count. For example, with
            // db_length 10, a count of 8 passes and 9 fails.
            if (n > cb->max_string_length || n > value->db_length - 2)
                return aduErrorFcn(cb, E_ADF1014_BAD_VALUE_FOR_DT, kUnit, __LINE__, 0);
            *length = n;
            *address = data + 2;
            return STATUS_OK;
        }
        case ADU_DT_NVARCHAR:
        case ADU_DT_PATTERN: {
            if (value->db_length < 2)
                return aduErrorFcn(cb, E_ADF1014_BAD_VALUE_FOR_DT, kUnit, __LINE__, 0);
            // The stored count is in two-byte units and is doubled to bytes before checking. With
            // db_length 10, a count of 4 gives 8 bytes and passes, while 5 gives 10 and fails.
            const int32_t n = 2 * static_cast<int32_t>(stored_count(value));
            // These types are bounded by kMaxUnicodeBytes rather than cb->max_string_length.
            if (n > kMaxUnicodeBytes || n > value->db_length - 2)
                return aduErrorFcn(cb, E_ADF1014_BAD_VALUE_FOR_DT, kUnit, __LINE__, 0);
            *length = n;
            *address = data + 2;
            return STATUS_OK;
        }
        default: return aduErrorFcn(cb, E_ADF20A1_NO_STRING_FORM, kUnit, __LINE__, 0);
    }
}

// Returns only the start of the characters, with no length and no check of the stored count.
// Decimal is accepted here as a fixed area, but the two-byte unit types go through adu_7straddr.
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
        default: return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    }
}

// Returns the start of the two-byte units. The pointer is cast from the byte area, so callers that
// read through it depend on the data's alignment.
extern "C" int32_t adu_7straddr(AdfControlBlock *cb, const DataValue *value, uint16_t **address)
{
    char *data = static_cast<char *>(value->db_data);
    switch (adf_base_type(value->db_datatype)) {
        case ADU_DT_NCHAR: *address = reinterpret_cast<uint16_t *>(data); return STATUS_OK;
        case ADU_DT_NVARCHAR:
        case ADU_DT_PATTERN: *address = reinterpret_cast<uint16_t *>(data + 2); return STATUS_OK;
        default: return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    }
}

extern "C" int32_t adu_is_long_type(int32_t datatype)
{
    // The sign of the datatype is ignored, so both a type code and its negation match the same
    // set.
    const int32_t t = datatype < 0 ? -datatype : datatype;
    return t == ADU_DT_LVCH || t == ADU_DT_LBYTE || t == ADU_DT_LNVCHR || (t >= 56 && t <= 59) ||
           (t >= 61 && t <= 63) || t == 65 || (t >= 68 && t <= 95) || (t >= 100 && t <= 137);
}

// Returns the length_low field of the PeripheralValue header held at the start of the value.
extern "C" int32_t adu_inrow_length(const DataValue *v)
{
    PeripheralValue pv{};
    // Copies at most sizeof pv bytes, and none when db_length is zero or negative. Any bytes not
    // copied stay zero from the brace initialiser.
    const size_t n = v->db_length < static_cast<int32_t>(sizeof pv)
                         ? (v->db_length > 0 ? static_cast<size_t>(v->db_length) : 0)
                         : sizeof pv;
    // With null data nothing is copied and the result is 0.
    if (v->db_data != nullptr) std::memcpy(&pv, v->db_data, n);
    return static_cast<int32_t>(pv.length_low);
}

namespace {

bool multibyte_installation()
{
    // Without globals, the installation is treated as single-byte.
    return Adf_globs != nullptr && (Adf_globs->server_flags & ADF_SRV_MULTIBYTE) != 0;
}

// Significant length of a char or c value: the offset after its last
// character that is not a blank.
int32_t char_size(const unsigned char *s, int32_t n)
{
    // In single-byte mode, trailing spaces are trimmed. For example, "ab  " with n 4 gives 2.
    if (!multibyte_installation()) {
        while (n > 0 && s[n - 1] == ' ') --n;
        return n;
    }
    const int32_t rules = adu_install_rules();
    const unsigned char *end = s + n;
    int32_t i = 0, size = 0;
    while (i < n) {
        // size records the end of the last character that is not blank, so blanks in the middle
        // still count. A trailing single or double-byte blank is dropped.
        int32_t len = adu_charlen(rules, s + i);
        if (len > n - i) len = n - i;  // a last lead byte never reads past the value
        const bool blank = (len == 1 && s[i] == ' ') ||
                           (len == 2 && adu_dblblank(s + i, end, rules == ADU_RULES_UTF8));
        i += len;
        if (!blank) size = i;
    }
    return size;
}

// Count of a varying value checked against its own area (unit bytes per
// counted unit); -1 when it does not fit or the value has no count field.
int32_t checked_count(const DataValue *v, int32_t unit)
{
    // When db_length is below 2 there is no count field at all, and the value is rejected.
    if (v->db_length < 2) return -1;
    const int32_t n = stored_count(v);
    // The room is measured in units. With db_length 12 and unit 2, (12-2)/2 = 5, so any count
    // above 5 is rejected.
    return n > (v->db_length - 2) / unit ? -1 : n;
}

}  // namespace

// Gives the significant length: fixed types drop trailing pad, varying types give their checked
// count, and long types give their in-row length.
extern "C" int32_t adu_size(AdfControlBlock *cb, const DataValue *value, int32_t *length)
{
    const int32_t t = adf_base_type(value->db_datatype);
    const unsigned char *data = static_cast<const unsigned char *>(value->db_data);
    switch (t) {
        case ADU_DT_BYTE: {
            // Byte values are trimmed of trailing zero bytes, not blanks.
            int32_t n = value->db_length;
            while (n > 0 && data[n - 1] == 0) --n;
            *length = n;
            return STATUS_OK;
        }
        case ADU_DT_CHAR:
        case ADU_DT_C: *length = char_size(data, value->db_length); return STATUS_OK;
        case ADU_DT_NCHAR: {
            // The result is in units. Trailing units with bytes 0x20 then 0 are dropped, so an
            // nchar of db_length 8 holding "ab" and two blanks gives 2.
            int32_t n = value->db_length / 2;
            while (n > 0 && data[2 * n - 2] == 0x20 && data[2 * n - 1] == 0) --n;
            *length = n;
            return STATUS_OK;
        }
        case ADU_DT_VARCHAR:
        case ADU_DT_VBYTE:
        case ADU_DT_TEXT:
        case ADU_DT_LONGTEXT:
        case ADU_DT_NVARCHAR:
        case ADU_DT_PATTERN: {
            // The result stays in counted units, not bytes.
            const int32_t unit = (t == ADU_DT_NVARCHAR || t == ADU_DT_PATTERN) ? 2 : 1;
            const int32_t n = checked_count(value, unit);
            if (n < 0) return aduErrorFcn(cb, E_ADF1014_BAD_VALUE_FOR_DT, kUnit, __LINE__, 0);
            *length = n;
            return STATUS_OK;
        }
        case ADU_DT_UUID:
        case ADU_DT_IPV4:
        case ADU_DT_IPV6: *length = value->db_length; return STATUS_OK;
        default:
            if (adu_is_long_type(t)) {
                *length = adu_inrow_length(value);
                return STATUS_OK;
            }
            return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    }
}

// Gives the full count of a value, with no trimming of pad.
extern "C" int32_t adu_5strcount(AdfControlBlock *cb, const DataValue *value, int32_t *count)
{
    const int32_t t = adf_base_type(value->db_datatype);
    switch (t) {
        case ADU_DT_CHAR:
        case ADU_DT_BYTE:
        case ADU_DT_C:
        case ADU_DT_UUID:
        case ADU_DT_IPV4:
        case ADU_DT_IPV6: *count = value->db_length; return STATUS_OK;
        case ADU_DT_VARCHAR:
        case ADU_DT_TEXT:
        case ADU_DT_UTF8:
        case ADU_DT_VBYTE:
        case ADU_DT_LONGTEXT:
        case ADU_DT_NVARCHAR: {
            // The count is also bounded by the session's longest string, which adu_size does not
            // check.
            const int32_t n = checked_count(value, t == ADU_DT_NVARCHAR ? 2 : 1);
            if (n < 0 || n > cb->max_string_length)
                return aduErrorFcn(cb, E_ADF1014_BAD_VALUE_FOR_DT, kUnit, __LINE__, 0);
            *count = n;
            return STATUS_OK;
        }
        case ADU_DT_NCHAR: *count = value->db_length / 2; return STATUS_OK;
        // LNVCHR is matched before the generic long-type check so its in-row byte length is halved
        // to units.
        case ADU_DT_LNVCHR: *count = adu_inrow_length(value) / 2; return STATUS_OK;
        default:
            if (adu_is_long_type(t)) {
                *count = adu_inrow_length(value);
                return STATUS_OK;
            }
            return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    }
}

extern "C" int32_t DB_TYPE_CLASS_IS_CHAR(int32_t datatype)
{
    const int32_t t = datatype < 0 ? -datatype : datatype;
    switch (t) {
        case 20:
        case 21:
        case 22:
        case 32:
        case 36:
        case 37:
        case 40:
        case 41:
        case 42:
        case 47:
        case 48:
        case 51:
        case 52: return 1;
        default: return 0;
    }
}

// Copies count two-byte units into the destination, then pads or records the count according to
// the destination type.
extern "C" int32_t adu_moveunistring(AdfControlBlock *cb, const uint16_t *source, int32_t count,
                                     DataValue *destination)
{
    const int32_t t = adf_base_type(destination->db_datatype);
    unsigned char *area = nullptr;
    int32_t capacity = 0;
    int32_t status = STATUS_OK;
    // Trailing units equal to pad are ignored when deciding whether truncation matters.
    uint16_t pad = 0x0020;  // the unit that does not matter at the end
    bool counted = false, unit_count = false, byte_fill = false;
    switch (t) {
        case ADU_DT_NCHAR:
        case ADU_DT_NVARCHAR: {
            uint16_t *units = nullptr;
            status = adu_7straddr(cb, destination, &units);
            area = reinterpret_cast<unsigned char *>(units);
            counted = unit_count = t == ADU_DT_NVARCHAR;
            // Capacity is in units and excludes the count field. An nvarchar with db_length 10
            // holds 4 units.
            capacity = (destination->db_length - (counted ? 2 : 0)) / 2;
            break;
        }
        case ADU_DT_BYTE:
        case ADU_DT_VBYTE:
        case ADU_DT_TEXT:
        case ADU_DT_LONGTEXT: {
            char *bytes = nullptr;
            status = adu_3straddr(cb, destination, &bytes);
            area = reinterpret_cast<unsigned char *>(bytes);
            counted = t != ADU_DT_BYTE;
            byte_fill = t == ADU_DT_BYTE;
            // Byte destinations treat zero units as padding instead of blanks.
            if (t == ADU_DT_BYTE || t == ADU_DT_VBYTE) pad = 0;
            // Byte-type destinations also hold whole two-byte units, so a db_length of 7 gives
            // capacity 3.
            capacity = (destination->db_length - (counted ? 2 : 0)) / 2;
            break;
        }
        default: return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    }
    if (status != STATUS_OK) return status;
    // A counted destination shorter than 2 bytes leaves capacity negative and is rejected here.
    if (capacity < 0 || count < 0 || (count > 0 && source == nullptr))
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);

    const unsigned char *src = reinterpret_cast<const unsigned char *>(source);
    auto unit_at = [src](int32_t i) {
        return static_cast<uint16_t>(src[2 * i] | (src[2 * i + 1] << 8));
    };
    int32_t n = count;
    // With ADF_TRUNC_IGNORE the copy is cut silently. Otherwise only significant units beyond
    // capacity trigger an error or a warning, and with a warning the copy still proceeds.
    if (count > capacity && cb->string_truncation != ADF_TRUNC_IGNORE) {
        int32_t significant = count;
        while (significant > 0 && unit_at(significant - 1) == pad) --significant;
        if (significant > capacity) {
            if (cb->string_truncation == ADF_TRUNC_ERROR)
                return aduErrorFcn(cb, E_ADF5010_UNI_TRUNCATED, kUnit, __LINE__, 2, 2 * count,
                                   source);
            cb->warning_count++;
            cb->char_trunc_count++;
        }
    }
    if (n > capacity) n = capacity;
    // memmove allows the source to overlap the destination area.
    if (n > 0) std::memmove(area, src, 2 * static_cast<size_t>(n));
    const size_t rest = 2 * static_cast<size_t>(capacity - n);
    if (t == ADU_DT_NCHAR) {
        for (int32_t i = n; i < capacity; ++i) {
            area[2 * i] = 0x20;
            area[2 * i + 1] = 0;
        }
    } else if (byte_fill) {
        // Zero-fills the unused units, plus the odd last byte when db_length is odd. With
        // db_length 7 and n 2, three bytes are cleared from offset 4.
        std::memset(area + 2 * n, 0, rest + (destination->db_length & 1));
    }
    if (counted) {
        // Nvarchar records units, while the other counted types record bytes.
        const uint16_t c = static_cast<uint16_t>(unit_count ? n : 2 * n);
        std::memcpy(destination->db_data, &c, sizeof c);
    }
    return STATUS_OK;
}
