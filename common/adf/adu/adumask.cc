// Column masking: a session that does not hold the unmask privilege sees a
// replacement value (a default by the column's type, or the caller's mask
// pattern); a session that holds it sees the stored value.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adc.h"
#include "adferr.h"
#include "adilen.h"
#include "adires.h"
#include "admeta.h"
#include "adudate.h"
#include "adunumtype.h"
#include "adunvchr.h"
#include "adusess.h"
#include "adustr.h"

// Declared here because this file's includes do not provide them.
extern "C" int32_t adu_bool_coerce(AdfControlBlock *cb, DataValue *source, DataValue *result);
extern "C" int32_t adu_inettoinet(AdfControlBlock *cb, DataValue *source, DataValue *result);

namespace {

constexpr char kUnit[] = "common/adf/adu/adumask";
// The bit of the current_priv_mask result that lets the session see stored values.
constexpr int32_t kUnmaskBit = 0x1000;
// Source digits for the default masks of numeric columns.
constexpr char kDigits[] = "123456";
// Length-rule instance passed to adi_0calclen when sizing the column's text form.
constexpr int32_t kVarcharAnyInstance = 558;

// Cached position of current_priv_mask in the dbmsinfo table, -1 until found; relaxed ordering is
// enough because every use checks the name at that position again.
std::atomic<int32_t> priv_mask_index{-1};

int32_t fail(AdfControlBlock *cb, int32_t code, int line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

bool one_of(int32_t t, std::initializer_list<int32_t> ids)
{
    return std::find(ids.begin(), ids.end(), t) != ids.end();
}

// The cached index is tried first and checked by name; on a miss the whole table is scanned.
DbmsinfoRequest *priv_mask_request()
{
    const ServerControlBlock *b = Adf_globs;
    if (b == nullptr || b->dbmsinfo_table == nullptr) return nullptr;
    const int32_t at = priv_mask_index.load(std::memory_order_relaxed);
    if (at >= 0 && at < b->dbmsinfo_count &&
        std::strcmp(b->dbmsinfo_table[at].request_name, "current_priv_mask") == 0)
        return &b->dbmsinfo_table[at];
    for (int32_t k = 0; k < b->dbmsinfo_count; ++k)
        if (std::strcmp(b->dbmsinfo_table[k].request_name, "current_priv_mask") == 0)
            return &b->dbmsinfo_table[k];
    return nullptr;
}

// A value without its null byte.
DataValue value_part(const DataValue *v)
{
    DataValue p = *v;
    // A negative type marks a nullable value: the sign is dropped and the trailing null byte is
    // left out of the length.
    if (p.db_datatype < 0) {
        p.db_datatype = static_cast<int16_t>(-p.db_datatype);
        p.db_length -= 1;
    }
    return p;
}

bool is_null(const DataValue *v)
{
    return v->db_datatype < 0 &&
           (static_cast<const unsigned char *>(v->db_data)[v->db_length - 1] & ADF_NULL_BIT) != 0;
}

void clear_null(DataValue *result)
{
    if (result->db_datatype < 0)
        static_cast<unsigned char *>(result->db_data)[result->db_length - 1] = 0;
}

int32_t set_null(AdfControlBlock *cb, DataValue *result)
{
    // A null cannot go into a non-nullable result, so that case is an error.
    if (result->db_datatype >= 0) return fail(cb, E_ADF1012_MASK_NULL, __LINE__);
    auto *b = static_cast<unsigned char *>(result->db_data);
    // Zeroes the value bytes and then sets the null bit in the last byte.
    std::memset(b, 0, static_cast<size_t>(result->db_length - 1));
    b[result->db_length - 1] = ADF_NULL_BIT;
    return STATUS_OK;
}

// Converts source into the result by the result's type; a failure is
// reported as 0x21084 in place of its own error.
int32_t convert(AdfControlBlock *cb, DataValue *source, DataValue *source_desc,
                DataValue *result_desc, DataValue *result)
{
    clear_null(result);
    DataValue r = value_part(result);
    DataValue s = value_part(source);
    // The source's type selects a variant within some result types.
    const int32_t st = std::abs(s.db_datatype);
    int32_t status;
    switch (r.db_datatype) {
        // All of these result types take adu_14strtodate, whatever the source type.
        case 3:
        case 4:
        case 6:
        case 7:
        case 8:
        case 9:
        case 18:
        case 19:
        case 33:
        case 34: status = adu_14strtodate(cb, &s, &r); break;
        case 5:
            if (st == 5)
                status = adu_2mnytomny(cb, &s, &r);
            else if (one_of(st, {10, 30, 31, 53}))
                status = adu_numtomny(cb, &s, &r);
            else
                status = adu_2strtomny(cb, &s, &r);
            break;
        case 10: status = adu_1dec_coerce(cb, &s, &r); break;
        case 20:
        case 21:
        case 23:
        case 24:
        case 32:
        case 37:
        case 41:
            // A source of type 96 is serialized with its descriptor; any other source takes
            // adu_ascii.
            status =
                st == 96 ? adu_vector_serialize(cb, &s, source_desc, &r) : adu_ascii(cb, &s, &r);
            break;
        case 26:
        case 27: status = adu_nvchr_coerce(cb, &s, &r); break;
        case 30: status = adu_1int_coerce(cb, &s, &r); break;
        case 31: status = adu_1flt_coerce(cb, &s, &r); break;
        case 38: status = adu_bool_coerce(cb, &s, &r); break;
        case 55: status = adu_uuid_from_char(cb, &s, &r); break;
        case 66:
        case 67:
            status = one_of(st, {66, 67}) ? adu_inettoinet(cb, &s, &r) : adu_pton(cb, &s, &r);
            break;
        case 96:
            status = st == 96 ? adu_metatometa(cb, &s, source_desc, result_desc, &r)
                              : adu_asciitometa(cb, &s, result_desc, &r);
            break;
        default: status = adc_cvinto(cb, &s, &r); break;
    }
    // A warning counts as success; any other failure becomes E_ADF1084.
    if (status != STATUS_OK && status != STATUS_WARN) return fail(cb, E_ADF1084_NO_MASK, __LINE__);
    return STATUS_OK;
}

bool same_shape(const DataValue &c, const DataValue *result)
{
    const DataValue r = value_part(result);
    // Only an equal type and length allow a plain byte copy.
    if (c.db_datatype != r.db_datatype || c.db_length != r.db_length) return false;
    const int32_t t = c.db_datatype;
    if (one_of(t, {20, 21, 22, 26, 27, 28, 29, 32, 36, 37, 40, 41, 42, 47, 48, 51, 52, 54})) {
        const int16_t a = c.db_collation, b = r.db_collation;
        // For these types the collations must agree, with 0 and -1 treated as equal.
        if (!(a == b || (a == 0 && b == -1) || (a == -1 && b == 0))) return false;
    }
    // For these types the precision must match as well.
    if (one_of(t, {6, 7, 8, 9, 10, 18, 19, 34}) && c.db_prec != r.db_prec) return false;
    return true;
}

int32_t reveal(AdfControlBlock *cb, DataValue *column, DataValue *column_desc,
               DataValue *result_desc, DataValue *result)
{
    // A null column gives a null result, or an error if the result is not nullable.
    if (is_null(column)) return set_null(cb, result);
    DataValue c = value_part(column);
    if (same_shape(c, result)) {
        std::memcpy(result->db_data, c.db_data, static_cast<size_t>(c.db_length));
        clear_null(result);
        return STATUS_OK;
    }
    return convert(cb, &c, column_desc, result_desc, result);
}

int32_t text_mask(AdfControlBlock *cb, const char *text, int32_t length, DataValue *result)
{
    DataValue t{};
    t.db_data = const_cast<char *>(text);
    t.db_length = length;
    // The mask text is passed as type 32 with collation 8, and convert turns it into the result's
    // type.
    t.db_datatype = 32;
    t.db_collation = 8;
    return convert(cb, &t, nullptr, nullptr, result);
}

int32_t default_mask(AdfControlBlock *cb, DataValue *column, DataValue *column_desc,
                     DataValue *result_desc, DataValue *result)
{
    clear_null(result);
    DataValue r = value_part(result);
    const DataValue c = value_part(column);
    auto *out = static_cast<unsigned char *>(r.db_data);
    switch (c.db_datatype) {
        case 5:
        // These types take the digits "123456" converted to the result's type.
        case 31: return text_mask(cb, kDigits, 6, result);
        case 10: {
            // Never reads past the six digits: the point may follow them all.
            const int32_t p = (c.db_prec >> 8) & 0xFF, s = c.db_prec & 0xFF;
            const int32_t whole = std::clamp(p - s, 0, 6);
            const int32_t frac = std::clamp(s, 0, 6 - whole);
            char text[16];
            const int n = std::snprintf(text, sizeof text, "%.*s.%.*s", whole, kDigits, frac,
                                        kDigits + whole);
            return text_mask(cb, text, n, result);
        }
        case 20:
        case 21:
        case 26:
        case 27:
        case 32:
        case 37: {
            const int32_t rt = r.db_datatype;
            // Fixed-length results are filled with '*'; types 21 and 37 get a 2-byte length and
            // stars after it.
            if (one_of(rt, {20, 32})) {
                std::memset(out, '*', static_cast<size_t>(r.db_length));
            } else if (one_of(rt, {21, 37}) && r.db_length >= 2) {
                const uint16_t n = static_cast<uint16_t>(r.db_length - 2);
                std::memcpy(out, &n, 2);
                std::memset(out + 2, '*', n);
            } else if (rt == 26 || (rt == 27 && r.db_length >= 2)) {
                const int32_t at = rt == 27 ? 2 : 0;
                const int32_t units = (r.db_length - at) / 2;
                for (int32_t k = 0; k < units; ++k) {
                    const uint16_t star = u'*';
                    std::memcpy(out + at + 2 * k, &star, 2);
                }
                if (rt == 27) {
                    const uint16_t n = static_cast<uint16_t>(units);
                    std::memcpy(out, &n, 2);
                }
            } else {
                return fail(cb, E_ADF2005_MASK_CLASS, __LINE__);
            }
            return STATUS_OK;
        }
        case 30: {
            // An integer result takes the mask of its own width; another
            // result type takes the column's and converts it.
            const bool same = r.db_datatype == 30;
            const int32_t width = same ? r.db_length : c.db_length;
            int64_t mask;
            switch (width) {
                // The mask by width is 123 for 1 byte, 12345 for 2 bytes and 123456 for 4 or 8
                // bytes.
                case 1: mask = 123; break;
                case 2: mask = 12345; break;
                case 4:
                case 8: mask = 123456; break;
                default: return fail(cb, E_ADF2005_MASK_CLASS, __LINE__);
            }
            if (same) {
                if (width == 1) out[0] = 123;
                if (width == 2) {
                    const int16_t v = 12345;
                    std::memcpy(out, &v, 2);
                }
                if (width == 4) {
                    const int32_t v = 123456;
                    std::memcpy(out, &v, 4);
                }
                if (width == 8) std::memcpy(out, &mask, 8);
                return STATUS_OK;
            }
            // The 8-byte integer mask is converted into the result's own type.
            DataValue m{};
            m.db_data = &mask;
            m.db_length = 8;
            m.db_datatype = 30;
            return convert(cb, &m, nullptr, result_desc, result);
        }
        case 96: {
            DataValue cc = c;
            // The column is converted into the result, and adc_metapfx gives the prefix that is
            // kept; every byte after it is zeroed.
            if (adu_metatometa(cb, &cc, column_desc, result_desc, &r) != STATUS_OK)
                return fail(cb, E_ADF1084_NO_MASK, __LINE__);
            int32_t prefix = 0;
            if (adc_metapfx(cb, &r, result_desc, &prefix) != STATUS_OK)
                return fail(cb, E_ADF1084_NO_MASK, __LINE__);
            if (prefix >= 0 && prefix < r.db_length)
                std::memset(out + prefix, 0, static_cast<size_t>(r.db_length - prefix));
            return STATUS_OK;
        }
        default: return fail(cb, E_ADF1084_NO_MASK, __LINE__);
    }
}

}  // namespace

extern "C" {

int32_t adu_can_unmask(AdfControlBlock *cb)
{
    // Returns 0 when unmasking is allowed and 2 when it is not, from the flags cached in the
    // session after the first successful request.
    if (cb->session_flags & ADF_SFLAG_UNMASK_KNOWN)
        return (cb->session_flags & ADF_SFLAG_UNMASK) ? 0 : 2;
    DbmsinfoRequest *req = priv_mask_request();
    // The request must have kind 7, a 4-byte type-30 result and a routine; anything else is an
    // error.
    if (req == nullptr || req->request_kind != 7 || req->result_length != 4 ||
        req->result_type != 30 || req->request_routine == nullptr)
        return STATUS_ERROR;
    priv_mask_index.store(static_cast<int32_t>(req - Adf_globs->dbmsinfo_table),
                          std::memory_order_relaxed);
    int32_t mask = 0;
    DataValue v{};
    v.db_data = &mask;
    v.db_length = 4;
    v.db_datatype = 30;
    alignas(8) unsigned char work[256] = {};
    // The routine gets a 256-byte zeroed work area and writes the mask into v.
    const int32_t status = req->request_routine(req, &v, work);
    // A failure is not cached, so the next call asks again.
    if (status != STATUS_OK) return status;
    cb->session_flags |= ADF_SFLAG_UNMASK_KNOWN;
    if (mask & kUnmaskBit) {
        cb->session_flags |= ADF_SFLAG_UNMASK;
        return 0;
    }
    // A clear no is cached as well, so later calls skip the request.
    cb->session_flags &= ~static_cast<uint32_t>(ADF_SFLAG_UNMASK);
    return 2;
}

int32_t adu_meta_mask_common(AdfControlBlock *cb, DataValue *column, DataValue *column_descriptor,
                             DataValue *pattern, DataValue *pattern_descriptor,
                             DataValue *result_descriptor, DataValue *result)
{
    // Only a clear yes reveals; a failing request masks.
    if (adu_can_unmask(cb) == 0)
        return reveal(cb, column, column_descriptor, result_descriptor, result);
    // A null pattern gives a null result; any other pattern is converted into the result's type.
    if (pattern != nullptr) {
        if (is_null(pattern)) return set_null(cb, result);
        DataValue p = value_part(pattern);
        return convert(cb, &p, pattern_descriptor, result_descriptor, result);
    }
    return default_mask(cb, column, column_descriptor, result_descriptor, result);
}

// The result length of mask_column(varchar, varchar): the longer of the
// column's text form (the rule of varchar(any)) and the mask.
int32_t adu_mask_column_calclen(AdfControlBlock *cb, DataValue *column, DataValue *mask,
                                uint32_t *length)
{
    // The column's length as varchar(any) is computed into text, which is typed 21 to receive it.
    const LengthSpec spec{ADI_LEN_INDIRECT, kVarcharAnyInstance, 0};
    DataValue text{};
    text.db_datatype = 21;
    DataValue *ops[1] = {column};
    const int32_t status = adi_0calclen(cb, &spec, 1, ops, 0, &text);
    if (status != STATUS_OK) {
        *length = 0;
        return status;
    }
    // A missing mask counts as 0, and a negative result becomes 0.
    const int32_t longer = std::max(text.db_length, mask != nullptr ? mask->db_length : 0);
    *length = static_cast<uint32_t>(std::max(longer, 0));
    return STATUS_OK;
}

int32_t adu_mask_common(AdfControlBlock *cb, DataValue *column, DataValue *result)
{
    // Masks with no pattern and no descriptors, so the default by type applies.
    return adu_meta_mask_common(cb, column, nullptr, nullptr, nullptr, nullptr, result);
}

int32_t adu_mask_default(AdfControlBlock *cb, DataValue *column, DataValue *result)
{
    return adu_mask_common(cb, column, result);
}

int32_t adu_mask_pattern(AdfControlBlock *cb, DataValue *column, DataValue *pattern,
                         DataValue *result)
{
    return adu_meta_mask_common(cb, column, nullptr, pattern, nullptr, nullptr, result);
}

int32_t adu_meta_mask_default(AdfControlBlock *cb, DataValue *column, DataValue *descriptor,
                              DataValue *result_descriptor, DataValue *result)
{
    return adu_meta_mask_common(cb, column, descriptor, nullptr, nullptr, result_descriptor,
                                result);
}

int32_t adu_meta_mask_pattern(AdfControlBlock *cb, DataValue *column, DataValue *descriptor,
                              DataValue *pattern, DataValue *pattern_descriptor,
                              DataValue *result_descriptor, DataValue *result)
{
    return adu_meta_mask_common(cb, column, descriptor, pattern, pattern_descriptor,
                                result_descriptor, result);
}

int32_t adu_meta_mask_pattern_vch(AdfControlBlock *cb, DataValue *column, DataValue *descriptor,
                                  DataValue *pattern, DataValue *result_descriptor,
                                  DataValue *result)
{
    // Differs from adu_meta_mask_pattern only in passing no pattern descriptor.
    return adu_meta_mask_common(cb, column, descriptor, pattern, nullptr, result_descriptor,
                                result);
}

}  // extern "C"
