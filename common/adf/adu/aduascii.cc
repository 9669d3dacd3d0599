// The text form of any value (char, varchar, c, text of any argument, the
// coercions of numbers, dates, booleans and long values to the character
// types), its forms with a result length and a truncation flag, and the
// number-to-text conversion of the copy coercions.
#include <cstring>

#include "adf.h"
#include "adudate.h"
#include "adustr.h"
#include "adustrfn.h"
#include "cv.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aduascii";
constexpr int32_t kTextBuffer = 256;
// CVfa writes max(width, prec + 10) + 1 bytes: widths beyond this are cut
// so that the text always fits the local buffer.
constexpr int32_t kMaxFloatWidth = kTextBuffer - 1;

// Reports code through aduErrorFcn with this file's unit name and the caller's line, and returns
// the status it gives back, so a caller can return it at once.
int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Number text is written with the session's decimal character when one was given, and with a
// period otherwise.
char decimal_of(const AdfControlBlock *cb) { return cb->decimal_given ? cb->decimal_char[0] : '.'; }

bool in(int32_t t, int32_t lo, int32_t hi) { return t >= lo && t <= hi; }

// These are the type codes for which adu_ascii hands the value to adu_lvch_move instead of
// reporting that it has no text form.
bool long_type(int32_t t)
{
    return t == 22 || t == 25 || t == 28 || t == 29 || t == 35 || t == 36 || in(t, 56, 59) ||
           in(t, 61, 63) || t == 65 || in(t, 68, 95) || in(t, 100, 137);
}

// Writes the value's digits into buf and returns their count. The width is chosen by db_length:
// lengths 8, 4 and 2 are read through memcpy so the data need not be aligned, and any other length
// is read as one signed byte.
int32_t integer_text(const DataValue *v, char *buf)
{
    switch (v->db_length) {
        case 8: {
            int64_t x;
            std::memcpy(&x, v->db_data, 8);
            return CVla8(x, buf);
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, v->db_data, 4);
            return CVla(x, buf);
        }
        case 2: {
            int16_t x;
            std::memcpy(&x, v->db_data, 2);
            return CVla(x, buf);
        }
        default: return CVla(*static_cast<const int8_t *>(v->db_data), buf);
    }
}

// Formats a float with the session's width, precision and style for its size. Any db_length other
// than 4 is read as 8 bytes, and copy selects the copy coercions' handling of the largest 4-byte
// values.
STATUS float_text(const AdfControlBlock *cb, const DataValue *v, bool copy, char *buf, int32_t *len)
{
    int32_t width, prec;
    char style;
    double x;
    if (v->db_length == 4) {
        float f;
        std::memcpy(&f, v->db_data, 4);
        x = f;
        // The copy coercions pass the largest 4-byte float as a double that
        // prints within a 4-byte float's digits.
        if (copy && f == 3.4028234663852886e38f) x = 3.4028232635611926e38;
        if (copy && f == -3.4028234663852886e38f) x = -3.4028232635611926e38;
        width = cb->f4_width;
        prec = cb->f4_prec;
        style = cb->f4_style;
    } else {
        std::memcpy(&x, v->db_data, 8);
        width = cb->f8_width;
        prec = cb->f8_prec;
        style = cb->f8_style;
    }
    // Negative settings become zero, and precision is held to CV_FA_MAX_PREC.
    if (width > kMaxFloatWidth) width = kMaxFloatWidth;
    if (width < 0) width = 0;
    if (prec > CV_FA_MAX_PREC) prec = CV_FA_MAX_PREC;
    if (prec < 0) prec = 0;
    return CVfa(x, width, prec, style, decimal_of(cb), buf, len);
}

STATUS decimal_text(const AdfControlBlock *cb, const DataValue *v, char *buf, int32_t *len)
{
    // db_prec holds the precision in its high byte and the scale in its low byte, so 0x0502 is
    // precision 5, scale 2.
    const int32_t p = (v->db_prec >> 8) & 0xFF, s = v->db_prec & 0xFF;
    // The width is one more than the precision, one more with a fraction, and one more again when
    // every digit is a fraction digit: precision 5, scale 2 gives 7, and precision 3, scale 3
    // gives 6.
    int32_t width = p + 1;
    if (s > 0) ++width;
    if (p == s) ++width;
    // A width the buffer cannot hold comes back as CV_OVERFLOW, which both callers report as an
    // internal error.
    if (width >= kTextBuffer) return CV_OVERFLOW;
    return CVpka(v->db_data, p, s, decimal_of(cb), width, s, CV_PK_PLAIN, buf, len);
}

// This is true when every byte is below 0x80. store_text writes only such text itself.
bool plain(const char *text, int32_t len)
{
    for (int32_t i = 0; i < len; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

// Stores number or boolean text (ASCII letters, digits, signs, blanks and
// the decimal character) into the result. Text that fits a character
// result is written directly, as the string move would write it; anything
// else goes through the string move.
int32_t store_text(AdfControlBlock *cb, const char *text, int32_t len, int16_t source_type,
                   DataValue *result)
{
    const int16_t rt = adf_base_type(result->db_datatype);
    auto *area = static_cast<char *>(result->db_data);
    switch (rt) {
        case ADU_DT_VARCHAR:
        case ADU_DT_TEXT:
            // The 2-byte count goes in front of the text. A null area, text longer than the room,
            // or any byte of 0x80 or above falls through to adu_movestring.
            if (area != nullptr && len <= result->db_length - 2 && plain(text, len)) {
                const uint16_t count = static_cast<uint16_t>(len);
                std::memcpy(area, &count, 2);
                std::memcpy(area + 2, text, static_cast<size_t>(len));
                return STATUS_OK;
            }
            break;
        case ADU_DT_CHAR:
        case ADU_DT_C:
            // Example: 3 bytes into a 5-byte char result are followed by 2 blanks.
            if (area != nullptr && len <= result->db_length && plain(text, len)) {
                std::memcpy(area, text, static_cast<size_t>(len));
                std::memset(area + len, ' ', static_cast<size_t>(result->db_length - len));
                return STATUS_OK;
            }
            break;
        default: break;
    }
    return adu_movestring(cb, text, len, source_type, result);
}

// Converts under a truncation option, restoring the session's on every path.
int32_t convert_with(AdfControlBlock *cb, uint16_t option, DataValue *value, DataValue *result)
{
    const uint16_t saved = cb->string_truncation;
    cb->string_truncation = option;
    const int16_t t = adf_base_type(value->db_datatype);
    // National text goes to adu_nvchr_coerce, and every other type goes back through adu_ascii
    // under the new option.
    const int32_t st = t == ADU_DT_NCHAR || t == ADU_DT_NVARCHAR
                           ? adu_nvchr_coerce(cb, value, result)
                           : adu_ascii(cb, value, result);
    cb->string_truncation = saved;
    return st;
}

}  // namespace

extern "C" int32_t adu_ascii(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    // Types that have their own routine return that routine's status directly. Types 10, 30, 31
    // and 38 leave text in buf and go on to store_text at the end.
    const int16_t t = adf_base_type(value->db_datatype);
    char buf[kTextBuffer];
    int32_t len = 0;
    switch (t) {
        case 3:
        case 4:
        case 6:
        case 7:
        case 8:
        case 9:
        case 18:
        case 19:
        case 33:
        case 34: return adu_6datetostr(cb, value, result);
        case 5: return adu_9mnytostr(cb, value, result);
        case 10:
            if (decimal_text(cb, value, buf, &len) != OK)
                return fail(cb, E_ADF9999_INTERNAL, __LINE__);
            break;
        case 11:
        case 12: return adu_3logkeytostr(cb, value, result);
        case 14:
        case 15: return adu_bit2str(cb, value, result);
        case 20:
        case 21:
        case 23:
        case 24:
        case 32:
        case 37:
        case 41: {
            // These types already hold text, so their address and size are taken and the bytes are
            // moved as they are.
            char *addr = nullptr;
            int32_t size = 0;
            if (int32_t st = adu_3straddr(cb, value, &addr)) return st;
            if (int32_t st = adu_size(cb, value, &size)) return st;
            return adu_movestring(cb, addr, size, t, result);
        }
        case 30: len = integer_text(value, buf); break;
        case 31:
            if (float_text(cb, value, false, buf, &len) != OK)
                return fail(cb, E_ADF9999_INTERNAL, __LINE__);
            break;
        case 38:
            // Only the first data byte decides: any nonzero value prints TRUE.
            std::strcpy(buf,
                        *static_cast<const unsigned char *>(value->db_data) ? "TRUE" : "FALSE");
            len = static_cast<int32_t>(std::strlen(buf));
            break;
        case 55: return adu_uuid_to_char(cb, value, result);
        case 66:
        case 67: return adu_inet_ntop(cb, value, result);
        default:
            // A type that is neither listed nor a long type has no text form.
            if (long_type(t)) return adu_lvch_move(cb, value, result);
            return fail(cb, E_ADF2090_NO_TEXT_FORM, __LINE__);
    }
    return store_text(cb, buf, len, t, result);
}

extern "C" int32_t adu_ascii_2arg(AdfControlBlock *cb, DataValue *value, DataValue *,
                                  DataValue *result)
{
    // The second argument is not read, and the conversion ignores truncation.
    return convert_with(cb, ADF_TRUNC_IGNORE, value, result);
}

extern "C" int32_t adu_ascii_3arg(AdfControlBlock *cb, DataValue *value, DataValue *,
                                  DataValue *flag, DataValue *result)
{
    // The flag must be of type 38 and have data. A nonzero first byte makes truncation an error;
    // zero makes it a warning.
    if (flag->db_datatype != 38 || flag->db_data == nullptr)
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    const bool error = *static_cast<const unsigned char *>(flag->db_data) != 0;
    return convert_with(cb, error ? ADF_TRUNC_ERROR : ADF_TRUNC_WARN, value, result);
}

extern "C" int32_t adu_copascii(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    // Only types 30, 31 and 10 are taken. Their text must fit the result's room, leading blanks
    // are dropped, and a fixed-length result is filled from the right.
    const int16_t rt = adf_base_type(result->db_datatype);
    const bool varying = rt == ADU_DT_VARCHAR || rt == ADU_DT_TEXT || rt == ADU_DT_LONGTEXT;
    // A varying result loses 2 bytes of its length to the count.
    const int32_t capacity = result->db_length - (varying ? 2 : 0);
    char buf[kTextBuffer];
    int32_t len = 0;
    const int16_t t = adf_base_type(value->db_datatype);
    switch (t) {
        case 30: len = integer_text(value, buf); break;
        case 31:
            if (float_text(cb, value, true, buf, &len) != OK)
                return fail(cb, E_ADF9999_INTERNAL, __LINE__);
            break;
        case 10:
            if (decimal_text(cb, value, buf, &len) != OK)
                return fail(cb, E_ADF9999_INTERNAL, __LINE__);
            break;
        default: return fail(cb, E_ADF5002_COPY_SOURCE, __LINE__);
    }
    // An integer is held to the result's room as floats and decimals are:
    // its first digits alone would be another number.
    if (len > capacity) return fail(cb, E_ADF1030_COPY_TEXT_LONG, __LINE__);
    // The length check above counted the leading blanks, which are dropped only now.
    const char *text = buf;
    while (len > 0 && *text == ' ') {
        ++text;
        --len;
    }
    if (varying) return adu_movestring(cb, text, len, t, result);
    // For a fixed result, the text goes to the right end with blanks in front: "42" into a 5-byte
    // char becomes three blanks, then 42.
    const int32_t n = result->db_length;
    // take equals len here, because len was already checked against the capacity, which is the
    // whole length for a fixed result.
    const int32_t take = len < n ? len : n;
    auto *out = static_cast<char *>(result->db_data);
    std::memset(out, ' ', static_cast<size_t>(n - take));
    std::memcpy(out + (n - take), text, static_cast<size_t>(take));
    return STATUS_OK;
}
