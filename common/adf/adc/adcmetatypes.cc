// The meta types (array, usertype, enum, domain): finding and checking a
// descriptor, the accessors, the conversions between the catalog's
// DimensionRows and the run-time MetaDescriptor, and the common services.
#include <algorithm>
#include <cstring>

#include "adcint.h"
#include "adcmeta.h"
#include "adilen.h"
#include "admeta.h"

namespace {

constexpr char kUnit[] = "common/adf/adc/adcmetatypes";
// Row size of a DimensionRow. A descriptor operand whose length, less any null byte, is a positive
// multiple of this is read as catalog rows rather than as a MetaDescriptor.
constexpr int32_t kRowSize = static_cast<int32_t>(sizeof(DimensionRow));

// Takes both the plain and the nullable (negated) array id, so a nullable array is an array here.
bool is_array(int32_t id) { return id == ADF_DT_ARRAY || id == -ADF_DT_ARRAY; }

// Every internal error in this file goes through adcmeta::fail, so it also passes through bp_meta.
int32_t internal(AdfControlBlock *cb, int32_t line)
{
    return adcmeta::fail(cb, E_ADF9999_INTERNAL, kUnit, line);
}

// Reads the rows at p (rows_available of them, or -1 when the memory's
// extent is not known) into the shape.
int32_t take_rows(AdfControlBlock *cb, const unsigned char *p, int32_t rows_available,
                  adcmeta::Shape &s)
{
    if (p == nullptr) return internal(cb, __LINE__);
    // Row 0 carries the whole shape. Its dim_index is the highest dimension index, so dim_index 2
    // means three rows and three dimensions.
    DimensionRow r0;
    std::memcpy(&r0, p, sizeof r0);
    const int32_t n = r0.dim_index + 1;
    if (n < 1 || n > adcmeta::kMaxDims) return internal(cb, __LINE__);
    // When the memory's extent is known, there must be a row for each dimension. With -1 the count
    // is taken on trust and rows_available becomes n.
    if (rows_available >= 0 && n > rows_available) return internal(cb, __LINE__);
    s.from_rows = true;
    s.n = n;
    s.raw = p;
    s.raw_size = n * kRowSize;
    s.rows_available = rows_available >= 0 ? rows_available : n;
    s.vector = r0.kind == 'V';
    s.column = r0.order == 'C';
    // The prefix length is stored as an ASCII digit: '4' gives 4. A character below '0' gives a
    // negative value and is rejected.
    const int32_t p_len = static_cast<unsigned char>(r0.prefix_digit) - '0';
    if (p_len < 0 || p_len > ADF_META_PREFIX_MASK) return internal(cb, __LINE__);
    s.prefix = p_len;
    if (r0.row_length < 0) return internal(cb, __LINE__);
    s.element_length = r0.row_length;
    s.element_type = r0.row_type;
    s.element_prec = r0.element_prec;
    s.element_collation = r0.element_collation;
    int64_t count = 1;
    for (int32_t k = 0; k < n; ++k) {
        // Column order maps dimension k to row k. Row order maps it to row n-1-k, so with n = 3
        // the innermost dimension 0 comes from the last row.
        const int32_t ri = s.column ? k : n - 1 - k;
        DimensionRow r;
        std::memcpy(&r, p + static_cast<size_t>(ri) * kRowSize, sizeof r);
        int64_t extent;
        // The extent is upper - lower + 1 with every step overflow-checked. Upper = lower - 1
        // gives an empty dimension (extent 0). Anything lower is rejected.
        if (__builtin_sub_overflow(r.upper_bound, r.lower_bound, &extent) ||
            __builtin_add_overflow(extent, 1, &extent) || extent < 0)
            return internal(cb, __LINE__);
        s.lower[k] = r.lower_bound;
        s.extent[k] = extent;
        // count is the running product of the extents. An overflow of the 64-bit product fails
        // rather than wrapping.
        if (__builtin_mul_overflow(count, extent, &count)) return internal(cb, __LINE__);
    }
    int64_t bytes;
    // The data size must fit an i32. For example, 1000 elements of 8 bytes gives 8000.
    if (__builtin_mul_overflow(count, static_cast<int64_t>(s.element_length), &bytes) ||
        bytes > INT32_MAX)
        return internal(cb, __LINE__);
    s.count = count;
    s.data_size = static_cast<int32_t>(bytes);
    return STATUS_OK;
}

// Reads a MetaDescriptor at p; available is the bytes known to be there,
// or -1 when not known.
int32_t take_descriptor(AdfControlBlock *cb, const unsigned char *p, int32_t available,
                        adcmeta::Shape &s)
{
    if (p == nullptr) return internal(cb, __LINE__);
    // A buffer of known size must hold at least the header before the header is read.
    if (available >= 0 && available < ADF_META_HEADER_SIZE) return internal(cb, __LINE__);
    MetaDescriptor &md = s.md;
    // Only the header is copied first, since the entry count it holds decides how many entry bytes
    // follow.
    std::memcpy(&md, p, ADF_META_HEADER_SIZE);
    const int32_t n = md.dimension_count;
    if (n < 1 || n > adcmeta::kMaxDims) return internal(cb, __LINE__);
    const int32_t need = ADF_META_HEADER_SIZE + n * ADF_META_ENTRY_SIZE;
    // Both the descriptor's own size field and the known buffer size must cover the header plus n
    // entries.
    if (md.size < need || (available >= 0 && available < need)) return internal(cb, __LINE__);
    std::memcpy(md.entries, p + ADF_META_HEADER_SIZE, static_cast<size_t>(n) * ADF_META_ENTRY_SIZE);
    s.from_rows = false;
    s.n = n;
    s.raw = p;
    // raw_size is the bytes the header and n entries take, which later copies of the descriptor
    // move.
    s.raw_size = need;
    s.vector = (md.flags & ADF_META_VECTOR) != 0;
    s.column = (md.flags & ADF_META_COLUMN_ORDER) != 0;
    s.prefix = md.flags & ADF_META_PREFIX_MASK;
    if (md.element_length < 0) return internal(cb, __LINE__);
    s.element_length = md.element_length;
    s.element_type = md.element_type;
    s.element_prec = md.element_prec;
    s.element_collation = md.element_collation;
    // data_size is kept as stored, not recomputed. The check below only asks that count x
    // element_length fit an i32.
    s.data_size = md.data_size;
    int64_t count = 1;
    for (int32_t k = 0; k < n; ++k) {
        // Same dimension order as take_rows: entries are reversed unless the column-order flag is
        // set.
        const MetaDescriptorEntry &e = md.entries[s.column ? k : n - 1 - k];
        // Entries store the extent directly; only a negative one is refused.
        if (e.extent < 0) return internal(cb, __LINE__);
        s.lower[k] = e.lower_bound;
        s.extent[k] = e.extent;
        if (__builtin_mul_overflow(count, e.extent, &count)) return internal(cb, __LINE__);
    }
    int64_t bytes;
    if (__builtin_mul_overflow(count, static_cast<int64_t>(s.element_length), &bytes) ||
        bytes > INT32_MAX)
        return internal(cb, __LINE__);
    s.count = count;
    return STATUS_OK;
}

unsigned char *inline_area(DataValue *v)
{
    // The inline descriptor lives inside the DataValue itself, at a fixed offset from its start.
    return reinterpret_cast<unsigned char *>(v) + ADF_DV_INLINE_OFFSET;
}

}  // namespace

namespace adcmeta {

int32_t fail(AdfControlBlock *cb, int32_t code, const char *unit, int32_t line)
{
    // bp_meta is an empty function, so every meta error path passes through one known call before
    // the error is recorded.
    bp_meta();
    return aduErrorFcn(cb, code, unit, line, 0);
}

int32_t fail_type(AdfControlBlock *cb, int32_t id, const char *unit, int32_t line)
{
    bp_meta();
    const int16_t id16 = static_cast<int16_t>(id);
    // The type id is passed as a 2-byte parameter of the error.
    return aduErrorFcn(cb, E_ADF2076_META_TYPE, unit, line, 2, 2, &id16);
}

int32_t fail_shape(AdfControlBlock *cb, bool vector, const char *unit, int32_t line)
{
    bp_meta();
    // The shape error names the kind of value as text.
    return aduErrorFcn(cb, E_ADF2077_META_SHAPE, unit, line, 2, 0, vector ? "VECTOR" : "ARRAY");
}

int32_t find(AdfControlBlock *cb, DataValue *value, DataValue *descriptor, Shape &s, int accept)
{
    // Resolution order: a descriptor operand of row-multiple length wins, then one read as a
    // MetaDescriptor, then whatever the value's own metaloc says.
    if (value == nullptr) return internal(cb, __LINE__);
    const int16_t loc = value->db_metaloc;
    const int32_t type = value->db_datatype;
    // Row-form descriptors are allowed for arrays, and for usertypes only when accept is 1.
    const bool rows_ok = is_array(type) || (accept == 1 && adf_base_type(type) == ADF_DT_USERTYPE);
    if (descriptor != nullptr) {
        // The length counts only descriptor bytes, so a nullable operand drops its trailing null
        // byte.
        int32_t len = descriptor->db_length - (descriptor->db_datatype < 0 ? 1 : 0);
        const auto *p = static_cast<const unsigned char *>(descriptor->db_data);
        // For example, a length of 2 x kRowSize is read as two rows, with exactly 2 rows
        // available.
        if (len > 0 && len % kRowSize == 0) {
            if (!rows_ok) return fail_type(cb, type, kUnit, __LINE__);
            return take_rows(cb, p, len / kRowSize, s);
        }
        // When the value says it carries dimension rows itself, a descriptor operand that is not
        // row-sized is ignored and the switch below reads the value's own rows.
        if (loc != ADF_META_DIMS_AT_DATA && loc != ADF_META_DIMS_INLINE) {
            // Besides arrays, accept 2 lets a byte value (base type 23) be read through a
            // MetaDescriptor operand.
            if (!is_array(type) && !(accept == 2 && adf_base_type(type) == 23))
                return fail_type(cb, type, kUnit, __LINE__);
            // A negative length becomes 0, which take_descriptor refuses as shorter than the
            // header.
            if (len < 0) len = 0;
            return take_descriptor(cb, p, len, s);
        }
    }
    switch (loc) {
        case ADF_META_DIMS_AT_DATA:
        case ADF_META_DIMS_INLINE:
            if (!rows_ok) return fail_type(cb, type, kUnit, __LINE__);
            // Rows in or after the value come with no known extent, so the dimension count in row
            // 0 is trusted.
            return take_rows(cb,
                             loc == ADF_META_DIMS_INLINE
                                 ? inline_area(value)
                                 : static_cast<const unsigned char *>(value->db_data),
                             -1, s);
        case ADF_META_DESC_AT_DATA:
            // A MetaDescriptor at db_data has no known size. One inline is bounded by
            // ADF_META_DESC_MAX.
            return take_descriptor(cb, static_cast<const unsigned char *>(value->db_data), -1, s);
        case ADF_META_DESC_INLINE:
            return take_descriptor(cb, inline_area(value), ADF_META_DESC_MAX, s);
        // Any other metaloc, including one meaning no descriptor, is an internal error.
        default: return internal(cb, __LINE__);
    }
}

int32_t find_descriptor(AdfControlBlock *cb, DataValue *descriptor, Shape &s)
{
    if (descriptor == nullptr) return internal(cb, __LINE__);
    // Unlike find, this never tries row form. A zero or negative length is passed as 0 and fails
    // in take_descriptor.
    const int32_t len = descriptor->db_length - (descriptor->db_datatype < 0 ? 1 : 0);
    return take_descriptor(cb, static_cast<const unsigned char *>(descriptor->db_data),
                           std::max(len, 0), s);
}

DimensionRow row(const Shape &s, int32_t r)
{
    DimensionRow out;
    // The row is copied out of raw byte by byte. It means anything only for a shape read from
    // rows.
    std::memcpy(&out, s.raw + static_cast<size_t>(r) * kRowSize, sizeof out);
    return out;
}

int32_t check_fits(AdfControlBlock *cb, const Shape &s, const DataValue *value, const char *unit,
                   int32_t line)
{
    // Room is the value length less the prefix and any null byte. For example, 100 bytes, prefix
    // 8, nullable gives 91, so ten 9-byte elements (90) fit.
    const int64_t room =
        static_cast<int64_t>(value->db_length) - s.prefix - (value->db_datatype < 0 ? 1 : 0);
    // This product cannot overflow, since find already checked it fits an i32.
    const int64_t need = s.count * s.element_length;
    // A null data pointer is accepted only when the elements need no bytes.
    if ((value->db_data == nullptr && need > 0) || room < 0 || need > room)
        return fail(cb, E_ADF9999_INTERNAL, unit, line);
    return STATUS_OK;
}

}  // namespace adcmeta

using adcmeta::Shape;

extern "C" {

void bp_meta(void) {}

int32_t adc_meta_ndim_inf(AdfControlBlock *cb, DataValue *value, DataValue *descriptor,
                          int32_t *dimensions, int32_t *is_vector, int32_t *is_column)
{
    Shape s;
    const int32_t st = adcmeta::find(cb, value, descriptor, s);
    if (st != STATUS_OK) return st;
    // Each output pointer is optional; a null one is skipped.
    if (dimensions != nullptr) *dimensions = s.n;
    if (is_vector != nullptr) *is_vector = s.vector ? 1 : 0;
    if (is_column != nullptr) *is_column = s.column ? 1 : 0;
    return STATUS_OK;
}

int32_t adc_meta_dim_extent(AdfControlBlock *cb, DataValue *value, DataValue *descriptor,
                            int32_t dimension, int64_t *lower_bound, int64_t *extent)
{
    Shape s;
    const int32_t st = adcmeta::find(cb, value, descriptor, s);
    if (st != STATUS_OK) return st;
    // Dimension 0 is the innermost one in the Shape's order. An index outside 0 .. n-1 reports a
    // dimension error.
    if (dimension < 0 || dimension >= s.n)
        return adcmeta::fail(cb, E_ADF2075_META_DIM, kUnit, __LINE__);
    if (lower_bound != nullptr) *lower_bound = s.lower[dimension];
    if (extent != nullptr) *extent = s.extent[dimension];
    return STATUS_OK;
}

int32_t adc_meta_element_type(AdfControlBlock *cb, DataValue *value, DataValue *descriptor,
                              int32_t member, DataValue *element)
{
    Shape s;
    // accept 1 lets a usertype's rows describe its members.
    const int32_t st = adcmeta::find(cb, value, descriptor, s, 1);
    if (st != STATUS_OK) return st;
    // The element starts as a copy of the value, with the descriptor location cleared.
    DataValue e = *value;
    e.db_metaloc = ADF_META_NONE;
    const int16_t loc = value->db_metaloc;
    // For the odd metaloc values -11 through -3, the element gets no data pointer.
    const bool odd = loc >= -11 && loc <= -3 && (loc & 1) != 0;
    if (odd) e.db_data = nullptr;
    // From rows, only the length and type come from the row. Precision and collation stay as
    // copied from the value.
    if (s.from_rows) {
        DimensionRow r;
        if (is_array(value->db_datatype)) {
            r = adcmeta::row(s, 0);
        } else if (adf_base_type(value->db_datatype) == ADF_DT_USERTYPE) {
            // A usertype member must have a row among those known to be there.
            if (member < 0 || member >= s.rows_available) return internal(cb, __LINE__);
            r = adcmeta::row(s, member);
        } else {
            return adcmeta::fail_type(cb, value->db_datatype, kUnit, __LINE__);
        }
        e.db_length = r.row_length;
        e.db_datatype = r.row_type;
    } else {
        e.db_length = s.element_length;
        e.db_datatype = s.element_type;
        e.db_prec = s.element_prec;
    }
    // The data pointer moves past the prefix, so it points at the first element byte.
    if (e.db_data != nullptr) e.db_data = static_cast<unsigned char *>(e.db_data) + s.prefix;
    *element = e;
    return STATUS_OK;
}

int32_t adc_metapfx(AdfControlBlock *cb, DataValue *value, DataValue *descriptor, int32_t *prefix)
{
    Shape s;
    // With a descriptor operand, accept 2 also lets a byte value be read through it.
    const int32_t st = adcmeta::find(cb, value, descriptor, s, descriptor != nullptr ? 2 : 0);
    if (st != STATUS_OK) return st;
    *prefix = s.prefix;
    return STATUS_OK;
}

int32_t adc_metafix(AdfControlBlock *cb, DataValue *value, DataValue *descriptor)
{
    Shape s;
    const int32_t st = adcmeta::find(cb, value, descriptor, s);
    if (st != STATUS_OK) return st;
    const int32_t p = s.prefix;
    // A prefix shorter than 4 bytes holds no count and is left alone.
    if (p < 4) return STATUS_OK;
    // The element byte count is the value length less the prefix and any null byte. For example,
    // 108 bytes with prefix 8 gives 100.
    const int32_t rest = value->db_length - p - (value->db_datatype < 0 ? 1 : 0);
    if (value->db_data == nullptr || rest < 0) return internal(cb, __LINE__);
    auto *d = static_cast<unsigned char *>(value->db_data);
    // The count is written in host byte order into the first 4 prefix bytes. A prefix of 8 or more
    // also gets its next 4 bytes zeroed.
    std::memcpy(d, &rest, 4);
    if (p >= 8) {
        const int32_t zero = 0;
        std::memcpy(d + 4, &zero, 4);
    }
    return STATUS_OK;
}

int32_t adc_meta_match(AdfControlBlock *cb, DataValue *value1, DataValue *descriptor1,
                       DataValue *value2, DataValue *descriptor2)
{
    const int32_t t1 = value1->db_datatype, t2 = value2->db_datatype;
    // The two types must match up to nullability, so an array and a nullable array may be
    // compared.
    if (t1 != t2 && t1 != -t2) return internal(cb, __LINE__);
    if (!is_array(t1)) return adcmeta::fail_type(cb, t1, kUnit, __LINE__);
    // A descriptor operand that is given must point at data before either shape is read.
    if ((descriptor1 != nullptr && descriptor1->db_data == nullptr) ||
        (descriptor2 != nullptr && descriptor2->db_data == nullptr))
        return internal(cb, __LINE__);
    Shape a, b;
    int32_t st = adcmeta::find(cb, value1, descriptor1, a);
    if (st != STATUS_OK) return st;
    st = adcmeta::find(cb, value2, descriptor2, b);
    if (st != STATUS_OK) return st;
    // The shape error says VECTOR if either side is a vector.
    const bool vec = a.vector || b.vector;
    auto fast_place = [](const DataValue *v, const DataValue *d) {
        return d != nullptr || v->db_metaloc == ADF_META_DESC_AT_DATA;
    };
    // Fast path: both are MetaDescriptors of the same size, each reached through an operand or a
    // descriptor at db_data. The stored entries are then compared as raw bytes, along with data
    // size, element type and precision.
    if (!a.from_rows && !b.from_rows && a.md.size == b.md.size && fast_place(value1, descriptor1) &&
        fast_place(value2, descriptor2)) {
        if (a.n != b.n) return adcmeta::fail(cb, E_ADF2075_META_DIM, kUnit, __LINE__);
        if (a.md.data_size == b.md.data_size &&
            std::memcmp(a.md.entries, b.md.entries,
                        static_cast<size_t>(a.n) * ADF_META_ENTRY_SIZE) == 0 &&
            a.element_type == b.element_type && a.element_prec == b.element_prec)
            return STATUS_OK;
        return adcmeta::fail_shape(cb, vec, kUnit, __LINE__);
    }
    // Otherwise the lower bound and extent of each dimension are compared one by one.
    if (a.n != b.n) return adcmeta::fail(cb, E_ADF2075_META_DIM, kUnit, __LINE__);
    for (int32_t k = 0; k < a.n; ++k)
        if (a.lower[k] != b.lower[k] || a.extent[k] != b.extent[k])
            return adcmeta::fail_shape(cb, vec, kUnit, __LINE__);
    // Same shape and same element layout succeed. Same shape with a different element length,
    // type, precision or prefix gives STATUS_INFO rather than an error.
    if (a.element_length == b.element_length && a.element_type == b.element_type &&
        a.element_prec == b.element_prec && a.prefix == b.prefix)
        return STATUS_OK;
    return STATUS_INFO;
}

namespace {

int32_t name_length(const DimensionRow &r)
{
    // Trailing blanks are trimmed, so an all-blank name has length 0.
    int32_t len = static_cast<int32_t>(sizeof r.name);
    while (len > 0 && r.name[len - 1] == ' ') --len;
    return len;
}

}  // namespace

int32_t adc_metafromdomsize(AdfControlBlock *cb, const DimensionRow *rows, int32_t meta_type,
                            int32_t *size, int64_t *element_count)
{
    // There are dim_index + 1 rows, and the caller must provide all of them.
    const int32_t m = rows[0].dim_index;
    // At most kMaxDims rows are accepted.
    if (m < 0 || m >= adcmeta::kMaxDims) return internal(cb, __LINE__);
    switch (meta_type) {
        // Usertype and enum sizes depend only on the row count.
        case ADF_DT_USERTYPE: *size = 16 * m + 8; return STATUS_OK;
        case ADF_DT_ENUM: *size = 8 * m + 8; return STATUS_OK;
        case ADF_DT_ARRAY: break;
        default: return adcmeta::fail_type(cb, meta_type, kUnit, __LINE__);
    }
    // An array takes 40 bytes plus 16 per extra dimension. Unless it is a vector, each row's
    // trimmed name and one more byte are added. For example, two dimensions named ROWS and COLS
    // give 56 + 5 + 5 = 66.
    int32_t total = 16 * m + 40;
    int64_t count = 1;
    for (int32_t r = 0; r <= m; ++r) {
        int64_t extent;
        // Extents go through the same overflow checks as in take_rows, and count gets their
        // product.
        if (__builtin_sub_overflow(rows[r].upper_bound, rows[r].lower_bound, &extent) ||
            __builtin_add_overflow(extent, 1, &extent) || extent < 0 ||
            __builtin_mul_overflow(count, extent, &count))
            return internal(cb, __LINE__);
        if (rows[0].kind != 'V') total += name_length(rows[r]) + 1;
    }
    *size = total;
    if (element_count != nullptr) *element_count = count;
    return STATUS_OK;
}

int32_t adc_metafromdom(AdfControlBlock *cb, const DimensionRow *rows, int32_t meta_type,
                        const int16_t *, const int16_t *, MetaDescriptor *descriptor)
{
    // Only arrays are built. The two i16 parameters are not read.
    if (meta_type != ADF_DT_ARRAY) return adcmeta::fail_type(cb, meta_type, kUnit, __LINE__);
    int32_t size = 0;
    int64_t count = 0;
    int32_t st = adc_metafromdomsize(cb, rows, meta_type, &size, &count);
    if (st != STATUS_OK) return st;
    const DimensionRow &r0 = rows[0];
    const int32_t m = r0.dim_index;
    const int32_t p = static_cast<unsigned char>(r0.prefix_digit) - '0';
    if (p < 0 || p > ADF_META_PREFIX_MASK || r0.row_length < 0) return internal(cb, __LINE__);
    int64_t bytes;
    // The data size must fit an i32, as when a descriptor is read.
    if (__builtin_mul_overflow(count, static_cast<int64_t>(r0.row_length), &bytes) ||
        bytes > INT32_MAX)
        return internal(cb, __LINE__);
    MetaDescriptor &md = *descriptor;
    for (int32_t i = 0; i <= m; ++i) {
        // Entries are filled from the rows in order for 'C', and from the last row backwards
        // otherwise.
        const DimensionRow &r = rows[r0.order == 'C' ? i : m - i];
        md.entries[i].lower_bound = r.lower_bound;
        md.entries[i].extent = r.upper_bound - r.lower_bound + 1;
    }
    md.flags = (p & ADF_META_PREFIX_MASK) | (r0.kind == 'V' ? ADF_META_VECTOR : 0) |
               (r0.order == 'C' ? ADF_META_COLUMN_ORDER : 0);
    // size is the value from adc_metafromdomsize, names included, not the bytes of header and
    // entries written here.
    md.size = size;
    md.data_size = static_cast<int32_t>(bytes);
    md.element_length = r0.row_length;
    md.element_type = r0.row_type;
    md.element_prec = r0.element_prec;
    md.element_collation = r0.element_collation;
    // The entry count is dim_index + 1, read back later as dimension_count.
    md.dimension_count = static_cast<int16_t>(m + 1);
    return STATUS_OK;
}

int32_t adc_metatodomsize(AdfControlBlock *cb, int32_t meta_type, const void *descriptor,
                          int32_t *size)
{
    switch (meta_type) {
        case ADF_DT_ARRAY: {
            int16_t n;
            // An array descriptor keeps its i16 dimension count at byte 22. One row is needed per
            // dimension.
            std::memcpy(&n, static_cast<const unsigned char *>(descriptor) + 22, 2);
            *size = n * kRowSize;
            return STATUS_OK;
        }
        case ADF_DT_USERTYPE:
        case ADF_DT_ENUM: {
            uint16_t n;
            // Usertype and enum keep an unsigned 2-byte count at byte 4.
            std::memcpy(&n, static_cast<const unsigned char *>(descriptor) + 4, 2);
            *size = n * kRowSize;
            return STATUS_OK;
        }
        // A domain needs a single row.
        case ADF_DT_DOMAIN: *size = kRowSize; return STATUS_OK;
        // An unknown type reports size 0 with the type error.
        default: *size = 0; return adcmeta::fail_type(cb, meta_type, kUnit, __LINE__);
    }
}

int32_t adc_metatodom(AdfControlBlock *cb, const MetaDescriptor *descriptor, int32_t meta_type,
                      DimensionRow *rows)
{
    if (meta_type != ADF_DT_ARRAY) return adcmeta::fail_type(cb, meta_type, kUnit, __LINE__);
    const MetaDescriptor &md = *descriptor;
    const int32_t n = md.dimension_count;
    if (n < 1 || n > adcmeta::kMaxDims) return internal(cb, __LINE__);
    const bool column = (md.flags & ADF_META_COLUMN_ORDER) != 0;
    for (int32_t r = 0; r < n; ++r) {
        DimensionRow &row = rows[r];
        // Row order matches adc_metafromdom: entries in order for column order, reversed
        // otherwise.
        const MetaDescriptorEntry &e = md.entries[column ? r : n - 1 - r];
        if (e.extent < 0) return internal(cb, __LINE__);
        // The first 44 bytes are cleared. The remainder of each row is blank-filled further down.
        std::memset(&row, 0, 44);
        row.lower_bound = e.lower_bound;
        row.upper_bound = e.lower_bound + e.extent - 1;
        // dim_index counts down, so row 0 holds n-1 and take_rows recovers n from it.
        row.dim_index = static_cast<int16_t>(n - 1 - r);
        if (r == 0) {
            row.row_type = md.element_type;
            row.row_length = md.element_length;
            row.element_prec = md.element_prec;
            row.element_collation = md.element_collation;
            // Kind is 'V' for a vector, 'A' for one dimension and 'M' for more than one.
            row.kind = (md.flags & ADF_META_VECTOR) ? 'V' : (n == 1 ? 'A' : 'M');
            // The prefix goes back to its ASCII digit; prefix 4 gives '4'.
            row.prefix_digit = static_cast<char>('0' + (md.flags & ADF_META_PREFIX_MASK));
            row.order = column ? 'C' : 'R';
            // Row 0 is blank from byte 47 to its end.
            std::memset(reinterpret_cast<char *>(&row) + 47, ' ', sizeof row - 47);
        } else {
            // Each later row's length is entries[r-1]'s extent times the previous row's length.
            // Element length 8 with extent 10 gives 80.
            const MetaDescriptorEntry &ent = md.entries[r - 1];
            int64_t len;
            if (__builtin_mul_overflow(ent.extent, static_cast<int64_t>(rows[r - 1].row_length),
                                       &len) ||
                len > INT32_MAX || len < 0)
                return internal(cb, __LINE__);
            row.row_type = static_cast<int16_t>(meta_type);
            row.row_length = static_cast<int32_t>(len);
            // Later rows are blank from byte 44 on.
            std::memset(reinterpret_cast<char *>(&row) + 44, ' ', sizeof row - 44);
        }
    }
    return STATUS_OK;
}

// ---- Services of the meta types ----------------------------------------

int32_t adc_lenchk_meta(AdfControlBlock *cb, int32_t is_user_length, DataValue *in, DataValue *out)
{
    const int16_t loc = in->db_metaloc;
    // A metaloc outside DESC_INLINE .. DIMS_AT_DATA means no descriptor, so there is nothing to
    // check.
    if (loc > ADF_META_DIMS_AT_DATA || loc < ADF_META_DESC_INLINE) return STATUS_OK;
    if (!is_array(in->db_datatype)) return adcmeta::fail_type(cb, in->db_datatype, kUnit, __LINE__);
    Shape s;
    int32_t st = adcmeta::find(cb, in, nullptr, s);
    if (st != STATUS_OK) return st;
    DataValue elem{};
    // Rows may hold a nullable element type, so the base type is used. A MetaDescriptor's type is
    // used as stored.
    elem.db_datatype = s.from_rows ? adf_base_type(s.element_type) : s.element_type;
    elem.db_length = s.element_length;
    elem.db_prec = s.element_prec;
    elem.db_collation = s.element_collation;
    DataValue result{};
    // The element length is checked through the general dispatcher, so each element type keeps its
    // own rules.
    st = adc_lenchk(cb, is_user_length, &elem, &result);
    if (st != STATUS_OK) return st;
    if (out == nullptr) return STATUS_OK;
    const int16_t out_loc = out->db_metaloc;
    void *out_data = out->db_data;
    out->db_length = result.db_length;
    out->db_datatype = result.db_datatype;
    out->db_prec = result.db_prec;
    out->db_collation = result.db_collation;
    // For a stored length, the output keeps the element's declared length and nothing else
    // changes.
    if (is_user_length == 0) return STATUS_OK;
    // The descriptor goes to the output's descriptor place.
    unsigned char *place = nullptr;
    // Rows stored inline stay inline. A MetaDescriptor goes inline only when the output asks for
    // that and it fits; otherwise it goes to the output's data.
    if (loc == ADF_META_DIMS_INLINE ||
        (!s.from_rows && out_loc == ADF_META_DESC_INLINE && s.raw_size <= ADF_META_DESC_MAX))
        place = inline_area(out);
    else
        place = static_cast<unsigned char *>(out_data);
    // memmove is used because the output place may overlap the input's descriptor.
    if (place != nullptr && place != s.raw) std::memmove(place, s.raw, s.raw_size);
    // In row form, row 0 records the element's new type, length, precision and collation at their
    // field offsets.
    if (s.from_rows) {
        unsigned char *r0 = place != nullptr ? place : const_cast<unsigned char *>(s.raw);
        std::memcpy(r0 + offsetof(DimensionRow, row_type), &out->db_datatype, 2);
        std::memcpy(r0 + offsetof(DimensionRow, row_length), &out->db_length, 4);
        std::memcpy(r0 + offsetof(DimensionRow, element_prec), &out->db_prec, 2);
        std::memcpy(r0 + offsetof(DimensionRow, element_collation), &out->db_collation, 2);
    }
    const int64_t old_len = s.element_length;
    // The element count comes from the input length: (length - prefix - null byte) / old element
    // length. A zero element length gives 0.
    const int64_t count =
        old_len == 0
            ? 0
            : (static_cast<int64_t>(in->db_length) - s.prefix - (in->db_datatype < 0)) / old_len;
    // Each element changes by (old - new) bytes. For example, 108 bytes, prefix 8 and 10-byte
    // elements give 10 elements; with 4-byte elements the new length is 108 - 10 x 6 = 48.
    const int64_t len = in->db_length - count * (old_len - result.db_length);
    if (len < 0 || len > INT32_MAX) return internal(cb, __LINE__);
    out->db_length = static_cast<int32_t>(len);
    return STATUS_OK;
}

int32_t adc_getempty_meta(AdfControlBlock *cb, DataValue *value)
{
    auto *d = static_cast<unsigned char *>(value->db_data);
    if (d == nullptr || value->db_length < 0) return internal(cb, __LINE__);
    const size_t len = static_cast<size_t>(value->db_length);
    // A nullable value is made NULL by setting the null bit in its last byte only.
    if (value->db_datatype < 0) {
        // The NULL value: the null bit is set, the element bytes stay.
        if (len < 1) return internal(cb, __LINE__);
        d[len - 1] |= ADF_NULL_BIT;
        return STATUS_OK;
    }
    const int16_t loc = value->db_metaloc;
    // Without a descriptor the whole value is zeroed.
    if (loc > ADF_META_DIMS_AT_DATA || loc < ADF_META_DESC_INLINE) {
        std::memset(d, 0, len);
        return STATUS_OK;
    }
    if (value->db_datatype != ADF_DT_ARRAY)
        return adcmeta::fail_type(cb, value->db_datatype, kUnit, __LINE__);
    Shape s;
    int32_t st = adcmeta::find(cb, value, nullptr, s);
    if (st != STATUS_OK) return st;
    st = adcmeta::check_fits(cb, s, value, kUnit, __LINE__);
    if (st != STATUS_OK) return st;
    // Nullable elements keep one null bit each, in bytes starting at the next multiple of 8 after
    // the elements. Prefix 4 and ten 3-byte elements end at 34, so bytes 40 and 41 are set to
    // 0xFF.
    if (s.element_type < 0) {
        const int64_t end = s.prefix + s.count * s.element_length;
        const int64_t start = (end + 7) / 8 * 8;
        const int64_t bytes = (s.count + 7) / 8;
        if (start + bytes > static_cast<int64_t>(len)) return internal(cb, __LINE__);
        std::memset(d + start, 0xFF, static_cast<size_t>(bytes));
        return STATUS_OK;
    }
    switch (s.element_type) {
        case 20:
        // Types 20 and 32 are blank-filled over the whole value, prefix included.
        case 32: std::memset(d, ' ', len); break;
        case 21:
        case 37:
            // For 21 and 37 only the first two bytes of each element are zeroed; the rest are left
            // as they were.
            for (int64_t i = 0; i < s.count; ++i)
                std::memset(d + s.prefix + i * s.element_length, 0,
                            std::min<int64_t>(2, s.element_length));
            break;
        default: std::memset(d, 0, len); break;
    }
    return STATUS_OK;
}

// Each service listed below reports an internal error.
#define ADC_META_UNSUPPORTED(decl)                                                                 \
    decl { return internal(cb, __LINE__); }

ADC_META_UNSUPPORTED(int32_t adc_klen_meta(AdfControlBlock *cb, int32_t, DataValue *, int32_t *))
ADC_META_UNSUPPORTED(int32_t adc_kcvt_meta(AdfControlBlock *cb, int32_t, DataValue *, char *,
                                           int32_t *))
ADC_META_UNSUPPORTED(int32_t adc_helem_meta(AdfControlBlock *cb, DataValue *, DataValue *))
ADC_META_UNSUPPORTED(int32_t adc_hmin_meta(AdfControlBlock *cb, DataValue *, DataValue *))
ADC_META_UNSUPPORTED(int32_t adc_hmax_meta(AdfControlBlock *cb, DataValue *, DataValue *))
ADC_META_UNSUPPORTED(int32_t adc_dhmin_meta(AdfControlBlock *cb, DataValue *, DataValue *))
ADC_META_UNSUPPORTED(int32_t adc_dhmax_meta(AdfControlBlock *cb, DataValue *, DataValue *))
ADC_META_UNSUPPORTED(int32_t adc_isminmax_meta(AdfControlBlock *cb, DataValue *))
ADC_META_UNSUPPORTED(int32_t adc_hg_dtln_meta(AdfControlBlock *cb, DataValue *, DataValue *))
ADC_META_UNSUPPORTED(int32_t adc_minmaxdv_meta(AdfControlBlock *cb, DataValue *, DataValue *))
ADC_META_UNSUPPORTED(int32_t adc_hashprep_meta(AdfControlBlock *cb, DataValue *, DataValue *))
ADC_META_UNSUPPORTED(int32_t adc_dbcvtev_meta(AdfControlBlock *cb, DataValue *, DataValue *))
ADC_META_UNSUPPORTED(int32_t adc_compr_meta(AdfControlBlock *cb, DataValue *, DataValue *))

int32_t adc_valchk_meta(AdfControlBlock *cb, DataValue *value)
{
    // Only array ids, plain or nullable, pass.
    return is_array(value->db_datatype) ? STATUS_OK : internal(cb, __LINE__);
}

int32_t adc_compare_meta(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result)
{
    const int32_t ta = adf_base_type(a->db_datatype), tb = adf_base_type(b->db_datatype);
    // Both base types must lie in the ARRAY .. DOMAIN range.
    if (ta < ADF_DT_ARRAY || ta > ADF_DT_DOMAIN || tb < ADF_DT_ARRAY || tb > ADF_DT_DOMAIN)
        return internal(cb, __LINE__);
    const bool na = adf_is_null(a), nb = adf_is_null(b);
    if (na || nb) {
        *result = na == nb ? 0 : (na ? 1 : -1);
        return STATUS_OK;
    }
    // A nullable operand is stripped of its null byte before the bytewise comparison.
    DataValue sa = a->db_datatype < 0 ? adc::stripped(*a) : *a;
    DataValue sb = b->db_datatype < 0 ? adc::stripped(*b) : *b;
    return adc_byte_compare(cb, &sa, &sb, result);
}

int32_t adc_tmlen_meta(AdfControlBlock *cb, DataValue *value, int32_t *default_width,
                       int32_t *worst_width)
{
    *default_width = 10;
    *worst_width = 20;
    const int32_t id = adf_base_type(value->db_datatype);
    // Usertype, enum and domain return STATUS_ERROR without recording an error. The defaults of 10
    // and 20 set above stay in place.
    if (id >= ADF_DT_USERTYPE && id <= ADF_DT_DOMAIN) return STATUS_ERROR;
    if (id != ADF_DT_ARRAY) return adcmeta::fail(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__);
    // The guard makes the element width follow the fixed array-text widths, and puts the session's
    // widths back on every return.
    adcmeta::FormatGuard guard(cb);
    Shape s;
    int32_t st = adcmeta::find(cb, value, nullptr, s);
    if (st != STATUS_OK) return st;
    DataValue elem{};
    elem.db_datatype = s.element_type;
    elem.db_length = s.element_length;
    elem.db_prec = s.element_prec;
    elem.db_collation = s.element_collation;
    int32_t edef = 0, eworst = 0;
    st = adc_tmlen(cb, &elem, &edef, &eworst);
    if (st != STATUS_OK) return st;
    // p is the product of (extent - 1) over all dimensions. sum starts at 2 and adds every extent
    // but the last dimension's.
    int64_t p = 1, sum = 2;
    for (int32_t k = 0; k < s.n; ++k) {
        if (__builtin_mul_overflow(p, s.extent[k] - 1, &p)) return internal(cb, __LINE__);
        if (k < s.n - 1) sum += s.extent[k];
    }
    int64_t w;
    // Width is count x element worst width + p + 2 x sum. Extents 3 and 4 with width 16 give 192 +
    // 6 + 10 = 208.
    if (__builtin_mul_overflow(s.count, static_cast<int64_t>(eworst), &w) ||
        __builtin_add_overflow(w, p + 2 * sum, &w) || w > INT32_MAX)
        return internal(cb, __LINE__);
    *default_width = *worst_width = static_cast<int32_t>(w);
    return STATUS_OK;
}

int32_t adc_tmcvt_meta(AdfControlBlock *cb, DataValue *value, DataValue *out, int32_t *written)
{
    const int32_t id = adf_base_type(value->db_datatype);
    if (id >= ADF_DT_USERTYPE && id <= ADF_DT_DOMAIN) return STATUS_ERROR;
    if (id != ADF_DT_ARRAY) return adcmeta::fail(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__);
    // The text is written into the output's buffer as type 20, with brackets and commas, and its
    // size is what is reported as written.
    DataValue text = *out;
    text.db_datatype = 20;
    text.db_metaloc = ADF_META_NONE;
    int32_t st = adu_metatoascii(cb, value, nullptr, &text, "[,]");
    if (st != STATUS_OK) return st;
    return adu_size(cb, &text, written);
}

int32_t adc_dbtoev_meta(AdfControlBlock *cb, DataValue *value, DataValue *export_value)
{
    const int32_t id = adf_base_type(value->db_datatype);
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    if (row == nullptr) return internal(cb, __LINE__);
    // Text export is chosen when the type row has status bit 0x8, or bit 0x10 while the client
    // lacks ADF_CLIENT_TAKES_ARRAYS.
    const bool as_text =
        (row->dt_stat & 0x8) != 0 ||
        ((row->dt_stat & 0x10) != 0 && (cb->client_flags & ADF_CLIENT_TAKES_ARRAYS) == 0);
    if (id == ADF_DT_ARRAY && as_text) {
        Shape s;
        int32_t st = adcmeta::find(cb, value, nullptr, s);
        if (st != STATUS_OK) return st;
        MetaDescriptor md{};
        // Rows are turned into a MetaDescriptor, which must fit ADF_META_DESC_MAX first.
        if (s.from_rows) {
            DimensionRow rows[adcmeta::kMaxDims];
            std::memcpy(rows, s.raw, static_cast<size_t>(s.n) * kRowSize);
            int32_t size = 0;
            st = adc_metafromdomsize(cb, rows, ADF_DT_ARRAY, &size, nullptr);
            if (st != STATUS_OK) return st;
            if (size > ADF_META_DESC_MAX) return internal(cb, __LINE__);
            st = adc_metafromdom(cb, rows, ADF_DT_ARRAY, nullptr, nullptr, &md);
            if (st != STATUS_OK) return st;
        } else {
            md = s.md;
        }
        // The descriptor is handed on as a byte-type operand of header plus n entries.
        DataValue desc{};
        desc.db_data = &md;
        desc.db_datatype = 23;
        desc.db_length = ADF_META_HEADER_SIZE + s.n * ADF_META_ENTRY_SIZE;
        DataValue v = *value;
        DataValue *ops[2] = {&v, &desc};
        DataValue ev{};
        // The text type keeps the value's nullability.
        ev.db_datatype = static_cast<int16_t>(value->db_datatype < 0 ? -21 : 21);
        const LengthSpec spec{ADI_PRINTMETA, 0, 0};
        st = adi_0calclen(cb, &spec, 2, ops, 0, &ev);
        // A failed length calculation also records an internal error, but returns the
        // calculation's own status.
        if (st != STATUS_OK) {
            internal(cb, __LINE__);
            return st;
        }
        export_value->db_datatype = ev.db_datatype;
        export_value->db_length = ev.db_length;
        export_value->db_prec = 0;
        export_value->db_collation = value->db_collation;
        export_value->db_metaloc = ADF_META_NONE;
        return STATUS_OK;
    }
    // Otherwise the export is a copy of the value that keeps its own data pointer. The descriptor
    // is moved inline or to that data.
    if (id == ADF_DT_ARRAY) {
        Shape s;
        int16_t loc = value->db_metaloc;
        const bool has = loc <= ADF_META_DIMS_AT_DATA && loc >= ADF_META_DESC_INLINE;
        if (has) {
            const int32_t st = adcmeta::find(cb, value, nullptr, s);
            if (st != STATUS_OK) return st;
        }
        void *place = export_value->db_data;
        *export_value = *value;
        export_value->db_data = place;
        if (!has) return STATUS_OK;
        if (loc == ADF_META_DIMS_INLINE || loc == ADF_META_DESC_INLINE) {
            // A MetaDescriptor larger than the inline area is refused.
            if (!s.from_rows && s.raw_size > ADF_META_DESC_MAX) return internal(cb, __LINE__);
            std::memmove(inline_area(export_value), s.raw, s.raw_size);
        } else if (place != nullptr) {
            std::memmove(place, s.raw, s.raw_size);
        }
        return STATUS_OK;
    }
    if (id == ADF_DT_ENUM) {
        // An enum exports as type 30, nullable as -30, with the same length.
        export_value->db_datatype = static_cast<int16_t>(value->db_datatype < 0 ? -30 : 30);
        export_value->db_length = value->db_length;
        export_value->db_prec = 0;
        export_value->db_metaloc = ADF_META_NONE;
        return STATUS_OK;
    }
    // Any other meta type has no export form.
    return internal(cb, __LINE__);
}

}  // extern "C"
