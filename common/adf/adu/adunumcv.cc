// Coercions of numeric, money, character, byte and boolean values into
// integers, decimals and floats.  Text goes through the compatibility
// layer's number readers; overflow is raised as an arithmetic exception and
// the fallback value stored when the handler lets the routine go on.
//
// Work buffers are plain records released before any exception is raised,
// so a handler that leaves through its frame loses nothing.
#include <cmath>
#include <cstring>

#include "adityname.h"
#include "adunumtype.h"
#include "adustr.h"
#include "cv.h"
#include "ex.h"
#include "me.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adunumcv";

// Texts of up to this many bytes go into NumberText::stack, which has one more byte for the
// terminating NUL; longer texts up to kMaxText are allocated.
constexpr int32_t kStackText = 2008;                  // text bytes converted without allocation
// Applies to every text source: a fixed char or c source, or the count of a counted source, above
// this fails as text too long.
constexpr int32_t kMaxText = 32000;                   // longest number text
// A converted nchar or nvarchar work value of up to this many bytes fits in
// NumberText::national_stack; a larger one is allocated.
constexpr int32_t kNationalRoom = 2009;               // national source's installation form
// float_fits_int8 accepts values up to and including this bound, and because it lies below 2^63,
// casting any accepted value to int64_t stays in range.
constexpr double kInt8Limit = 9223372036854774784.0;  // largest double below 2^63
// adu_1flt_coerce stores zero and raises float overflow for a double outside plus or minus this
// bound when the destination has four bytes.
constexpr double kFloat4Limit = 3.4028234663852886e+38;

// Raises code with this unit and the caller's line and no parameters, and hands back aduErrorFcn's
// answer so callers can write return fail(...).
int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Fills a stack buffer with the source type's name, then reports E_ADF900B with the word Coercion,
// that name and the target name as parameters.
int32_t no_coercion(AdfControlBlock *cb, int32_t source_type, const char *target, int32_t line)
{
    char name[ADI_TYNAME_BUFFER];
    adi_tyname(cb, source_type, name);
    return aduErrorFcn(cb, E_ADF900B_NO_COERCION, kUnit, line, 6, 0, "Coercion", 0, name, 0,
                       target);
}

// Types whose bytes are read as number text: the fixed and varying character types and both
// national types. Any other type reaching a coercion's default branch is reported as having no
// coercion.
bool is_text_type(int32_t t)
{
    return t == ADU_DT_C || t == ADU_DT_CHAR || t == ADU_DT_VARCHAR || t == ADU_DT_TEXT ||
           t == ADU_DT_LONGTEXT || t == ADU_DT_NCHAR || t == ADU_DT_NVARCHAR;
}

// The session's decimal character when one was given, else a period; the decimal and float text
// readers are passed this character.
char decimal_character(const AdfControlBlock *cb)
{
    return cb->decimal_given ? cb->decimal_char[0] : '.';
}

// The NUL-terminated text of a character or national source.  A plain
// record: release() frees whatever was allocated.
struct NumberText {
    // Holds texts of up to kStackText bytes and their NUL.
    char stack[kStackText + 1];
    // Receives the national conversion when its work value needs at most kNationalRoom bytes.
    char national_stack[kNationalRoom];
    // Allocated copy for a text longer than kStackText; null otherwise.
    char *heap;
    // Allocated national work value when it needs more than kNationalRoom bytes; null otherwise.
    char *national_heap;
    // Points into stack or heap and stays valid only until release.
    const char *text;
    // Byte count without the NUL; embedded_nul compares it with strlen.
    int32_t length;
};

void release(NumberText *t)
{
    // Both pointers are nulled after freeing, so a second call frees nothing; the stack buffers
    // need nothing.
    if (t->heap) MEfree(t->heap);
    if (t->national_heap) MEfree(t->national_heap);
    t->heap = nullptr;
    t->national_heap = nullptr;
}

uint16_t read_count(const DataValue *v)
{
    uint16_t n;
    // memcpy reads the two-byte count prefix without needing aligned data.
    std::memcpy(&n, v->db_data, 2);
    return n;
}

// Fills t from a source of a text type; on a non-zero answer nothing is
// held.
int32_t number_text(AdfControlBlock *cb, const DataValue *source, NumberText *t)
{
    // Both pointers start null so that release on any early return frees only what this call
    // allocated.
    t->heap = nullptr;
    t->national_heap = nullptr;
    DataValue converted{};
    const DataValue *src = source;
    // The absolute value is used, so a negative type code takes the same path as its positive one.
    const int32_t type = std::abs(source->db_datatype);

    // A national source is first converted into a char or varchar work value; the rest of the
    // function then reads that work value in place of the source.
    if (type == ADU_DT_NCHAR || type == ADU_DT_NVARCHAR) {
        int32_t room;
        if (type == ADU_DT_NCHAR) {
            if (source->db_length > 64001) return fail(cb, E_ADF5004_TEXT_TOO_LONG, __LINE__);
            // One char byte per two-byte unit: an nchar of 20 bytes gives a char work value of 10
            // bytes. The 64001-byte limit keeps room at 32000 or less, the same as kMaxText.
            room = source->db_length / 2;
            converted.db_datatype = ADU_DT_CHAR;
        } else {
            // The two count bytes must be present before read_count looks at them.
            if (source->db_length < 2) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            if (read_count(source) > kMaxText) return fail(cb, E_ADF5004_TEXT_TOO_LONG, __LINE__);
            // The units' bytes are halved and two count bytes added: a db_length of 42 gives (42 -
            // 2) / 2 + 2 = 22 bytes.
            room = (source->db_length - 2) / 2 + 2;
            converted.db_datatype = ADU_DT_VARCHAR;
        }
        if (room <= kNationalRoom) {
            converted.db_data = t->national_stack;
        } else {
            STATUS st = OK;
            t->national_heap = static_cast<char *>(QXMEreqmem(0, room, 0, &st));
            // Failure is a null block or a status other than OK; a block that came back with a bad
            // status is freed, so nothing is held on the error return.
            if (t->national_heap == nullptr || st != OK) {
                if (t->national_heap) MEfree(t->national_heap);
                t->national_heap = nullptr;
                return fail(cb, E_ADF2042_MEMALLOC, __LINE__);
            }
            converted.db_data = t->national_heap;
        }
        converted.db_length = room;
        converted.db_collation = source->db_collation;
        // A character that does not fit must fail the conversion: a cut
        // text would read as another number.
        const uint16_t saved = cb->string_truncation;
        cb->string_truncation = ADF_TRUNC_ERROR;
        const int32_t s = adu_nvchr_coerce(cb, const_cast<DataValue *>(source), &converted);
        // The saved mode is put back before the status is tested, so the session's truncation mode
        // is the same after success and after failure.
        cb->string_truncation = saved;
        if (s != STATUS_OK) {
            release(t);
            return s;
        }
        src = &converted;
    }

    // From here src is the original character source or the converted work value.
    const int32_t stype = std::abs(src->db_datatype);
    const char *bytes;
    int32_t length;
    // c and char values carry bytes with no count; the other text types have a two-byte count
    // before their bytes.
    const bool counted = !(stype == ADU_DT_C || stype == ADU_DT_CHAR);
    if (!counted) {
        bytes = static_cast<const char *>(src->db_data);
        length = src->db_length;
    } else {
        if (src->db_length < 2) {
            release(t);
            return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
        }
        length = read_count(src);
        // A count larger than the bytes after the prefix is a malformed value: with db_length 10
        // the count may be at most 8.
        if (length > src->db_length - 2) {
            release(t);
            return fail(cb, E_ADF1014_BAD_VALUE_FOR_DT, __LINE__);
        }
        bytes = static_cast<const char *>(src->db_data) + 2;
    }
    if (length > kMaxText) {
        release(t);
        return fail(cb, E_ADF5004_TEXT_TOO_LONG, __LINE__);
    }
    char *into = t->stack;
    // A length of exactly kStackText still fits the stack buffer, whose last byte takes the NUL.
    if (length > kStackText) {
        STATUS st = OK;
        t->heap = static_cast<char *>(QXMEreqmem(0, length + 1, 0, &st));
        if (t->heap == nullptr || st != OK) {
            if (t->heap) MEfree(t->heap);
            t->heap = nullptr;
            release(t);
            // Counted sources report text too long here, c and char sources report a memory
            // allocation failure.
            return fail(cb, counted ? E_ADF5004_TEXT_TOO_LONG : E_ADF2042_MEMALLOC, __LINE__);
        }
        into = t->heap;
    }
    // The readers get only the text pointer, never the length, so the end is marked with a NUL
    // after the copy.
    std::memcpy(into, bytes, length);
    into[length] = '\0';
    // On success the caller holds t and must call release once it has read the text.
    t->text = into;
    t->length = length;
    return STATUS_OK;
}

// A NUL inside the text would end it early and hide what follows: such
// text is not a number.
bool embedded_nul(const NumberText &t)
{
    // Example: length 5 with a NUL at index 2 gives strlen 2, so the text is treated as a syntax
    // error.
    return std::strlen(t.text) != static_cast<size_t>(t.length);
}

// Sign-extends a 1, 2 or 4 byte integer to 64 bits; any other length reads 8 bytes, so the width
// is checked with integer_width before each call.
int64_t read_signed(const void *p, int32_t length)
{
    switch (length) {
        case 1: {
            int8_t v;
            std::memcpy(&v, p, 1);
            return v;
        }
        case 2: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case 4: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default: {
            int64_t v;
            std::memcpy(&v, p, 8);
            return v;
        }
    }
}

bool integer_width(int32_t n) { return n == 1 || n == 2 || n == 4 || n == 8; }

// The float range test of the integer coercion; a NaN is out of range.
bool float_fits_int8(double d) { return d >= -kInt8Limit && d <= kInt8Limit; }

// Stores v by the destination's width, raising integer overflow.
int32_t store_integer(AdfControlBlock *cb, int64_t v, bool overflow, DataValue *destination)
{
    const int32_t len = destination->db_length;
    switch (len) {
        // Range checks by width; an overflow the caller already found stays set. At width 8 every
        // int64_t fits, so only the caller's flag counts.
        case 1: overflow = overflow || v < -128 || v > 127; break;
        case 2: overflow = overflow || v < -32768 || v > 32767; break;
        case 4: overflow = overflow || v < INT32_MIN || v > INT32_MAX; break;
        case 8: break;
        // A width other than 1, 2, 4 or 8 fails before anything is written.
        default: return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
    }
    // The low bytes of v, stored before the overflow is raised.
    switch (len) {
        case 1: {
            const int8_t x = static_cast<int8_t>(v);
            std::memcpy(destination->db_data, &x, 1);
            break;
        }
        case 2: {
            const int16_t x = static_cast<int16_t>(v);
            std::memcpy(destination->db_data, &x, 2);
            break;
        }
        case 4: {
            const int32_t x = static_cast<int32_t>(v);
            std::memcpy(destination->db_data, &x, 4);
            break;
        }
        default: std::memcpy(destination->db_data, &v, 8); break;
    }
    // The truncated bytes are already in place when integer overflow is raised; if the handler
    // lets the routine go on, it returns OK with them. Example: 300 into one byte stores 44, then
    // raises.
    if (overflow) EXsignal(EXINTOVF, 0);
    return STATUS_OK;
}

// A conversion into the decimal (p, s) at out that overflowed leaves a
// packed zero there, stored before the overflow is raised.
int32_t signal_decimal(int32_t status, void *out, int32_t p, int32_t s)
{
    // Any status other than CV_OVERFLOW comes back as OK here, so callers that can get other
    // failures test them first.
    if (status == CV_OVERFLOW) {
        // Zero is packed with the destination's precision and scale, so the destination holds a
        // valid decimal if the handler lets the routine go on.
        CVlpk(0, p, s, out);
        EXsignal(EXDECOVF, 0);
    }
    return STATUS_OK;
}

}  // namespace

// Numeric sources are read into a 64-bit value and flagged on overflow; store_integer then checks
// the destination's width (1, 2, 4 or 8) and writes. Byte sources are copied bit for bit. Text is
// read by cv_al8, and text that is not an integer literal is read again as a decimal and converted
// by a second call.
extern "C" int32_t adu_1int_coerce(AdfControlBlock *cb, DataValue *source, DataValue *destination)
{
    const int32_t type = std::abs(source->db_datatype);
    int64_t v = 0;
    bool overflow = false;

    switch (type) {
        case ADU_DT_INTEGER:
            if (!integer_width(source->db_length)) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            // Any valid width is widened to 64 bits; store_integer narrows it to the destination's
            // width.
            v = read_signed(source->db_data, source->db_length);
            break;
        case ADU_DT_BOOLEAN:
            if (source->db_length != 1) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            v = read_signed(source->db_data, 1);
            break;
        case ADU_DT_MONEY: {
            double cents;
            std::memcpy(&cents, source->db_data, 8);
            // Money holds cents in a double; the cast truncates toward zero: 1999 cents gives
            // 19.99, stored as 19, and -150 cents gives -1.5, stored as -1.
            const double units = cents / 100.0;
            // money(byte) takes any eight bytes: a NaN or a value beyond the
            // 64-bit range overflows instead of converting undefined.
            if (float_fits_int8(units))
                v = static_cast<int64_t>(units);
            else
                overflow = true;
            break;
        }
        case ADU_DT_DECIMAL: {
            // db_prec holds precision in its high byte and scale in its low byte: 0x0A02 gives p
            // 10, s 2.
            const int32_t p = static_cast<uint16_t>(source->db_prec) >> 8;
            const int32_t s = source->db_prec & 0xFF;
            STATUS st;
            // An 8-byte destination uses the 64-bit unpacker; narrower ones unpack into 32 bits,
            // and store_integer narrows further for widths 1 and 2.
            if (destination->db_length == 8) {
                st = CVpkl8(source->db_data, p, s, &v);
            } else {
                int32_t v4 = 0;
                st = CVpkl(source->db_data, p, s, &v4);
                v = v4;
            }
            // Overflow reaches store_integer with v as the unpacker left it; any other failure is
            // reported as internal.
            if (st == CV_OVERFLOW)
                overflow = true;
            else if (st != OK)
                return fail(cb, E_ADF9999_INTERNAL, __LINE__);
            break;
        }
        case ADU_DT_FLOAT: {
            double d;
            if (source->db_length == 4) {
                float f;
                std::memcpy(&f, source->db_data, 4);
                d = f;
            } else if (source->db_length == 8) {
                std::memcpy(&d, source->db_data, 8);
            } else {
                return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            }
            // A NaN fails both comparisons and is flagged; the cast truncates toward zero, so 2.9
            // gives 2 and -2.9 gives -2.
            if (float_fits_int8(d))
                v = static_cast<int64_t>(d);
            else
                overflow = true;
            break;
        }
        case ADU_DT_BYTE:
            // The bytes are copied with no range check, so source and destination widths must
            // match exactly.
            if (source->db_length != destination->db_length ||
                !integer_width(destination->db_length))
                return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            std::memcpy(destination->db_data, source->db_data, destination->db_length);
            return STATUS_OK;
        case ADU_DT_VBYTE: {
            if (source->db_length < 2) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            const int32_t count = read_count(source);
            if (count > source->db_length - 2)
                return fail(cb, E_ADF1014_BAD_VALUE_FOR_DT, __LINE__);
            if (count == 0) {
                v = 0;  // an empty value holds no byte to read
            } else {
                // The count must itself be an integer width: a 3-byte vbyte fails.
                if (!integer_width(count)) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
                v = read_signed(static_cast<const char *>(source->db_data) + 2, count);
            }
            break;
        }
        default: {
            if (!is_text_type(type))
                return no_coercion(cb, source->db_datatype, "integer", __LINE__);
            NumberText t;
            int32_t s = number_text(cb, source, &t);
            if (s != STATUS_OK) return s;
            // Text holding a NUL skips the reader and goes to the decimal path below as a syntax
            // error.
            STATUS st = embedded_nul(t) ? CV_SYNTAX : CV_fvp->cv_al8(t.text, &v);
            release(&t);
            if (st == CV_SYNTAX) {
                // Not an integer literal: read it as a decimal of scale 0 and
                // take that decimal's integer.
                unsigned char work[20] = {};
                int32_t p = cb->max_decimal_precision;
                // The session's decimal precision is used when it lies in 1 to 39, else 39; 39
                // digits take 39 / 2 + 1 = 20 bytes, the size of work.
                if (p > 39 || p <= 0) p = 39;
                DataValue dec{};
                dec.db_data = work;
                dec.db_length = p / 2 + 1;
                dec.db_datatype = ADU_DT_DECIMAL;
                // Scale 0 sits in the low byte: precision 39 gives db_prec 0x2700.
                dec.db_prec = static_cast<int16_t>(p << 8);
                // The original source is read again, not the copy already released; any failure
                // becomes bad number text.
                s = adu_1dec_coerce(cb, source, &dec);
                if (s != STATUS_OK) return fail(cb, E_ADF5003_BAD_NUMBER_TEXT, __LINE__);
                // The second call takes the decimal branch, so the recursion goes one level deep
                // and overflow there still passes through store_integer.
                return adu_1int_coerce(cb, &dec, destination);
            }
            // Any other reader failure stores zero and raises integer overflow through
            // store_integer.
            if (st != OK) {
                v = 0;
                overflow = true;
            }
            break;
        }
    }
    return store_integer(cb, v, overflow, destination);
}

// Numeric sources are packed by the CV routines into the destination's precision and scale, and
// signal_decimal stores zero and raises on overflow. Byte sources are copied without conversion.
// Text is first read as a decimal literal; text rejected as syntax is read as a float and that
// float is packed.
extern "C" int32_t adu_1dec_coerce(AdfControlBlock *cb, DataValue *source, DataValue *destination)
{
    const int32_t type = std::abs(source->db_datatype);
    const int32_t p = static_cast<uint16_t>(destination->db_prec) >> 8;
    const int32_t s = destination->db_prec & 0xFF;
    void *out = destination->db_data;

    switch (type) {
        case ADU_DT_INTEGER:
            switch (source->db_length) {
                // Widths up to 4 go through the 32-bit packer, width 8 through the 64-bit one.
                case 1:
                case 2:
                case 4:
                    return signal_decimal(
                        CVlpk(static_cast<int32_t>(read_signed(source->db_data, source->db_length)),
                              p, s, out),
                        out, p, s);
                case 8:
                    return signal_decimal(CVl8pk(read_signed(source->db_data, 8), p, s, out), out,
                                          p, s);
                default: return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            }
        case ADU_DT_FLOAT: {
            double d;
            if (source->db_length == 4) {
                float f;
                std::memcpy(&f, source->db_data, 4);
                d = f;
            } else if (source->db_length == 8) {
                std::memcpy(&d, source->db_data, 8);
            } else {
                return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            }
            return signal_decimal(CVfpk(p, s, out, d), out, p, s);
        }
        case ADU_DT_MONEY: {
            double cents;
            std::memcpy(&cents, source->db_data, 8);
            // Money is cents in a double: 12345 becomes 123.45 and is then packed with the
            // destination's scale.
            return signal_decimal(CVfpk(p, s, out, cents / 100.0), out, p, s);
        }
        case ADU_DT_DECIMAL: {
            const int32_t sp = static_cast<uint16_t>(source->db_prec) >> 8;
            const int32_t ss = source->db_prec & 0xFF;
            const STATUS st = CVpkpk(source->db_data, sp, ss, p, s, out);
            // CVpkpk repacks the source's digits into the destination's precision and scale;
            // statuses other than OK or overflow are reported as internal.
            if (st != OK && st != CV_OVERFLOW) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
            return signal_decimal(st, out, p, s);
        }
        case ADU_DT_BYTE:
            // The bytes are taken as the packed decimal itself, so the lengths must match exactly.
            if (source->db_length != destination->db_length)
                return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            std::memcpy(out, source->db_data, destination->db_length);
            return STATUS_OK;
        case ADU_DT_VBYTE: {
            if (source->db_length < 2) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            const int32_t count = read_count(source);
            if (count > source->db_length - 2)
                return fail(cb, E_ADF1014_BAD_VALUE_FOR_DT, __LINE__);
            // The count, not db_length, must equal the destination's length.
            if (count != destination->db_length) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            std::memcpy(out, static_cast<const char *>(source->db_data) + 2, count);
            return STATUS_OK;
        }
        default: {
            if (!is_text_type(type))
                return no_coercion(cb, source->db_datatype, "decimal", __LINE__);
            NumberText t;
            const int32_t r = number_text(cb, source, &t);
            if (r != STATUS_OK) return r;
            const char dc = decimal_character(cb);
            const bool nul = embedded_nul(t);
            // Text that CVapk rejects as syntax is read again as a float; its packed value then
            // depends on the float's digits, not the text's.
            STATUS st = nul ? CV_SYNTAX : CVapk(t.text, dc, p, s, out);
            if (st == CV_SYNTAX) {
                double d = 0;
                STATUS fs;
                if (nul)
                    fs = CV_SYNTAX;
                else if (cb->f8_style == 'l' && cb->f8_prec != 0)
                    fs = CVafL(t.text, dc, &d, cb->f8_prec);
                else
                    fs = CVaf(t.text, dc, &d);
                // Released only after the float reader's last use of t.text.
                release(&t);
                if (fs != OK) return fail(cb, E_ADF5003_BAD_NUMBER_TEXT, __LINE__);
                return signal_decimal(CVfpk(p, s, out, d), out, p, s);
            }
            release(&t);
            // Failures other than overflow become bad number text; overflow leaves a packed zero
            // through signal_decimal.
            if (st != OK && st != CV_OVERFLOW) return fail(cb, E_ADF5003_BAD_NUMBER_TEXT, __LINE__);
            return signal_decimal(st, out, p, s);
        }
    }
}

// Numeric sources become a double first; text is read with the session's float style for the
// destination's width; byte and vbyte sources copy raw bytes into the float. On the shared path a
// four-byte destination is checked against kFloat4Limit before it is narrowed.
extern "C" int32_t adu_1flt_coerce(AdfControlBlock *cb, DataValue *source, DataValue *destination)
{
    const int32_t type = std::abs(source->db_datatype);
    double d = 0;

    switch (type) {
        case ADU_DT_INTEGER:
            if (!integer_width(source->db_length)) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            // A double has a 53-bit mantissa, so an 8-byte integer above 2^53 may lose its low
            // digits.
            d = static_cast<double>(read_signed(source->db_data, source->db_length));
            break;
        case ADU_DT_FLOAT:
            if (source->db_length == 4) {
                float f;
                std::memcpy(&f, source->db_data, 4);
                d = f;
            } else if (source->db_length == 8) {
                std::memcpy(&d, source->db_data, 8);
            } else {
                return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            }
            break;
        case ADU_DT_DECIMAL:
            // Precision comes from the high byte of db_prec, scale from the low byte.
            CVpkf(source->db_data, static_cast<uint16_t>(source->db_prec) >> 8,
                  source->db_prec & 0xFF, &d);
            break;
        case ADU_DT_BYTE:
        // The bytes become the float's storage with no numeric conversion and no range check.
        case ADU_DT_VBYTE: {
            const unsigned char *bytes = static_cast<const unsigned char *>(source->db_data);
            int32_t n = source->db_length;
            if (type == ADU_DT_VBYTE) {
                if (n < 2) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
                const int32_t count = read_count(source);
                if (count > n - 2) return fail(cb, E_ADF1014_BAD_VALUE_FOR_DT, __LINE__);
                bytes += 2;
                n = count;
            }
            const int32_t width = destination->db_length;
            // Bytes past the destination's width must all be zero; the first non-zero one is
            // reported by its position: with 10 bytes into float8 and byte 9 non-zero, position 9
            // is reported.
            for (int32_t i = width; i < n; ++i) {
                if (bytes[i] != 0) {
                    const int16_t position = static_cast<int16_t>(i);
                    return aduErrorFcn(cb, E_ADF900C_FLOAT_BYTES, kUnit, __LINE__, 4, 0,
                                       width == 8 ? "float8" : "float4", 2, &position);
                }
            }
            // A shorter source is copied and padded with zero bytes: 3 bytes into float4 gives
            // those 3 and one zero byte.
            const int32_t copied = n < width ? n : width;
            std::memcpy(destination->db_data, bytes, copied);
            std::memset(static_cast<char *>(destination->db_data) + copied, 0, width - copied);
            return STATUS_OK;
        }
        default: {
            if (!is_text_type(type)) {
                char target[ADI_TYNAME_BUFFER];
                // Unlike the other coercions, the target name here comes from the destination's
                // type.
                adi_tyname(cb, destination->db_datatype, target);
                return no_coercion(cb, source->db_datatype, target, __LINE__);
            }
            NumberText t;
            const int32_t r = number_text(cb, source, &t);
            if (r != STATUS_OK) return r;
            int32_t n;
            // Destinations of 8 or more bytes use the f8 settings, others the f4 settings; n is
            // non-zero only for style 'l' with a precision set.
            if (destination->db_length >= 8)
                n = cb->f8_style == 'l' ? cb->f8_prec : 0;
            else
                n = cb->f4_style == 'l' ? cb->f4_prec : 0;
            const char dc = decimal_character(cb);
            STATUS st;
            if (embedded_nul(t))
                st = CV_SYNTAX;
            else if (n != 0)
                st = CVafL(t.text, dc, &d, n);
            else
                st = CVaf(t.text, dc, &d);
            release(&t);
            // Every failure, including text holding a NUL, is bad number text.
            if (st != OK) return fail(cb, E_ADF5003_BAD_NUMBER_TEXT, __LINE__);
            break;
        }
    }

    // Only four-byte destinations are checked; an 8-byte destination gets the double as is. A NaN
    // fails both comparisons and is stored as a float NaN.
    if (destination->db_length == 4) {
        if (d < -kFloat4Limit || d > kFloat4Limit) {
            const float zero = 0.0f;
            std::memcpy(destination->db_data, &zero, 4);
            // Zero is stored before the raise, so a handler that lets the routine go on leaves a
            // defined value, and the routine then answers OK.
            EXsignal(EXFLTOVF, 0);
            return STATUS_OK;
        }
        const float f = static_cast<float>(d);
        std::memcpy(destination->db_data, &f, 4);
    } else {
        std::memcpy(destination->db_data, &d, 8);
    }
    return STATUS_OK;
}

extern "C" int32_t adu_2dec_convert(AdfControlBlock *cb, DataValue *source, DataValue *,
                                    DataValue *destination)
{
    // The second operand is ignored; the destination's precision and scale alone decide the
    // result.
    return adu_1dec_coerce(cb, source, destination);
}
