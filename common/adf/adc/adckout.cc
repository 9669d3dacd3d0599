// The constant-literal dispatchers: length and text.
#include <cstring>

#include "adc.h"
#include "adcint.h"
#include "cv.h"

namespace {
constexpr char kUnit[] = "common/adf/adc/adckout";
// Its size, 5, is the length both dispatchers report for a NULL.
constexpr char kNullText[] = "null";  // written with its terminating zero byte
}  // namespace

// Asks the type's slot for the bytes adc_kcvt will write; a NULL of a nullable base type is
// answered here with the size of kNullText, matching what adc_kcvt writes.
extern "C" int32_t adc_klen(AdfControlBlock *cb, int32_t flags, DataValue *value, int32_t *length)
{
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    if (row == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    const ADC_KLEN_FUNC slot = row->dt_services.adc_klen;
    // Non-nullable values and meta types reach the slot unchanged; other nullable values reach it
    // as their stripped copy.
    if (value->db_datatype >= 0 || adc::is_meta(row)) {
        if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
        return slot(cb, flags, value, length);
    }
    if (adf_is_null(value)) {
        *length = sizeof kNullText;
        return STATUS_OK;
    }
    if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    DataValue copy = adc::stripped(*value);
    return slot(cb, flags, &copy, length);
}

extern "C" int32_t adc_kcvt(AdfControlBlock *cb, int32_t flags, DataValue *value, char *text,
                            int32_t *length)
{
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    if (row == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    const ADC_KCVT_FUNC slot = row->dt_services.adc_kcvt;
    if (value->db_datatype >= 0 || adc::is_meta(row)) {
        if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
        return slot(cb, flags, value, text, length);
    }
    if (adf_is_null(value)) {
        // text must hold the length adc_klen reported, 5 bytes for a NULL.
        std::memcpy(text, kNullText, sizeof kNullText);
        *length = sizeof kNullText;
        return STATUS_OK;
    }
    if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    DataValue copy = adc::stripped(*value);
    return slot(cb, flags, &copy, text, length);
}

// ---- The built-in literal routines ---------------------------------------

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int32_t kUuidLiteral = 36;

// The SQL form: single quotes, one backslash, any control character sends
// the whole value to the hexadecimal form.  Else the QUEL form.
bool sql_form(const AdfControlBlock *cb, int32_t flags)
{
    // Bit 0x1 forces the SQL form and wins over 0x2, which forces QUEL; with neither bit the
    // session's query language decides.
    if (flags & 0x1) return true;
    if (flags & 0x2) return false;
    return cb->query_language == ADF_SQL;
}

// The ids written through write_string; any id without a case in the built-in routines and not
// listed here is a bad type.
bool is_string_type(int32_t id)
{
    switch (id) {
        case 20:
        case 21:
        case 23:
        case 24:
        case 32:
        case 37:
        case 41:
        case 55:
        case 64: return true;
        default: return false;
    }
}

// The bytes a string literal shows: all L bytes, or the counted ones.
adc::Bytes literal_bytes(const DataValue &v)
{
    // A counted type shows at most the bytes its value holds, e.g. a count of 10 in a 6-byte value
    // shows 4.
    if (adc::is_counted_string(v.db_datatype)) return adc::counted_bytes(v);
    const auto *p = static_cast<const unsigned char *>(v.db_data);
    return {p, p == nullptr || v.db_length < 0 ? 0 : v.db_length};
}

// The string count: bytes the quoted text needs without its quotes and
// zero byte, or -1 when the SQL form must be hexadecimal.
int32_t string_count(const DataValue &v, adc::Bytes b, bool sql)
{
    // Per character: an escape letter adds 2, a backslash 1 in SQL or 2 in QUEL, the quote 2,
    // another control character 4, anything else its bytes; e.g. QUEL a"b counts 4.
    const int32_t rules = adc::text_rules(v);
    const unsigned char quote = sql ? '\'' : '"';
    const unsigned char *p = b.p, *end = b.p + b.n;
    int32_t count = 0;
    while (p < end) {
        const int32_t n = adc::char_bytes(rules, p, end);
        if (n == 1 && adc::escape_letter(*p) != 0) {
            // In SQL one escapable or control byte is enough to return -1 at once, before the rest
            // is counted.
            if (sql) return -1;
            count += 2;
        } else if (n == 1 && *p == '\\') {
            count += sql ? 1 : 2;
        } else if (n == 1 && *p == quote) {
            count += 2;
        } else if (adc::char_attr(rules, p, n) & CM_A_CNTRL) {
            if (sql) return -1;
            count += 4;
        } else {
            count += n;
        }
        p += n;
    }
    return count;
}

// Only 4- and 8-byte values reach here; callers record a bad length for any other.
int32_t float_text(const DataValue &v, char decimal, char *buffer, int32_t *length)
{
    if (v.db_length == 4)
        return CVfa(adc::load<float>(v.db_data), 13, 6, 'e', decimal, buffer, length);
    return CVfa(adc::load<double>(v.db_data), 22, 15, 'e', decimal, buffer, length);
}

int32_t money_text(const DataValue &v, char decimal, char *buffer, int32_t *length)
{
    // The stored double is scaled down by 100 first, so a stored 12345.0 is formatted from 123.45.
    return CVfa(adc::load<double>(v.db_data) / 100.0, 18, 2, 'f', decimal, buffer, length);
}

char session_decimal(const AdfControlBlock *cb)
{
    // adc_1klen_bsk measures with '.' rather than calling this.
    return cb->decimal_given ? cb->decimal_char[0] : '.';
}

// Integer text into buffer (21 bytes); 0 for a length without a form.
int32_t int_text(const DataValue &v, char *buffer)
{
    // A width other than 1, 2, 4 or 8 returns 0, which callers record as a bad length.
    const void *p = v.db_data;
    switch (v.db_length) {
        case 1: return CVla(adc::load<int8_t>(p), buffer);
        case 2: return CVla(adc::load<int16_t>(p), buffer);
        case 4: return CVla(adc::load<int32_t>(p), buffer);
        case 8: return CVla8(adc::load<int64_t>(p), buffer);
        default: return 0;
    }
}

// P + base, or base - 1 without fractional digits.
int32_t by_prec(int16_t prec, int32_t base) { return prec != 0 ? prec + base : base - 1; }

// The string rule: the quoted text, or the hexadecimal form in SQL.
int32_t write_string(AdfControlBlock *cb, int32_t flags, const DataValue &v, char *text,
                     int32_t *length)
{
    // Follows string_count's rules byte for byte, so a QUEL or quotable SQL value fills exactly
    // count + 3 bytes: quote, text, quote and zero byte.
    const bool sql = sql_form(cb, flags);
    const adc::Bytes b = literal_bytes(v);
    // string_count runs here only to pick the form; the writing loop below repeats its
    // per-character decisions.
    if (string_count(v, b, sql) < 0) return ad0_hexform(cb, flags, b.p, b.n, text, length);
    const int32_t rules = adc::text_rules(v);
    const char quote = sql ? '\'' : '"';
    char *out = text;
    *out++ = quote;
    const unsigned char *p = b.p, *end = b.p + b.n;
    while (p < end) {
        const int32_t n = adc::char_bytes(rules, p, end);
        const char letter = n == 1 ? adc::escape_letter(*p) : 0;
        // A backslash and the quote are escaped as string_count counts them; another control
        // character becomes a backslash and three octal digits of its first byte, e.g. 0x1B as
        // \033.
        if (letter != 0) {
            *out++ = '\\';
            *out++ = letter;
        } else if (n == 1 && *p == '\\') {
            *out++ = '\\';
            if (!sql) *out++ = '\\';
        } else if (n == 1 && *p == static_cast<unsigned char>(quote)) {
            *out++ = sql ? quote : '\\';
            *out++ = quote;
        } else if (adc::char_attr(rules, p, n) & CM_A_CNTRL) {
            *out++ = '\\';
            *out++ = static_cast<char>('0' + (*p >> 6));
            *out++ = static_cast<char>('0' + ((*p >> 3) & 7));
            *out++ = static_cast<char>('0' + (*p & 7));
        } else {
            std::memcpy(out, p, static_cast<size_t>(n));
            out += n;
        }
        p += n;
    }
    *out++ = quote;
    *out++ = '\0';
    *length = static_cast<int32_t>(out - text);
    return STATUS_OK;
}

}  // namespace

// Writes X, a quote, two uppercase hex digits per byte, a quote and a zero byte; e.g. 3 bytes give
// 10 bytes, 2 * count + 4.
extern "C" int32_t ad0_hexform(AdfControlBlock *, int32_t, const unsigned char *bytes,
                               int32_t count, char *text, int32_t *length)
{
    if (count < 0) count = 0;
    char *out = text;
    *out++ = 'X';
    *out++ = '\'';
    for (int32_t i = 0; i < count; ++i) {
        *out++ = kHexDigits[bytes[i] >> 4];
        *out++ = kHexDigits[bytes[i] & 0xF];
    }
    *out++ = '\'';
    *out++ = '\0';
    *length = 2 * count + 4;
    return STATUS_OK;
}

// Reports the bytes adc_2kcvt_bsk writes, zero byte included: numbers are formatted into work and
// measured, and strings get their quoted count plus 3 or the hex size.
extern "C" int32_t adc_1klen_bsk(AdfControlBlock *cb, int32_t flags, DataValue *value,
                                 int32_t *length)
{
    const int32_t id = value->db_datatype;
    const int32_t L = value->db_length;
    const int16_t P = value->db_prec;
    char work[128];
    int32_t n = 0;
    switch (id) {
        // t or f and a zero byte.
        case 38: *length = 2; return STATUS_OK;
        case 30:
            n = int_text(*value, work);
            if (n == 0) return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
            *length = n + 1;
            return STATUS_OK;
        case 31:
            if (L != 4 && L != 8) return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
            float_text(*value, '.', work, &n);
            *length = n + 1;
            return STATUS_OK;
        case 5:
            if (L < 8) return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
            money_text(*value, '.', work, &n);
            *length = n + 8;
            return STATUS_OK;
        // Type 10 reports this length, though adc_2kcvt_bsk writes no text for it.
        case 10: *length = cb->max_decimal_precision + 2; return STATUS_OK;
        // Matches the text adc_2kcvt_bsk writes for id 3: date(, a quote, 25 bytes, a quote, ) and
        // a zero byte.
        case 3: *length = 34; return STATUS_OK;
        case 4: *length = 19; return STATUS_OK;
        case 6:
        // E.g. P = 3 gives 21 and P = 0 gives 17.
        case 8: *length = by_prec(P, 18); return STATUS_OK;
        case 7: *length = by_prec(P, 24); return STATUS_OK;
        case 9:
        case 19: *length = by_prec(P, 29); return STATUS_OK;
        case 18: *length = by_prec(P, 35); return STATUS_OK;
        case 33: *length = 17; return STATUS_OK;
        case 34: *length = by_prec(P, 27); return STATUS_OK;
        case 11:
        case 12: *length = 4 * L; return STATUS_OK;
        // One byte per bit plus two quotes and a zero byte; e.g. L = 2 and P = 3 give 11 bits and
        // a length of 14.
        case 14: *length = adc::bit_count(L, P) + 3; return STATUS_OK;
        case 15: *length = adc::varbit_count(*value) + 3; return STATUS_OK;
        case 66: *length = 15; return STATUS_OK;
        case 67: *length = 39; return STATUS_OK;
        default: break;
    }
    if (!is_string_type(id)) return adc::bad_type(cb, kUnit, __LINE__);
    const bool sql = sql_form(cb, flags);
    const adc::Bytes b = literal_bytes(*value);
    const int32_t count = string_count(*value, b, sql);
    // The hex size equals what ad0_hexform writes; the quoted size adds two quotes and a zero
    // byte.
    const int32_t needed = count < 0 ? 2 * b.n + 4 : count + 3;
    // A uuid is written in at most 36 bytes, but its escape form may need
    // more when its bytes are control characters.
    if (id == 55)
        *length = needed > kUuidLiteral ? needed : kUuidLiteral;
    else
        *length = needed;
    return STATUS_OK;
}

// Writes the literal: fixed shapes for numbers, id 3 and bits, the hexadecimal form for ids 11 and
// 12, and write_string for the string ids.
extern "C" int32_t adc_2kcvt_bsk(AdfControlBlock *cb, int32_t flags, DataValue *value, char *text,
                                 int32_t *length)
{
    const int32_t id = value->db_datatype;
    const int32_t L = value->db_length;
    const auto *bytes = static_cast<const unsigned char *>(value->db_data);
    const char decimal = session_decimal(cb);
    int32_t n = 0;
    switch (id) {
        case 38:
            if (L < 1) return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
            text[0] = bytes[0] != 0 ? 't' : 'f';
            text[1] = '\0';
            *length = 2;
            return STATUS_OK;
        case 30:
            n = int_text(*value, text);
            if (n == 0) return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
            *length = n + 1;
            return STATUS_OK;
        case 31:
            if (L != 4 && L != 8) return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
            float_text(*value, decimal, text, &n);
            *length = n + 1;
            return STATUS_OK;
        case 5: {
            if (L < 8) return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
            std::memcpy(text, "money(", 6);
            money_text(*value, decimal, text + 6, &n);
            text[6 + n] = ')';
            text[7 + n] = '\0';
            *length = n + 8;
            return STATUS_OK;
        }
        case 3: {
            const char quote = sql_form(cb, flags) ? '\'' : '"';
            std::memcpy(text, "date(", 5);
            text[5] = quote;
            DataValue date_text{};
            // adu_6datetostr writes into the 25 bytes after date( and the quote; the closing
            // quote, ) and zero byte sit at fixed offsets 31 to 33, for the 34 adc_1klen_bsk
            // reports.
            date_text.db_data = text + 6;
            date_text.db_length = 25;
            date_text.db_datatype = 20;
            const int32_t status = adu_6datetostr(cb, value, &date_text);
            if (adc::failed(status)) return status;
            text[31] = quote;
            text[32] = ')';
            text[33] = '\0';
            *length = 34;
            return status;
        }
        case 11:
        case 12: return ad0_hexform(cb, flags, bytes, L, text, length);
        case 14:
        case 15: {
            const char quote = sql_form(cb, flags) ? '\'' : '"';
            const int32_t count =
                id == 14 ? adc::bit_count(L, value->db_prec) : adc::varbit_count(*value);
            text[0] = quote;
            DataValue bit_text{};
            // adu_bit2str writes into count bytes after the opening quote; the closing quote and
            // zero byte follow at 1 + count and 2 + count.
            bit_text.db_data = text + 1;
            bit_text.db_length = count;
            bit_text.db_datatype = 20;
            const int32_t status = adu_bit2str(cb, value, &bit_text);
            if (adc::failed(status)) return status;
            text[1 + count] = quote;
            text[2 + count] = '\0';
            *length = count + 3;
            return status;
        }
        case 10:
            // Decimals have a literal length but no text here.
            *length = 0;
            return STATUS_OK;
        default: break;
    }
    if (!is_string_type(id)) return adc::bad_type(cb, kUnit, __LINE__);
    return write_string(cb, flags, *value, text, length);
}
