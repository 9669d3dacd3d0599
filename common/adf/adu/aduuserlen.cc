// qxuserlen: the length a user declares for a type, from the internal
// length (and precision) it is stored under.
#include <cstring>

#include "adc.h"
#include "admeta.h"
#include "adumeta.h"

namespace {

// Turns a type id and a packed internal length into the length a user would declare for that type,
// and writes it as a 1-, 2- or 4-byte integer. adu_userlen_ext reads both integers and builds a
// type description, copying any descriptor bytes into it. It then either keeps the internal length
// or asks adc_lenchk. adu_userlen is the same call without a descriptor.
constexpr char kUnit[] = "common/adf/adu/aduuserlen";

// Reports an input this code does not handle, with what naming the part that failed.
int32_t not_supported(AdfControlBlock *cb, const char *what, int32_t line)
{
    return aduErrorFcn(cb, E_ADF9998_SEAM, kUnit, line, 2, 0, what);
}

}  // namespace

extern "C" {

int32_t adu_userlen_ext(AdfControlBlock *cb, DataValue *datatype, DataValue *length,
                        DataValue *descriptor, DataValue *result)
{
    int64_t id64 = 0, packed64 = 0;
    if (!adumeta::read_integer(datatype, &id64))
        return not_supported(cb, "qxuserlen datatype length", __LINE__);
    if (!adumeta::read_integer(length, &packed64))
        return not_supported(cb, "qxuserlen len length", __LINE__);
    const int16_t id = static_cast<int16_t>(id64);
    const int32_t packed = static_cast<int32_t>(packed64);
    // The internal length sits above the low 16 bits and the precision in them: 1310723 gives
    // length 20 and precision 3.
    const int32_t internal_length = packed / 65536;
    const int16_t prec = static_cast<int16_t>(packed % 65536);
    const int32_t abs_id = adf_base_type(id);

    // The type description, its descriptor (when given) right after it.
    DataValueInline type{};
    DataValue &dv = type.dvi_value;
    dv.db_length = internal_length;
    dv.db_datatype = id;
    dv.db_prec = prec;
    dv.db_collation = 7;
    dv.db_metaloc = ADF_META_NONE;
    if (descriptor != nullptr) {
        // With a negative datatype the last byte is left out of the descriptor length. An empty
        // descriptor copies nothing but still sets metaloc.
        const int32_t dlen = descriptor->db_length - (descriptor->db_datatype < 0 ? 1 : 0);
        if (dlen < 0 || dlen > ADF_META_DESC_MAX || (dlen > 0 && descriptor->db_data == nullptr))
            return not_supported(cb, "qxuserlen descriptor", __LINE__);
        if (dlen > 0) std::memcpy(type.dvi_area.dvi_desc, descriptor->db_data, dlen);
        switch (abs_id) {
            case ADF_DT_ARRAY: dv.db_metaloc = ADF_META_DESC_INLINE; break;
            case ADF_DT_USERTYPE: dv.db_metaloc = ADF_META_USERTYPE_INLINE; break;
            case ADF_DT_ENUM: dv.db_metaloc = ADF_META_ENUM_INLINE; break;
            case ADF_DT_DOMAIN: dv.db_metaloc = ADF_META_DOMAIN_INLINE; break;
            default: break;
        }
    }

    int64_t user = 0;
    if ((descriptor == nullptr && abs_id == ADF_DT_ARRAY) ||
        (descriptor != nullptr && abs_id >= ADF_DT_USERTYPE && abs_id <= ADF_DT_DOMAIN)) {
        // No element to ask: the internal length is the answer.
        user = internal_length;
    } else {
        DataValue out{};
        const int32_t st = adc_lenchk(cb, 0, &dv, &out);
        if (st != STATUS_OK) return st;
        // For base type 10 the user length is the high byte of the precision, read as a signed
        // byte; every other type uses adc_lenchk's length.
        user = abs_id == 10 ? static_cast<int8_t>(static_cast<uint16_t>(out.db_prec) >> 8)
                            : out.db_length;
    }

    auto *p = static_cast<unsigned char *>(result->db_data);
    // The result's width picks the integer size, and the casts below truncate any value wider than
    // that.
    const int32_t rlen = result->db_length - (result->db_datatype < 0 ? 1 : 0);
    if (p == nullptr) return not_supported(cb, "qxuserlen result length", __LINE__);
    switch (rlen) {
        case 1: {
            const int8_t v = static_cast<int8_t>(user);
            std::memcpy(p, &v, 1);
            break;
        }
        case 2: {
            const int16_t v = static_cast<int16_t>(user);
            std::memcpy(p, &v, 2);
            break;
        }
        case 4: {
            const int32_t v = static_cast<int32_t>(user);
            std::memcpy(p, &v, 4);
            break;
        }
        default: return not_supported(cb, "qxuserlen result length", __LINE__);
    }
    // The null state is cleared only after a value has been written.
    adf_clear_null(result);
    return STATUS_OK;
}

int32_t adu_userlen(AdfControlBlock *cb, DataValue *datatype, DataValue *length, DataValue *result)
{
    return adu_userlen_ext(cb, datatype, length, nullptr, result);
}

}  // extern "C"
