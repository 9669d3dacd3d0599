// A table's id and the eight-letter name of its data file: the id in eight
// hexadecimal digits, most significant first, letter d standing for d.

#include <cstring>

#include "adumisc.h"
#include "adustr.h"

extern "C" const char ad0_fnchars[17] = "abcdefghijklmnop";

namespace {

constexpr char kUnit[] = "common/adf/adu/adutabid";

// An integer id of 1, 2 or 4 bytes (signed), or the low 32 bits of 8.
bool read_id(const DataValue *v, int32_t *out)
{
    switch (v->db_length) {
        case 1: *out = *static_cast<const int8_t *>(v->db_data); return true;
        case 2: {
            int16_t x;
            std::memcpy(&x, v->db_data, 2);
            *out = x;
            return true;
        }
        case 4: std::memcpy(out, v->db_data, 4); return true;
        case 8: {
            int64_t x;
            std::memcpy(&x, v->db_data, 8);
            *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x)));
            return true;
        }
        default: return false;
    }
}

}  // namespace

extern "C" int32_t adu_tb2di(AdfControlBlock *cb, DataValue *base, DataValue *index,
                             DataValue *result)
{
    if (static_cast<uint16_t>(base->db_datatype) != ADU_DT_INTEGER ||
        static_cast<uint16_t>(index->db_datatype) != ADU_DT_INTEGER)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    int32_t id = 0;
    if (!read_id(index, &id)) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    if (id == 0 && !read_id(base, &id))
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    const uint32_t bits = static_cast<uint32_t>(id) & 0x7FFFFFFFu;
    char name[8];
    for (int i = 0; i < 8; ++i) name[i] = ad0_fnchars[(bits >> (28 - 4 * i)) & 0xF];
    return adu_movestring(cb, name, 8, 0, result);
}

extern "C" int32_t adu_di2tb(AdfControlBlock *cb, DataValue *name, DataValue *result)
{
    if (static_cast<uint16_t>(result->db_datatype) != ADU_DT_INTEGER || result->db_length != 4)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    std::memset(result->db_data, 0, 4);
    int32_t length = 0;
    char *text = nullptr;
    if (int32_t s = adu_lenaddr(cb, name, &length, &text)) return s;
    while (length > 8 && text[length - 1] == ' ') --length;
    // Accumulated unsigned: pppppppp is all bits set, read back as -1.
    uint32_t id = 0;
    bool ok = length == 8;
    for (int32_t i = 0; ok && i < 8; ++i) {
        const char c = text[i];
        if (c < 'a' || c > 'p')
            ok = false;
        else
            id = id * 16 + static_cast<uint32_t>(c - 'a');
    }
    if (!ok) {
        // A parameter of size 0 is read up to a NUL: an empty name is given as "".
        return aduErrorFcn(cb, E_ADF5005_BAD_FILE_NAME, kUnit, __LINE__, 4, 4, &length, length,
                           length > 0 ? text : "");
    }
    std::memcpy(result->db_data, &id, 4);
    return STATUS_OK;
}
