// Helpers shared by the dispatchers of the common services.  C++ only;
// nothing here is exported.
#ifndef ADCINT_H_INCLUDED
#define ADCINT_H_INCLUDED

#include <cstdint>
#include <cstring>

#include "adc.h"
#include "adf.h"
#include "adustr.h"
#include "cm.h"

// Formatting routines of other families that display and literals call.
// Until each family lands, a weak stand-in (adcseams) records 0x29998
// with the routine's name.
extern "C" {
int32_t adu_6datetostr(AdfControlBlock *cb, DataValue *date, DataValue *text);
int32_t adu_bit2str(AdfControlBlock *cb, DataValue *bits, DataValue *text);
int32_t adu_9mnytostr(AdfControlBlock *cb, DataValue *money, DataValue *text);
int32_t adu_uuid_to_char(AdfControlBlock *cb, DataValue *uuid, DataValue *text);
int32_t adu_inet_ntop(AdfControlBlock *cb, DataValue *address, DataValue *text);
}

namespace adc {

// The primary registry row of a datatype id (either sign) in the current
// server block, or null when the id has no type index or no row.  Type
// indexes: 1 to 141 for ids 1 to 141, 142 to 283 for ids 8192 to 8333,
// 284 to 426 for ids 16384 to 16526; no other id has one (the ids between
// the bands would otherwise fold onto the rows of other types).
inline const DatatypeEntry *row_of(int32_t id)
{
    const ServerControlBlock *b = Adf_globs;
    if (b == nullptr) return nullptr;
    const int32_t a = id < 0 ? -id : id;
    int32_t index;
    if (a >= 1 && a <= 141)
        index = a;
    else if (a >= 8192 && a <= 8333)
        index = a - 8050;
    else if (a >= 16384 && a <= 16526)
        index = a - 16100;
    else
        return nullptr;
    return b->dt_index[index];
}

inline bool is_meta(const DatatypeEntry *row) { return (row->dt_stat & DT_STAT_META) != 0; }

// Records 0x22004 (unknown type or empty slot) for the given unit.
inline int32_t bad_type(AdfControlBlock *cb, const char *unit, int32_t line)
{
    return aduErrorFcn(cb, E_ADF2004_BAD_DTID, unit, line, 0);
}

// The stripped copy of a nullable value: all fields, the absolute id and
// one byte less (the null byte); the value bytes are shared.
inline DataValue stripped(const DataValue &v)
{
    DataValue s = v;
    s.db_datatype = adf_base_type(v.db_datatype);
    s.db_length = v.db_length - 1;
    return s;
}

// Whether an odd (failing) status.
inline bool failed(int32_t status) { return (status & 1) != 0; }

// The histogram dispatchers (helem, hmin, hmax, dhmin, dhmax): the value's
// and the histogram's types must have rows; meta types and plain values go
// to the slot as they are, a nullable value as its stripped copy.  With
// null_fails a NULL value records 0x21050 instead.
inline int32_t histogram_call(AdfControlBlock *cb, DataValue *value, DataValue *histogram,
                              ADC_HIST_FUNC CommonServiceTable::*member, bool null_fails,
                              const char *unit)
{
    const DatatypeEntry *row = row_of(value->db_datatype);
    if (row == nullptr || row_of(histogram->db_datatype) == nullptr)
        return bad_type(cb, unit, __LINE__);
    const ADC_HIST_FUNC slot = row->dt_services.*member;
    if (value->db_datatype >= 0 || is_meta(row)) {
        if (slot == nullptr) return bad_type(cb, unit, __LINE__);
        return slot(cb, value, histogram);
    }
    if (null_fails && adf_is_null(value))
        return aduErrorFcn(cb, E_ADF1050_NULL_HISTOGRAM, unit, __LINE__, 0);
    if (slot == nullptr) return bad_type(cb, unit, __LINE__);
    DataValue copy = stripped(*value);
    return slot(cb, &copy, histogram);
}

template <typename T> inline T load(const void *p)
{
    T x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

template <typename T> inline void store(void *p, T x) { std::memcpy(p, &x, sizeof x); }

// The varying string types: a 16-bit count, then the bytes.
inline bool is_counted_string(int32_t id) { return id == 21 || id == 24 || id == 37 || id == 41; }

// A run of bytes inside a value.
struct Bytes {
    const unsigned char *p;
    int32_t n;
};

// The bytes after a 16-bit count, the count cut to what the value holds.
inline Bytes counted_bytes(const DataValue &v)
{
    const auto *p = static_cast<const unsigned char *>(v.db_data);
    if (p == nullptr || v.db_length < 2) return {p, 0};
    int32_t n = load<uint16_t>(p);
    if (n > v.db_length - 2) n = v.db_length - 2;
    return {p + 2, n};
}

// The bit count of a bit value: 8L, or 8L - 8 + prec when prec is set.
inline int32_t bit_count(int32_t length, int16_t prec)
{
    if (length <= 0) return 0;
    return prec != 0 ? 8 * length - 8 + prec : 8 * length;
}

// The bit count of a bit varying value, cut to 0 .. 8 (L - 4).
inline int32_t varbit_count(const DataValue &v)
{
    if (v.db_data == nullptr || v.db_length < 4) return 0;
    const int32_t n = load<int32_t>(v.db_data);
    const int32_t most = 8 * (v.db_length - 4);
    return n < 0 ? 0 : (n > most ? most : n);
}

// The character rules of a value's text: UTF-8 in a UTF-8 installation or
// for a UTF-8 collation, else the installation's.
inline int32_t text_rules(const DataValue &v)
{
    return adu_is_utf8_data(&v) ? ADU_RULES_UTF8 : adu_install_rules();
}

// Bytes of the character at p, never past end.
inline int32_t char_bytes(int32_t rules, const unsigned char *p, const unsigned char *end)
{
    const int32_t n = adu_charlen(rules, p);
    return n <= end - p ? n : static_cast<int32_t>(end - p);
}

// The attribute word of a character of n bytes.
inline uint16_t char_attr(int32_t rules, const unsigned char *p, int32_t n)
{
    if (rules == ADU_RULES_UTF8 && n > 1) return cmu_getutf8property(p, n);
    return CM_AttrTab[*p];
}

// The escape letter of backspace, tab, newline, form feed, carriage
// return; 0 for any other byte.
inline char escape_letter(unsigned char c)
{
    switch (c) {
        case 0x08: return 'b';
        case 0x09: return 't';
        case 0x0A: return 'n';
        case 0x0C: return 'f';
        case 0x0D: return 'r';
        default: return 0;
    }
}

// The largest text of n bytes in a UTF-8 installation: EF BF BF as often
// as it fits, then DB 95 for two bytes left, z for one.
inline void fill_utf8_max(unsigned char *p, int32_t n)
{
    int32_t i = 0;
    for (; i + 3 <= n; i += 3) {
        p[i] = 0xEF;
        p[i + 1] = 0xBF;
        p[i + 2] = 0xBF;
    }
    if (n - i == 2) {
        p[i] = 0xDB;
        p[i + 1] = 0x95;
    } else if (n - i == 1) {
        p[i] = 'z';
    }
}

// Whether n bytes at p are the text fill_utf8_max writes.
inline bool is_utf8_max(const unsigned char *p, int32_t n)
{
    int32_t i = 0;
    for (; i + 3 <= n; i += 3)
        if (p[i] != 0xEF || p[i + 1] != 0xBF || p[i + 2] != 0xBF) return false;
    if (n - i == 2) return p[i] == 0xDB && p[i + 1] == 0x95;
    if (n - i == 1) return p[i] == 'z';
    return true;
}

}  // namespace adc

#endif
