// The empty-value dispatcher.
#include <cstring>

#include "adc.h"
#include "adcint.h"

namespace {
constexpr char kUnit[] = "common/adf/adc/adcgetempty";
constexpr int32_t kInRowBytes = 32;  // the in-row form of a large object
}  // namespace

extern "C" int32_t adc_getempty(AdfControlBlock *cb, DataValue *value)
{
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    if (row == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    if (value->db_datatype < 0 && !adc::is_meta(row)) {
        // The empty value of a nullable type is NULL.  A large object also
        // gets the in-row form whose first word is 1, when it has room.
        adf_set_null(value);
        // db_length - 1 leaves out the null byte, so the in-row form is written only when at least
        // 32 data bytes remain; a length of 33 just qualifies.
        if ((row->dt_stat & DT_STAT_LARGE_OBJECT) && value->db_data != nullptr &&
            value->db_length - 1 >= kInRowBytes) {
            auto *p = static_cast<unsigned char *>(value->db_data);
            std::memset(p, 0, kInRowBytes);
            const int32_t one = 1;
            // memcpy stores the word in native byte order and works whatever the alignment of p.
            std::memcpy(p, &one, sizeof one);
        }
        return STATUS_OK;
    }
    if (row->dt_services.adc_getempty == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    return row->dt_services.adc_getempty(cb, value);
}

// ---- The built-in empty values -------------------------------------------

namespace {

// Returns true for ids 56 to 137 except 60, 64, 66, 67 and 96 to 99.
bool is_geometry(int32_t id)
{
    return id >= 56 && id <= 137 && id != 60 && id != 64 && id != 66 && id != 67 &&
           !(id >= 96 && id <= 99);
}

void zero(unsigned char *p, int32_t length, int32_t count)
{
    // Clears the smaller of count and length; with length 0 nothing is written, so a null p is
    // never touched.
    std::memset(p, 0, static_cast<size_t>(count < length ? count : length));
}

// A time or timestamp: zero bytes, then the zone bytes 60 and 0.
void empty_time(unsigned char *p, int32_t length, int32_t zone_at)
{
    zero(p, length, length);
    // The two zone bytes are written only when the buffer reaches past zone_at + 1; a shorter
    // buffer stays all zero.
    if (length >= zone_at + 2) {
        p[zone_at] = 60;
        p[zone_at + 1] = 0;
    }
}

}  // namespace

extern "C" int32_t adc_1getempty_bsk(AdfControlBlock *cb, DataValue *value)
{
    auto *p = static_cast<unsigned char *>(value->db_data);
    const int32_t L = value->db_length;
    const int32_t id = value->db_datatype;
    // n is 0 for a null buffer or a negative length, which turns every case below into a no-op.
    const int32_t n = p == nullptr || L < 0 ? 0 : L;
    switch (id) {
        case 3:
        case 4:
        case 5:
        case 33:
        case 34:
        case 11:
        case 12:
        case 14:
        case 23:
        case 55:
        case 64:
        case 66:
        case 67:
        case 96: zero(p, n, n); return STATUS_OK;
        case 6:
        case 7:
        case 8: empty_time(p, n, 8); return STATUS_OK;
        case 9:
        case 18:
        case 19: empty_time(p, n, 12); return STATUS_OK;
        case 10:
            zero(p, n, n);
            // Every byte becomes zero except the last, which is set to 0x0C.
            if (n > 0) p[n - 1] = 0x0C;
            return STATUS_OK;
        case 15: zero(p, n, 4); return STATUS_OK;
        case 20:
        case 32:
            if (n > 0) std::memset(p, ' ', static_cast<size_t>(n));
            return STATUS_OK;
        case 21:
        case 24:
        case 37:
        case 41: zero(p, n, 3); return STATUS_OK;
        case 26:
            // Every UTF-16 unit a blank, as char fills every byte.
            for (int32_t i = 0; i + 1 < n; i += 2) adc::store<uint16_t>(p + i, 0x0020);
            return STATUS_OK;
        case 27: zero(p, n, 2); return STATUS_OK;
        case 22:
        case 25:
        // Only the first 32 bytes, or fewer when the buffer is shorter, are cleared; the rest of a
        // longer buffer is left as it was.
        case 28: zero(p, n, 32); return STATUS_OK;
        case 29:
        case 35:
        case 36:
            zero(p, n, n);
            if (n >= 4) adc::store<int32_t>(p, 5);
            return STATUS_OK;
        case 30:
            // Other lengths leave the buffer unwritten but still return STATUS_OK.
            if (n == 1 || n == 2 || n == 4 || n == 8) zero(p, n, n);
            return STATUS_OK;
        // A 4-byte value is cleared; for any other length, up to 8 bytes are cleared.
        case 31: zero(p, n, n == 4 ? 4 : 8); return STATUS_OK;
        case 38: zero(p, n, 1); return STATUS_OK;
        default: break;
    }
    // The geometry ids that the switch did not list get the same 32-byte clearing.
    if (is_geometry(id)) {
        zero(p, n, 32);
        return STATUS_OK;
    }
    return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
}
