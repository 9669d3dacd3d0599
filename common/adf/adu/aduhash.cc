// The hash functions: hashcrc (a CRC-32 of the value's bytes), hash (the
// same, or the query engine's own hash so that rows hashed here and in the
// engine agree), and the normalisers that make values which compare equal
// hash equal (norm_date_hash, norm_float_hash).

#include <cmath>
#include <cstring>

#include "adf.h"
#include "adfint.h"
#include "adires.h"
#include "adudate.h"
#include "adusel.h"
#include "adustr.h"
#include "cv.h"
#include "hsh.h"
#include "me.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aduhash";

// Records the code with this unit's name and line and no parameters, and returns aduErrorFcn's
// status.
int32_t fail(AdfControlBlock *cb, int32_t code, int line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Types whose hashed bytes are found through adu_lenaddr rather than taken as every stored byte.
bool counted_string_type(int type)
{
    switch (type) {
        case 20:
        case 21:
        case 23:
        case 24:
        case 26:
        case 27:
        case 32:
        case 37:
        case 41: return true;
        default: return false;
    }
}

// The bytes a hash covers: the data part of a string type, every stored
// byte of any other type.  A large object has no bytes to hash here.
int32_t hash_bytes(AdfControlBlock *cb, DataValue *value, const char **bytes, int32_t *length)
{
    uint32_t stat = 0;
    // The type's status bits are checked first so that a large object is refused before any of its
    // bytes are read.
    int32_t status = adi_dtinfo(cb, value->db_datatype, &stat);
    if (status != STATUS_OK) return status;
    if (stat & DT_STAT_LARGE_OBJECT) return fail(cb, E_ADF2090_SEL_NO_HASH, __LINE__);
    const int type = value->db_datatype < 0 ? -value->db_datatype : value->db_datatype;
    if (counted_string_type(type)) {
        char *addr = nullptr;
        status = adu_lenaddr(cb, value, length, &addr);
        if (status != STATUS_OK) return status;
        *bytes = addr;
        return STATUS_OK;
    }
    *bytes = static_cast<const char *>(value->db_data);
    *length = value->db_length;
    return STATUS_OK;
}

// Writes the hash as four bytes in the machine's own order; the result must hold at least four
// bytes.
void put_u32(DataValue *result, uint32_t h) { std::memcpy(result->db_data, &h, sizeof h); }

int32_t crc_of(AdfControlBlock *cb, DataValue *value, uint32_t *h)
{
    const char *bytes = nullptr;
    int32_t length = 0;
    const int32_t status = hash_bytes(cb, value, &bytes, &length);
    if (status != STATUS_OK) return status;
    *h = 0xFFFFFFFFu;
    HSH_CRC32(bytes, static_cast<size_t>(length), h);
    return STATUS_OK;
}

// An integer of 1, 2, 4 or 8 bytes, sign-extended; false for another width.
bool read_int(const DataValue *v, int64_t *out)
{
    switch (v->db_length) {
        case 1: *out = *static_cast<const int8_t *>(v->db_data); return true;
        case 2: {
            int16_t x;
            std::memcpy(&x, v->db_data, 2);
            *out = x;
            return true;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, v->db_data, 4);
            *out = x;
            return true;
        }
        case 8: std::memcpy(out, v->db_data, 8); return true;
        default: return false;
    }
}

// The engine's hash of a national-character value: of its UTF-8 form.
int32_t engine_hash_national(AdfControlBlock *cb, DataValue *value, uint32_t *h)
{
    int32_t nlen = 0;
    char *naddr = nullptr;
    int32_t status = adu_lenaddr(cb, value, &nlen, &naddr);
    if (status != STATUS_OK) return status;
    // Room for the UTF-8 form is three times nlen plus 2, capped at 32002: nlen 100 gives 302
    // bytes, which fit the stack area, while nlen 700 gives 2102 and needs heap memory.
    int64_t want = int64_t{3} * nlen + 2;
    if (want > 32002) want = 32002;
    char local[1999];
    char *area = local;
    if (want > static_cast<int64_t>(sizeof local)) {
        // Above 1999 bytes the area comes from QXMEreqmem; a failed request reports E_ADF2042 with
        // the memory status as its parameter.
        STATUS mstat = OK;
        area = static_cast<char *>(QXMEreqmem(0, static_cast<size_t>(want), 0, &mstat));
        if (area == nullptr || mstat != OK) {
            int32_t param = mstat;
            return aduErrorFcn(cb, E_ADF2042_SEL_MEMORY, kUnit, __LINE__, 2,
                               static_cast<int32_t>(sizeof param), &param);
        }
    }
    // The work value of type 47 and collation 7 receives the converted text, and only its length
    // and address are hashed.
    DataValue work{};
    work.db_data = area;
    work.db_length = static_cast<int32_t>(want);
    work.db_datatype = 47;
    work.db_collation = 7;
    status = adu_nvchr_toutf8(cb, value, &work);
    if (status == STATUS_OK) {
        int32_t ulen = 0;
        char *uaddr = nullptr;
        status = adu_lenaddr(cb, &work, &ulen, &uaddr);
        if (status == STATUS_OK) *h = HSH_ZELK(uaddr, static_cast<size_t>(ulen), 32);
    }
    // Heap memory is released whether the conversion and hash succeed or fail.
    if (area != local) MEfree(area);
    return status;
}

int32_t engine_hash(AdfControlBlock *cb, DataValue *value, uint32_t *h)
{
    const int type = value->db_datatype < 0 ? -value->db_datatype : value->db_datatype;
    switch (type) {
        case 10: {
            int64_t digits = -1;
            // The precision sits in bits 8 to 15 of db_prec (0x0502 gives 5); the packed value is
            // read as a whole integer, and an unreadable one refuses the hash.
            const int32_t p = (value->db_prec >> 8) & 0xFF;
            if (CVpkl8(value->db_data, p, 0, &digits) != OK)
                return fail(cb, E_ADF2090_SEL_NO_HASH, __LINE__);
            *h = HSH_ZELK_i8(digits);
            return STATUS_OK;
        }
        case 26:
        case 27: return engine_hash_national(cb, value, h);
        case 30: {
            int64_t x = 0;
            // An integer of a width no integer has is refused with an error
            // recorded, never answered with a stale one.
            if (!read_int(value, &x)) return fail(cb, E_ADF9999_SEL_INTERNAL, __LINE__);
            // Without ADF_SESS_INT_HASH, every width is widened to 8 bytes, so a 2-byte 7 and an
            // 8-byte 7 hash alike; with the flag, each width has its own hash.
            if (cb->session_flags & ADF_SESS_INT_HASH) {
                switch (value->db_length) {
                    case 1: *h = HSH_ZELK_i1(static_cast<int8_t>(x)); break;
                    case 2: *h = HSH_ZELK_i2(static_cast<int16_t>(x)); break;
                    case 4: *h = HSH_ZELK_i4(static_cast<int32_t>(x)); break;
                    default: *h = HSH_ZELK_i8(x); break;
                }
            } else {
                *h = HSH_ZELK_i8(x);
            }
            return STATUS_OK;
        }
        // Only 4- and 8-byte floats are hashed; any other width is an internal error.
        case 31:
            if (value->db_length == 4) {
                float f;
                std::memcpy(&f, value->db_data, 4);
                *h = HSH_ZELK_f4(f);
            } else if (value->db_length == 8) {
                double d;
                std::memcpy(&d, value->db_data, 8);
                *h = HSH_ZELK_f8(d);
            } else {
                return fail(cb, E_ADF9999_SEL_INTERNAL, __LINE__);
            }
            return STATUS_OK;
        default: {
            const char *bytes = nullptr;
            int32_t length = 0;
            const int32_t status = hash_bytes(cb, value, &bytes, &length);
            if (status != STATUS_OK) return status;
            *h = HSH_ZELK(bytes, static_cast<size_t>(length), (type == 23 || type == 24) ? 0 : 32);
            return STATUS_OK;
        }
    }
}

}  // namespace

extern "C" int32_t adu_hash_crc(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    uint32_t h = 0;
    const int32_t status = crc_of(cb, value, &h);
    // The result is written only when the hash succeeded.
    if (status == STATUS_OK) put_u32(result, h);
    return status;
}

extern "C" int32_t adu_hash(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    uint32_t h = 0;
    uint32_t stat = 0;
    int32_t status = adi_dtinfo(cb, value->db_datatype, &stat);
    if (status != STATUS_OK) return status;
    // The large-object check runs before the path is chosen, so it also covers the types that the
    // engine path hashes without hash_bytes.
    if (stat & DT_STAT_LARGE_OBJECT) return fail(cb, E_ADF2090_SEL_NO_HASH, __LINE__);
    // ADF_SESS_ENGINE_HASH selects the engine's hash; without it, hash gives the same CRC as
    // hashcrc.
    if (cb->session_flags & ADF_SESS_ENGINE_HASH)
        status = engine_hash(cb, value, &h);
    else
        status = crc_of(cb, value, &h);
    if (status == STATUS_OK) put_u32(result, h);
    return status;
}

extern "C" int32_t adu_norm_date_hash(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    // With no control block, 7 is returned directly, since no error can be recorded.
    if (cb == nullptr) return 7;
    if (value->db_data == nullptr || result->db_data == nullptr)
        return fail(cb, E_ADF9999_SEL_INTERNAL, __LINE__);
    auto *out = static_cast<unsigned char *>(result->db_data);
    const auto *in = static_cast<const unsigned char *>(value->db_data);
    // For a nullable input, the result's null byte is cleared first; a NULL input then gives
    // zeroed data with null byte 1, or an internal error when the result cannot hold NULL.
    if (value->db_datatype < 0) {
        if (result->db_datatype < 0) out[result->db_length - 1] = 0;
        if (in[value->db_length - 1] & 0x01) {
            if (result->db_datatype < 0) {
                std::memset(out, 0, static_cast<size_t>(result->db_length - 1));
                out[result->db_length - 1] = 1;
                return STATUS_OK;
            }
            return aduErrorFcn(cb, E_ADF9999_SEL_INTERNAL, kUnit, __LINE__, 0);
        }
    }
    // Working copies drop the null byte from type and length, while their data pointers still
    // address in and out.
    DataValue v = *value;
    DataValue r = *result;
    if (v.db_datatype < 0) {
        v.db_datatype = static_cast<int16_t>(-v.db_datatype);
        v.db_length--;
    }
    if (r.db_datatype < 0) {
        r.db_datatype = static_cast<int16_t>(-r.db_datatype);
        r.db_length--;
    }
    if (v.db_datatype == 3) {
        const unsigned char st = in[0];
        // A value with status byte 0x3D or 0, or one of interval kind, is copied as its first 12
        // bytes unchanged; both sides must hold at least 12 bytes.
        if (st == 0x3D || (st & 0x0E) == DATE_INTERVAL || st == 0) {
            if (r.db_length < 12 || v.db_length < 12)
                return fail(cb, E_ADF9999_SEL_INTERNAL, __LINE__);
            std::memmove(out, in, 12);
            return STATUS_OK;
        }
    }
    DateWorkRecord rec{};
    int32_t status = adu_6to_dtntrnl(cb, &v, &rec);
    if (status != STATUS_OK) return status;
    // An interval is reduced to a day count with year and month cleared, so intervals that
    // normalise to the same days store the same bytes.
    if (rec.kind_flags & DATE_INTERVAL) {
        rec.day = adu_2normldint(&rec);
        rec.year = 0;
        rec.month = 0;
        rec.kind_flags =
            static_cast<uint8_t>((rec.kind_flags & ~(DATE_YEAR | DATE_MONTH)) | DATE_DAY);
        return adu_7from_dtntrnl(cb, &r, &rec);
    }
    // An absolute date has its pending parts resolved and is moved to GMT before any
    // normalisation; a failure at either step returns at once.
    status = adu_dtntrnl_pend_date(cb, &rec);
    if (status == STATUS_OK) status = adu_dtntrnl_toGMT(cb, &rec);
    if (status != STATUS_OK) return status;
    if (rec.state_flags & DATE_NEEDS_NORMAL) adu_1normldate(&rec);
    status = adu_7from_dtntrnl(cb, &r, &rec);
    if (status != STATUS_OK) return status;
    // Under ADF_SESS_DATE_HASH_NORM, two bytes of the stored result (8 and 9 for type 7, 12 and 13
    // for type 18) are set to the same fixed pair for every value.
    if (cb->session_flags & ADF_SESS_DATE_HASH_NORM) {
        if (r.db_datatype == 7 && r.db_length >= 10) {
            out[8] = 0x3C;
            out[9] = 0x00;
        } else if (r.db_datatype == 18 && r.db_length >= 14) {
            out[12] = 0x3C;
            out[13] = 0x00;
        }
    }
    return STATUS_OK;
}

extern "C" int32_t adu_norm_float_hash(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    const int type = value->db_datatype < 0 ? -value->db_datatype : value->db_datatype;
    // Types other than 5 and 31, and widths other than 4 or 8, return success with the result
    // untouched.
    if (type != 5 && type != 31) return STATUS_OK;
    // The width leaves out the null byte: a nullable 8-byte float has db_length 9 and width 8.
    const int32_t width = value->db_datatype < 0 ? value->db_length - 1 : value->db_length;
    if (width != 4 && width != 8) return STATUS_OK;
    // The value's own bytes are written, so a result shorter than the value
    // is refused rather than written past.
    if (result->db_length < width) return fail(cb, E_ADF9999_SEL_INTERNAL, __LINE__);
    auto *out = static_cast<unsigned char *>(result->db_data);
    bool zero;
    if (width == 8) {
        double d;
        std::memcpy(&d, value->db_data, 8);
        zero = d == 0.0;
    } else {
        float f;
        std::memcpy(&f, value->db_data, 4);
        zero = f == 0.0f;
    }
    // A zero of either sign becomes the positive zero; anything else (NaN
    // included) keeps its bytes.
    if (zero)
        std::memset(out, 0, static_cast<size_t>(width));
    else
        std::memmove(out, value->db_data, static_cast<size_t>(width));
    // A nullable result keeps the value's null indicator.
    if (value->db_datatype < 0 && result->db_datatype < 0 && result->db_length > width)
        out[result->db_length - 1] = static_cast<const unsigned char *>(value->db_data)[width];
    return STATUS_OK;
}
