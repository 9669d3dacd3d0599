// Type names: the bare name of a type, the synonym that best fits a length,
// and the full declared form of a value written through a sink, into a
// caller's buffer or into a varchar result.
//
// Names are read from the registry's 66-byte name fields, never past their
// NUL.  A row's length position may lie past the end of its name (the
// geometry rows "curve" 12, "tin" 12, ...): the length part then follows
// the whole name; a position inside the name is taken as the row gives it.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "adc.h"
#include "adf.h"
#include "adiint.h"
#include "adirtab.h"
#include "adityname.h"
#include "adustr.h"
#include "adicalclen.h"

namespace {

constexpr char kUnit[] = "common/adf/adi/adityname";

constexpr int32_t kBadDtid = 0x22004;
constexpr int32_t kBadResultType = 0x23000;
constexpr int32_t kTruncated = 0x21082;
constexpr int32_t kInternal = 0x29999;

constexpr uint32_t kUnicodeNames = 0x2;  // session_flags: name the Unicode forms
constexpr int16_t kArray = 96;
constexpr int16_t kDecimal = 10;
constexpr int16_t kVarchar = 21;
constexpr int16_t kMetalocMax = 0x7FFF;  // largest location an i16 holds
// An array element that is itself an array is named to this depth at most.
constexpr int32_t kMaxElementDepth = 4;

// Rows of the run-time table that a scan by id may read: row 1 up to the
// terminator, at most ADI_MAX_TYPE_INDEX rows.
int32_t scan_rows(const ServerControlBlock *b)
{
    if (b == nullptr || b->dt_table == nullptr) return 0;
    const int32_t rows = b->dt_table_size / static_cast<int32_t>(sizeof(DatatypeEntry));
    return rows < ADI_TYPE_INDEX_COUNT ? rows : ADI_TYPE_INDEX_COUNT;
}

const DatatypeEntry *first_row(int32_t id)
{
    const ServerControlBlock *b = Adf_globs;
    const int32_t rows = scan_rows(b);
    for (int32_t i = 1; i < rows && b->dt_table[i].dt_id != 0; ++i)
        if (b->dt_table[i].dt_id == id) return &b->dt_table[i];
    return nullptr;
}

size_t name_length(const DatatypeEntry *row) { return strnlen(row->dt_name, ADI_DT_NAME_SIZE); }

// The name less its trailing blanks.
size_t trimmed_length(const DatatypeEntry *row)
{
    size_t n = name_length(row);
    while (n > 0 && row->dt_name[n - 1] == ' ') --n;
    return n;
}

// The sink of both front ends: copies what fits between start and end,
// always counts the full length.  Positions are offsets, so a cursor past
// the end is never formed as a pointer.
struct TextStream {
    char *start;
    int64_t end;     // first offset it may not fill
    int64_t cursor;  // where the next piece goes
};

int32_t stfn(void *state, const char *text, int32_t length)
{
    auto *s = static_cast<TextStream *>(state);
    if (length < 0) length = 0;
    if (s->cursor < s->end) {
        const int64_t room = s->end - s->cursor;
        const int64_t n = length < room ? length : room;
        std::memcpy(s->start + s->cursor, text, static_cast<size_t>(n));
    }
    s->cursor += length;
    return s->cursor > s->end ? STATUS_INFO : STATUS_OK;
}

struct Writer {
    ADI_TYNAME_SINK sink;
    void *state;
    int32_t put(const char *text, size_t length) const
    {
        return sink(state, text, static_cast<int32_t>(length));
    }
    int32_t put(const char *text) const { return put(text, std::strlen(text)); }
    template <typename... A> int32_t putf(const char *format, A... args) const
    {
        char buf[64];
        const int n = std::snprintf(buf, sizeof buf, format, args...);
        return put(buf, n < 0 ? 0 : static_cast<size_t>(n));
    }
};

int32_t tyname_ext(AdfControlBlock *cb, DataValue *value, DataValue *descriptor, const Writer &w,
                   int32_t depth);

// The array and vector forms: "VECTOR(n,<element>)", "<element> ARRAY([l,u])",
// "<element> MDARRAY([l,u],[l,u])".
int32_t array_text(AdfControlBlock *cb, DataValue *value, DataValue *descriptor, const Writer &w,
                   int32_t depth)
{
    // A descriptor kept by the long-value store is only named by its
    // location; negative codes are in-memory forms, never such a location.
    if (descriptor == nullptr && value->db_metaloc >= 1 && value->db_metaloc <= kMetalocMax)
        return w.putf(" ARRAY(lvdesc %d)", static_cast<int>(value->db_metaloc));
    if (depth >= kMaxElementDepth) return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 0);

    DataValue element{};
    int32_t st = adc_meta_element_type(cb, value, descriptor, 0, &element);
    if (st != STATUS_OK) return st;
    int32_t dims = 0;
    int32_t vector = 0;
    st = adc_meta_ndim_inf(cb, value, descriptor, &dims, &vector, nullptr);
    if (st != STATUS_OK) return st;
    int64_t lower = 0;
    int64_t extent = 0;
    st = adc_meta_dim_extent(cb, value, descriptor, 0, &lower, &extent);
    if (st != STATUS_OK) return st;

    if (vector && (st = w.putf("VECTOR(%" PRId64 ",", extent)) != STATUS_OK) return st;
    st = tyname_ext(cb, &element, nullptr, w, depth + 1);
    if (st != STATUS_OK && st != STATUS_INFO) return st;
    if (!vector) {
        if ((st = w.put(" ")) != STATUS_OK) return st;
        if ((dims > 1 || lower != 1) && (st = w.put("MD")) != STATUS_OK) return st;
        if ((st = w.put("ARRAY(")) != STATUS_OK) return st;
        for (int32_t k = 0; k < dims; ++k) {
            if (k > 0) {
                st = adc_meta_dim_extent(cb, value, descriptor, k, &lower, &extent);
                if (st != STATUS_OK) return st;
            }
            st = w.putf(k == 0 ? "[%" PRId64 ",%" PRId64 "]" : ",[%" PRId64 ",%" PRId64 "]", lower,
                        lower + extent - 1);
            if (st != STATUS_OK) return st;
        }
    }
    return w.put(")");
}

int32_t tyname_ext(AdfControlBlock *cb, DataValue *value, DataValue *descriptor, const Writer &w,
                   int32_t depth)
{
    int32_t st;
    if (value->db_datatype == 0) return w.put("unresolved");

    DataValue plain = *value;
    if (plain.db_datatype < 0) {
        if ((st = w.put("nullable ")) != STATUS_OK) return st;
        plain.db_datatype = adf_base_type(plain.db_datatype);
        plain.db_length -= 1;
    }
    const int32_t id = plain.db_datatype;
    const DatatypeEntry *row = ad0_dtentry(id);
    if (row != nullptr && row->dt_def_len != 0) row = adi_dt_bestname(id, plain.db_length);

    if (id == kArray) return array_text(cb, value, descriptor, w, depth);
    if (row == nullptr || adi_type_index(id) == 0) return w.put("Unknown");

    const size_t len = name_length(row);
    if (row->dt_embed_len) {
        if ((st = w.put(row->dt_name, len)) != STATUS_OK) return st;
        return w.putf("%d", static_cast<int>(plain.db_length));
    }
    if (row->dt_paren_pos < 0) return w.put(row->dt_name, len);

    const size_t at =
        static_cast<size_t>(row->dt_paren_pos) < len ? static_cast<size_t>(row->dt_paren_pos) : len;
    if ((st = w.put(row->dt_name, at)) != STATUS_OK) return st;
    if (adi_prec_is_second_digits(id)) {
        const int32_t digits = plain.db_prec;
        if (digits != row->dt_def_scale && digits != row->dt_def_len &&
            (st = w.putf("(%d)", static_cast<int>(digits))) != STATUS_OK)
            return st;
    } else if (id == kDecimal) {
        const int32_t prec = static_cast<uint16_t>(plain.db_prec);
        if ((st = w.putf("(%d,%d)", prec / 256, prec % 256)) != STATUS_OK) return st;
    } else {
        DataValue user{};
        st = adc_lenchk(cb, 0, &plain, &user);
        if (st != STATUS_OK) return st;
        if (user.db_length != row->dt_def_len &&
            (st = w.putf("(%d)", static_cast<int>(user.db_length))) != STATUS_OK)
            return st;
    }
    if (at < len) return w.put(row->dt_name + at, len - at);
    return STATUS_OK;
}

}  // namespace

extern "C" int32_t adi_tyname(AdfControlBlock *cb, int32_t datatype, char *name)
{
    if (name == nullptr) return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 0);
    int32_t id = datatype < 0 ? -datatype : datatype;
    const DatatypeEntry *row = first_row(id);
    if (row != nullptr && cb != nullptr && (cb->session_flags & kUnicodeNames) &&
        row->dt_alt_id != id) {
        id = row->dt_alt_id;
        row = first_row(id);
    }
    if (row == nullptr) {
        name[0] = '\0';
        return aduErrorFcn(cb, kBadDtid, kUnit, __LINE__, 0);
    }
    // A name that fills its whole field is cut to leave room for the NUL.
    const size_t n = strnlen(row->dt_name, ADI_TYNAME_BUFFER - 1);
    std::memcpy(name, row->dt_name, n);
    name[n] = '\0';
    return (row->dt_stat & DT_STAT_META) ? STATUS_INFO : STATUS_OK;
}

extern "C" const DatatypeEntry *adi_dt_bestname(int32_t datatype, int32_t length)
{
    int32_t id = datatype;
    if (id < 0) {
        id = -id;
        length -= 1;
    }
    const ServerControlBlock *b = Adf_globs;
    const int32_t rows = scan_rows(b);
    const DatatypeEntry *best = nullptr;
    for (int32_t i = 1; i < rows && b->dt_table[i].dt_id != 0; ++i) {
        const DatatypeEntry *row = &b->dt_table[i];
        if (row->dt_id != id) continue;
        if (best == nullptr) {
            best = row;
            continue;
        }
        if (row->dt_def_len != length) continue;
        if (std::memchr(row->dt_name, ' ', ADI_DT_NAME_SIZE) != nullptr) continue;
        if (id == 31 && std::strncmp(row->dt_name, "real", ADI_DT_NAME_SIZE) == 0) continue;
        const size_t rn = trimmed_length(row);
        if (row->dt_embed_len < best->dt_embed_len ||
            (row->dt_embed_len == best->dt_embed_len &&
             (best->dt_def_len != length || (rn > 2 && rn < trimmed_length(best)))))
            best = row;
    }
    return best;
}

extern "C" int32_t adi_tyname_ext(AdfControlBlock *cb, DataValue *value, DataValue *descriptor,
                                  ADI_TYNAME_SINK sink, void *state)
{
    if (value == nullptr || sink == nullptr) return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 0);
    return tyname_ext(cb, value, descriptor, Writer{sink, state}, 0);
}

extern "C" int32_t adi_tyname_full(AdfControlBlock *cb, DataValue *value, DataValue *descriptor,
                                   char *buffer, int32_t size)
{
    if (buffer == nullptr || size < 1) return STATUS_INFO;  // not even the NUL fits
    TextStream s{buffer, size - 1, 0};
    const int32_t st = adi_tyname_ext(cb, value, descriptor, stfn, &s);
    if (s.cursor > s.end) {
        buffer[size - 1] = '\0';
        return STATUS_INFO;
    }
    buffer[s.cursor] = '\0';
    return st;
}

extern "C" int32_t adi_tyname2(AdfControlBlock *cb, DataValue *value, DataValue *descriptor,
                               DataValue *result)
{
    if (result == nullptr || result->db_datatype != kVarchar)
        return aduErrorFcn(cb, kBadResultType, kUnit, __LINE__, 0);
    if (result->db_data == nullptr || result->db_length < 2)
        return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 0);
    char *data = static_cast<char *>(result->db_data);
    const int32_t room = result->db_length - 2;
    TextStream s{data + 2, room, 0};
    const int32_t st = adi_tyname_ext(cb, value, descriptor, stfn, &s);
    if (st != STATUS_OK && st != STATUS_INFO) return st;
    if (s.cursor <= s.end) {
        const uint16_t count = static_cast<uint16_t>(s.cursor);
        std::memcpy(data, &count, 2);
        return STATUS_OK;
    }
    const uint16_t count = static_cast<uint16_t>(room);
    std::memcpy(data, &count, 2);
    switch (cb == nullptr ? ADF_TRUNC_IGNORE : cb->string_truncation) {
        case ADF_TRUNC_ERROR:
            // A parameter of size 0 would be read as a NUL-terminated text.
            if (room == 0) return aduErrorFcn(cb, kTruncated, kUnit, __LINE__, 2, 0, "");
            return aduErrorFcn(cb, kTruncated, kUnit, __LINE__, 2, room, data + 2);
        case ADF_TRUNC_WARN:
            ++cb->char_trunc_count;
            ++cb->warning_count;
            return STATUS_OK;
        default: return STATUS_OK;
    }
}
