// Value checks: the adc_valchk dispatcher and the shared built-in rules
// (adc_1valchk_bsk).  Every read stays inside the value's db_length.
#include <cstdint>
#include <cstring>

#include "adc.h"
#include "adcint.h"
#include "adudate.h"
#include "cm.h"

namespace {

constexpr char kUnit[] = "common/adf/adc/adcvalchk";

int32_t bad_value(AdfControlBlock *cb, int32_t line)
{
    return aduErrorFcn(cb, E_ADF1014_BAD_VALUE, kUnit, line, 0);
}

template <typename T> T read_at(const unsigned char *p, size_t offset)
{
    T x;
    std::memcpy(&x, p + offset, sizeof x);
    return x;
}

// The fields of the date family's 24-byte working record read here, by
// their offsets: year i16 at 0, month i16 at 2, day i32 at 4, nanoseconds
// i32 at 12, zone minutes i16 at 16.
struct DateFields {
    int32_t year, month, day, nanoseconds, zone;
};

constexpr size_t kDateWorkRecordSize = 24;

// Bytes of the character starting at p in the installation character set
// (UTF-8 for a UTF-8 collation as well when utf8 is set).
int32_t char_bytes(unsigned char lead, bool utf8)
{
    if (utf8) {
        if (lead < 0xC0) return 1;
        if (lead < 0xE0) return 2;
        if (lead < 0xF0) return 3;
        if (lead < 0xF8) return 4;
        return 1;
    }
    if (CM_isDBL && (CM_AttrTab[lead] & CM_A_DBL1)) return 2;
    return 1;
}

bool utf8_collation(int16_t collation)
{
    switch (collation) {
        case 1:
        case 2:
        case 6:
        case 7:
        case 8: return true;
        default: return false;
    }
}

// Printable: a letter, a digit or another printable character.  The blank
// is legal as well: c values are blank-padded and compare ignoring blanks,
// so a value holding blanks is an ordinary one (its attribute word has only
// the white-space bit).
constexpr uint16_t kPrintable = 0x2F;
bool printable(unsigned char lead) { return lead == ' ' || (CM_AttrTab[lead] & kPrintable); }

int32_t check_orvanedate(AdfControlBlock *cb, const unsigned char *p, int32_t len)
{
    if (len < 8) return bad_value(cb, __LINE__);
    const unsigned status = p[0];
    if (status == 0) return STATUS_OK;  // the empty date
    const bool absolute = status & 0x01;
    const bool interval = status & 0x02;
    if (interval && __builtin_popcount(status) < 2) return bad_value(cb, __LINE__);
    if (absolute == interval) return bad_value(cb, __LINE__);
    if (absolute) {
        const uint16_t year = read_at<uint16_t>(p, 2);
        const int16_t month = read_at<int16_t>(p, 4);
        const int32_t day = static_cast<int8_t>(p[1]) * 65536 + read_at<uint16_t>(p, 6);
        if ((status & 0x04) && (year < 1 || year > 9999)) return bad_value(cb, __LINE__);
        if ((status & 0x08) && (month < 1 || month > 12)) return bad_value(cb, __LINE__);
        if ((status & 0x10) && (day < 1 || day > 31)) return bad_value(cb, __LINE__);
        return STATUS_OK;
    }
    const int16_t years = read_at<int16_t>(p, 2);
    if ((status & 0x04) && (years < -9999 || years > 9999)) return bad_value(cb, __LINE__);
    return STATUS_OK;
}

// The ANSI date and time types, through the date family's working record.
int32_t check_ansi_date(AdfControlBlock *cb, DataValue *value, int32_t id)
{
    alignas(8) unsigned char record[kDateWorkRecordSize] = {};
    const int32_t status = adu_6to_dtntrnl(cb, value, reinterpret_cast<DateWorkRecord *>(record));
    if (status != STATUS_OK) return status;
    const DateFields f{read_at<int16_t>(record, 0), read_at<int16_t>(record, 2),
                       read_at<int32_t>(record, 4), read_at<int32_t>(record, 12),
                       read_at<int16_t>(record, 16)};
    const bool ymd_ok =
        f.year >= 1 && f.year <= 9999 && f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= 31;
    const bool ns_ok = f.nanoseconds <= 999999999;
    const bool zone_ok = f.zone >= -779 && f.zone <= 840;
    bool ok = true;
    switch (id) {
        case 4: ok = ymd_ok; break;
        case 6:
        case 7:
        case 8: ok = ns_ok && zone_ok; break;
        case 9:
        case 18:
        case 19: ok = ymd_ok && ns_ok && zone_ok; break;
        case 33: ok = f.year >= -9999 && f.year <= 9999; break;
        case 34: ok = f.day >= -3652047 && f.day <= 3652047 && ns_ok; break;
        default: break;
    }
    return ok ? STATUS_OK : bad_value(cb, __LINE__);
}

// Packed decimal of precision P in len bytes: pad half-byte 0 for an even
// P, P digits 0 to 9, a sign half-byte 0xA to 0xF.
int32_t check_decimal(AdfControlBlock *cb, const unsigned char *p, int32_t len, int16_t prec)
{
    const int32_t digits = (static_cast<uint16_t>(prec) >> 8) & 0xFF;
    const int32_t bytes = digits / 2 + 1;
    if (len < bytes) return bad_value(cb, __LINE__);  // digits the length cannot hold
    const int32_t nibbles = 2 * bytes;
    auto nibble = [p](int32_t i) { return i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 0x0F; };
    int32_t i = 0;
    if (digits % 2 == 0 && nibble(i++) != 0) return bad_value(cb, __LINE__);
    for (; i < nibbles - 1; ++i)
        if (nibble(i) > 9) return bad_value(cb, __LINE__);
    if (nibble(nibbles - 1) < 0xA) return bad_value(cb, __LINE__);
    return STATUS_OK;
}

int32_t check_text(AdfControlBlock *cb, const unsigned char *p, int32_t len)
{
    if (len < 2) return bad_value(cb, __LINE__);
    const int32_t count = read_at<uint16_t>(p, 0);
    if (count > len - 2) return bad_value(cb, __LINE__);
    const unsigned char *s = p + 2;
    for (int32_t i = 0; i < count;) {
        if (s[i] == 0) return bad_value(cb, __LINE__);
        const int32_t n = char_bytes(s[i], CM_isUTF8 != 0);
        if (n > count - i) return bad_value(cb, __LINE__);  // runs past the text
        i += n;
    }
    return STATUS_OK;
}

int32_t check_c(AdfControlBlock *cb, const unsigned char *p, int32_t len, int16_t collation)
{
    if (len < 0) return bad_value(cb, __LINE__);
    const bool utf8 = CM_isUTF8 || utf8_collation(collation);
    const bool dbl = !utf8 && CM_isDBL;
    for (int32_t i = 0; i < len;) {
        const unsigned char lead = p[i];
        if (utf8) {
            const int32_t n = char_bytes(lead, true);
            if (n > len - i) return bad_value(cb, __LINE__);
            // A character of several bytes: the attribute word of the whole
            // character (the table has none for the bytes 0x80 and above).
            const bool ok = n == 1 ? printable(lead) : (cmu_getutf8property(p + i, n) & kPrintable);
            if (!ok) return bad_value(cb, __LINE__);
            i += n;
        } else if (dbl && (CM_AttrTab[lead] & CM_A_DBL1)) {
            if (len - i < 2 || !(CM_AttrTab[p[i + 1]] & CM_A_DBL2)) return bad_value(cb, __LINE__);
            i += 2;
        } else {
            if (!printable(lead)) return bad_value(cb, __LINE__);
            ++i;
        }
    }
    return STATUS_OK;
}

}  // namespace

extern "C" int32_t adc_valchk(AdfControlBlock *cb, DataValue *value)
{
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    if (row == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    const ADC_VALCHK_FUNC slot = row->dt_services.adc_valchk;
    if (value->db_datatype >= 0 || adc::is_meta(row)) {
        if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
        return slot(cb, value);
    }
    if (adf_is_null(value)) return STATUS_OK;  // a NULL is always valid
    if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    DataValue copy = adc::stripped(*value);
    return slot(cb, &copy);
}

extern "C" int32_t adc_1valchk_bsk(AdfControlBlock *cb, DataValue *value)
{
    const int32_t id = value->db_datatype;
    const int32_t len = value->db_length;
    const auto *p = static_cast<const unsigned char *>(value->db_data);

    // Types whose every stored value is legal; types without rules.
    switch (id) {
        case 20:
        case 23:
        case 26:
        case 30:
        case 31:
        case 11:
        case 12:
        case 14:
        case 22:
        case 25:
        case 28:
        case 29:
        case 35:
        case 36:
        case 55:
        case 64:
        case 66:
        case 67: return STATUS_OK;
        default:
            if (id >= 56 && id <= 137 && id != 60 && !(id >= 96 && id <= 99)) return STATUS_OK;
            break;
    }
    const bool has_rule = id == 3 || id == 4 || id == 5 || (id >= 6 && id <= 9) || id == 10 ||
                          id == 15 || id == 18 || id == 19 || id == 21 || id == 24 || id == 27 ||
                          id == 32 || id == 33 || id == 34 || id == 37 || id == 38 || id == 41;
    if (!has_rule) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    if (p == nullptr && len > 0) return bad_value(cb, __LINE__);

    switch (id) {
        case 3: return check_orvanedate(cb, p, len);
        case 4:
        case 6:
        case 7:
        case 8:
        case 9:
        case 18:
        case 19:
        case 33:
        case 34: return check_ansi_date(cb, value, id);
        case 5: {
            if (len < 8) return bad_value(cb, __LINE__);
            const double money = read_at<double>(p, 0);
            if (!(money >= -99999999999999.0 && money <= 99999999999999.0))
                return bad_value(cb, __LINE__);
            return STATUS_OK;
        }
        case 10: return check_decimal(cb, p, len, value->db_prec);
        case 15: {
            if (len < 4) return bad_value(cb, __LINE__);
            const int64_t bits = read_at<int32_t>(p, 0);
            if (bits < 0 || bits > 8 * static_cast<int64_t>(len - 4))
                return bad_value(cb, __LINE__);
            return STATUS_OK;
        }
        case 21:
        case 24:
        case 41:
            if (len < 2 || read_at<uint16_t>(p, 0) > len - 2) return bad_value(cb, __LINE__);
            return STATUS_OK;
        case 27: {
            if (len < 2) return bad_value(cb, __LINE__);
            const int16_t count = read_at<int16_t>(p, 0);
            if (count < 0 || count > len - 2) return bad_value(cb, __LINE__);
            return STATUS_OK;
        }
        case 37: return check_text(cb, p, len);
        case 32: return check_c(cb, p, len, value->db_collation);
        case 38:
            if (len < 1 || p[0] > 1) return bad_value(cb, __LINE__);
            return STATUS_OK;
        default: return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    }
}
