// Arrays and vectors as text, as bytes and as other arrays; their compares
// and the vector functions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "../adc/adcmeta.h"
#include "adc.h"
#include "adires.h"
#include "admeta.h"
#include "adumeta.h"
#include "adustr.h"
#include "bt.h"
#include "cv.h"

namespace {

// Unit name passed with the source line to every error this file reports through adcmeta::fail,
// fail_type and aduErrorFcn.
constexpr char kUnit[] = "common/adf/adu/adumetatypes";
// In compare mode each text element is converted into a zeroed stack buffer of this many bytes;
// read_or_compare refuses a wider element with an internal error before reading any text.
constexpr int32_t kCompareElementMax = 64;

using adcmeta::Shape;
using adumeta::ElementCoercion;

// Reports E_ADF9999_INTERNAL at the caller's line; used where an operand has a type, length or
// shape the code does not handle.
int32_t internal(AdfControlBlock *cb, int32_t line)
{
    return adcmeta::fail(cb, E_ADF9999_INTERNAL, kUnit, line);
}

// Both signs are accepted: throughout this file a negative datatype marks a value whose last byte
// is a null byte, so lengths are taken one byte shorter for it.
bool is_array(int32_t id) { return id == ADF_DT_ARRAY || id == -ADF_DT_ARRAY; }

// The word put into text error messages, chosen by the shape's vector flag.
const char *kind_text(const Shape &s) { return s.vector ? "vector" : "array"; }

// The routine of an instance through its lookup row; null when none.
ADF_ROUTINE routine_of(int16_t fiid)
{
    // Instance ids fall into three ranges, each mapped to a row of fi_lookup: ids up to
    // max_builtin_fi_id are rows as they are; ids up to 16382 follow the builtins; larger ids
    // start at user_fi_base. With max_builtin_fi_id 500, id 8192 gives row 8192 + 500 - 8191 =
    // 501, the row just after the last builtin.
    const ServerControlBlock *b = Adf_globs;
    if (b == nullptr || b->fi_lookup == nullptr || fiid < 0) return nullptr;
    int32_t row;
    if (fiid <= b->max_builtin_fi_id)
        row = fiid;
    else if (fiid <= 16382)
        row = fiid + b->max_builtin_fi_id - 8191;
    else
        row = b->user_fi_base + fiid - 16383;
    // One bound check covers a negative row from the arithmetic and a row past the table, so a bad
    // id yields null rather than an out-of-range read.
    if (row < 0 || row >= b->fi_lookup_size) return nullptr;
    return b->fi_lookup[row].fl_routine;
}

// The coercion routine from one type to another (absolute ids); 0x22010
// when there is no instance or it has no routine.
int32_t coercion_of(AdfControlBlock *cb, int32_t from, int32_t to, ElementCoercion *routine)
{
    // The error code is saved so that a failed lookup leaves no code of its own: it is restored,
    // then E_ADF2010_BAD_FIID is reported in its place. A missing routine reports the same error.
    int16_t fiid = -1;
    const int32_t saved = cb->err_block.err_code;
    if (adi_ficoerce(cb, adf_base_type(static_cast<int16_t>(from)),
                     adf_base_type(static_cast<int16_t>(to)), &fiid) != STATUS_OK) {
        cb->err_block.err_code = saved;
        return adcmeta::fail(cb, E_ADF2010_BAD_FIID, kUnit, __LINE__);
    }
    const ADF_ROUTINE r = routine_of(fiid);
    if (r == nullptr) return adcmeta::fail(cb, E_ADF2010_BAD_FIID, kUnit, __LINE__);
    // Through void (*)(void), the type that converts to any function type.
    *routine = reinterpret_cast<ElementCoercion>(reinterpret_cast<void (*)(void)>(r));
    return STATUS_OK;
}

// Where a string operand's bytes are and how many: char, byte and c whole
// (less a nullable value's null byte), varchar, varbyte and text after
// their count.  False for other types.
bool text_span(const DataValue *v, const unsigned char **p, int32_t *len, bool *counted)
{
    // For a nullable operand the trailing null byte is excluded from the usable length before
    // either layout is read.
    const int32_t t = adf_base_type(v->db_datatype);
    const int32_t total = v->db_length - (v->db_datatype < 0 ? 1 : 0);
    const auto *d = static_cast<const unsigned char *>(v->db_data);
    // No data, or a usable length below zero, means there is nothing to read; callers turn false
    // into E_ADF5001_META_OPERAND.
    if (d == nullptr || total < 0) return false;
    // Fixed-length ids: every usable byte is text, trailing blanks included.
    if (t == 20 || t == 23 || t == 32) {
        *p = d;
        *len = total;
        *counted = false;
        return true;
    }
    if (t == 21 || t == 24 || t == 37) {
        // Counted ids: the first two bytes hold the count in native byte order, and the count is
        // clipped to the bytes after it; a usable length of 10 with a stored count of 50 gives 8
        // text bytes.
        if (total < 2) return false;
        uint16_t n;
        std::memcpy(&n, d, 2);
        *p = d + 2;
        *len = std::min<int32_t>(n, total - 2);
        *counted = true;
        return true;
    }
    return false;
}

// ---- Reading --------------------------------------------------------------

constexpr int32_t kSyntax = 4;
// Internal statuses of the reader, kept apart from STATUS_OK and from error codes. kEnded means
// the text ran out where an opening bracket was due; one_dim_in turns it into kSyntax for any
// inner level, so only an empty or all-blank text at the outermost level can report it.
constexpr int32_t kEnded = 5;
// Returned up through every level to stop the walk at the first element that differs;
// read_or_compare turns it back into STATUS_OK.
constexpr int32_t kCompared = -1;  // compare mode: a difference was found

// State of one read or compare. pos only moves forward; element.db_data steps through the target's
// element slots in text order, one element length per converted element, so the text order is the
// storage order.
struct MetaTextCursor {
    AdfControlBlock *cb;
    const Shape *shape;
    DataValue element;  // data pointer advances by the element length
    const unsigned char *begin, *pos, *end;
    char separator;
    // Set by extra_separator: a space when the session's decimal character equals the separator,
    // else -1. It lets a comma both separate elements and sit inside a decimal number.
    int extra;  // the extra separator character, or -1
    ElementCoercion coerce;
    // The character named in a syntax error; 0xFF when the text ended before an opening bracket.
    unsigned char expected;
    // Compare mode: the array compared with, its element pointer, the result.
    bool comparing;
    // Compare mode walks this copy of the stored element slot while element itself stays at the
    // first slot and only supplies the type and length of each conversion.
    DataValue compared;
    int32_t result;
};

// Only the space character is skipped; tabs and other blanks are left as text.
void skip_blanks(MetaTextCursor &c)
{
    while (c.pos < c.end && *c.pos == ' ') ++c.pos;
}

// Each level may open with any of the four brackets, and only the matching closer ends that level,
// so "{[1,2],(3,4)}" is read like "[[1,2],[3,4]]". Zero means the character opens nothing.
char closing_of(unsigned char open)
{
    switch (open) {
        case '[': return ']';
        case '{': return '}';
        case '(': return ')';
        case '<': return '>';
        default: return 0;
    }
}

// The scanned bytes are wrapped as a type 20 value of exactly the scanned length, so spaces
// between an element and its separator are part of the text handed to the conversion.
int32_t convert_element(MetaTextCursor &c, const unsigned char *start, int32_t length)
{
    DataValue text{};
    text.db_data = const_cast<unsigned char *>(start);
    text.db_length = length;
    text.db_datatype = 20;
    text.db_collation = 8;
    // Read mode: the conversion writes straight into the current slot, then the slot pointer moves
    // on by one element length.
    if (!c.comparing) {
        const int32_t st = c.coerce(c.cb, &text, &c.element);
        if (st != STATUS_OK) return st;
        c.element.db_data = static_cast<unsigned char *>(c.element.db_data) + c.element.db_length;
        return STATUS_OK;
    }
    // Compare mode: the text element is converted into a zeroed buffer so the stored array is
    // never written, then compared with the stored element. Text element is the first operand, so
    // the result's sign is text against array.
    alignas(8) unsigned char temp[kCompareElementMax];
    std::memset(temp, 0, sizeof temp);
    DataValue t = c.element;
    t.db_data = temp;
    int32_t st = c.coerce(c.cb, &text, &t);
    if (st != STATUS_OK) return st;
    int32_t r = 0;
    st = adc_compare(c.cb, &t, &c.compared, &r);
    if (st != STATUS_OK) return st;
    // The stored-element pointer advances only after a successful compare, keeping it in step with
    // the text.
    c.compared.db_data = static_cast<unsigned char *>(c.compared.db_data) + c.compared.db_length;
    // The first difference ends the whole walk; later elements are neither converted nor checked.
    if (r != 0) {
        c.result = r;
        return kCompared;
    }
    return STATUS_OK;
}

// Reads one bracketed level k, outermost being n-1: exactly extent[k] items, nested levels when k
// > 0, elements when k is 0. A count mismatch is a syntax error: with extent 3, "[1,2]" fails at
// the ']' expecting ','; "[1,2,3,4]" fails at the fourth item's comma expecting ']'.
int32_t one_dim_in(MetaTextCursor &c, int32_t k)
{
    skip_blanks(c);
    // Nothing left where a level should open; the caller decides whether that is an empty text or
    // a truncated one.
    if (c.pos >= c.end) {
        c.expected = 0xFF;
        return kEnded;
    }
    const char close = closing_of(*c.pos);
    if (close == 0) {
        c.expected = '[';
        return kSyntax;
    }
    ++c.pos;
    const int64_t extent = c.shape->extent[k];
    for (int64_t j = 0; j < extent; ++j) {
        skip_blanks(c);
        if (j > 0) {
            if (c.pos >= c.end || *c.pos != c.separator) {
                c.expected = static_cast<unsigned char>(c.separator);
                return kSyntax;
            }
            ++c.pos;
            // The extra space after a separator is skipped only between elements of the innermost
            // level, and only once.
            if (c.extra >= 0 && k == 0 && c.pos < c.end && *c.pos == c.extra) ++c.pos;
        }
        skip_blanks(c);
        if (k > 0) {
            const int32_t st = one_dim_in(c, k - 1);
            // Text ending inside an outer level is a syntax error, not kEnded; any other status,
            // including kCompared, passes up as it is.
            if (st != STATUS_OK) return st == kEnded ? kSyntax : st;
            continue;
        }
        const unsigned char *start = c.pos;
        // An element runs up to the end of the text, a NUL byte, the closing bracket of this
        // level, or a separator that counts; other bracket characters inside an element are kept
        // as element text.
        while (c.pos < c.end && *c.pos != 0 && *c.pos != close) {
            // With an extra separator set, a separator only ends an element when the next byte is
            // that extra character. With a decimal comma, "[1,5, 2,5]" reads the elements "1,5"
            // and "2,5".
            if (*c.pos == c.separator &&
                (c.extra < 0 || (c.pos + 1 < c.end && c.pos[1] == c.extra)))
                break;
            ++c.pos;
        }
        // An element with no bytes, as in "[1,,2]", fails before conversion; read_or_compare
        // reports it through the non-syntax form of E_ADF2067.
        if (c.pos == start) return E_ADF5003_META_EMPTY;
        const int32_t st = convert_element(c, start, static_cast<int32_t>(c.pos - start));
        if (st != STATUS_OK) return st;
    }
    // After the last item only the matching closer may follow, blanks aside; blanks after the
    // closer are also consumed so trailing spaces on the text are accepted.
    skip_blanks(c);
    if (c.pos >= c.end || *c.pos != close) {
        c.expected = static_cast<unsigned char>(close);
        return kSyntax;
    }
    ++c.pos;
    skip_blanks(c);
    return STATUS_OK;
}

// Returns the extra separator as an int so -1 can mean none; the decimal character counts only
// when decimal_given is set.
int32_t extra_separator(const AdfControlBlock *cb, char separator)
{
    return (cb->decimal_given != 0 && cb->decimal_char[0] == separator) ? ' ' : -1;
}

// Reads the text into the target (or compares it with the array); the
// common part of adu_asciitometa and adu_meta_compare_sa.
int32_t read_or_compare(AdfControlBlock *cb, DataValue *text, DataValue *array, DataValue *desc,
                        ElementCoercion coerce, int32_t *result)
{
    // Shared by reading and comparing: a non-null result selects compare mode, in which the array
    // is only read and the outcome goes to *result.
    const unsigned char *tp;
    int32_t tlen;
    bool counted;
    if (!text_span(text, &tp, &tlen, &counted))
        return adcmeta::fail(cb, E_ADF5001_META_OPERAND, kUnit, __LINE__);
    if (!is_array(array->db_datatype))
        return adcmeta::fail_type(cb, array->db_datatype, kUnit, __LINE__);
    adcmeta::FormatGuard formats(cb);
    Shape s;
    // The shape comes from the array and its descriptor, and check_fits must accept it against the
    // value before any element address is formed from prefix and element length.
    int32_t st = adcmeta::find(cb, array, desc, s);
    if (st != STATUS_OK) return st;
    st = adcmeta::check_fits(cb, s, array, kUnit, __LINE__);
    if (st != STATUS_OK) return st;
    MetaTextCursor c{};
    c.cb = cb;
    c.shape = &s;
    // The first element slot is the array data after the shape's prefix bytes.
    c.element.db_data = static_cast<unsigned char *>(array->db_data) + s.prefix;
    c.element.db_length = s.element_length;
    c.element.db_datatype = adf_base_type(s.element_type);
    c.element.db_prec = s.element_prec;
    c.element.db_collation = s.element_collation;
    c.begin = c.pos = tp;
    c.end = tp + tlen;
    c.separator = ',';
    c.extra = extra_separator(cb, ',');
    c.coerce = coerce;
    c.comparing = result != nullptr;
    if (c.comparing) {
        // Compare mode converts each element into the fixed kCompareElementMax-byte buffer, so a
        // wider element is refused here.
        if (s.element_length > kCompareElementMax) return internal(cb, __LINE__);
        // Both walks start at the first stored element.
        c.compared = c.element;
    }
    // The walk starts at the outermost dimension and recurses inward to the elements at level 0.
    st = one_dim_in(c, s.n - 1);
    // Byte offset in the text where reading stopped; it is reported in every text error below.
    const int32_t where = static_cast<int32_t>(c.pos - c.begin);
    if (st == kCompared) {
        *result = c.result;
        return STATUS_OK;
    }
    if (st != STATUS_OK) {
        bp_metau();
        // Syntax errors name the expected character, one byte long (0xFF when the text ran out).
        if (st == kSyntax) {
            return aduErrorFcn(cb, E_ADF2067_META_TEXT, kUnit, __LINE__, 6, 1, &c.expected, 0,
                               kind_text(s), 4, &where);
        }
        // Every other failure, such as an empty element or a failed conversion, is reported as
        // E_ADF2067 with the word "numeric"; the conversion's own status is not returned.
        return aduErrorFcn(cb, E_ADF2067_META_TEXT, kUnit, __LINE__, 6, 0, "numeric", 0,
                           kind_text(s), 4, &where);
    }
    // Anything other than spaces after the outermost closer is an error at its offset.
    if (c.pos < c.end) {
        bp_metau();
        return aduErrorFcn(cb, E_ADF2069_META_LEFT, kUnit, __LINE__, 4, 0, kind_text(s), 4, &where);
    }
    // Bytes of the value after the elements, the null byte and a null
    // bitmap aside.
    if (!c.comparing && s.element_length > 0) {
        // Read mode only: bytes of the value beyond the elements, the value's null byte and, for
        // nullable elements, the padding to a multiple of 8 plus one bitmap bit per element, are
        // counted as missing elements. Prefix 16, 3 elements of 4 bytes: used 28, padding 4,
        // bitmap 1; a 40-byte value leaves 35 - 28 = 7 bytes, so 1 missing.
        int64_t end = static_cast<int64_t>(array->db_length) - (array->db_datatype < 0 ? 1 : 0);
        const int64_t used = s.prefix + s.count * s.element_length;
        if (s.element_type < 0) end -= ((used + 7) / 8 * 8 - used) + (s.count + 7) / 8;
        const int64_t left = end - used;
        if (left > 0) {
            const int32_t missing = static_cast<int32_t>(left / s.element_length);
            bp_metau();
            return aduErrorFcn(cb, E_ADF2068_META_MISSING, kUnit, __LINE__, 4, 0, kind_text(s), 4,
                               &missing);
        }
    }
    // Compare mode reaching here found every element equal and the text fully consumed.
    if (c.comparing) {
        *result = 0;
        return STATUS_OK;
    }
    // Elements read from text are never NULL.
    auto *d = static_cast<unsigned char *>(array->db_data);
    // The null bitmap sits at the first multiple of 8 bytes after the elements; all its bits are
    // cleared because every element was just read from text.
    if (s.element_type < 0) {
        const int64_t used = s.prefix + s.count * s.element_length;
        std::memset(d + (used + 7) / 8 * 8, 0, static_cast<size_t>((s.count + 7) / 8));
    }
    // The value's own null byte is cleared, then adc_metafix runs last, after all element bytes
    // and the bitmap are in place.
    if (array->db_datatype < 0) d[array->db_length - 1] = 0;
    return adc_metafix(cb, array, desc);
}

// ---- Writing --------------------------------------------------------------

struct MetaWriter {
    // State of one write into the text area [out, wend). full is set by the first character that
    // does not fit and stays set, so every later put is a no-op and finish_output reports the
    // truncation.
    AdfControlBlock *cb;
    const Shape *shape;
    DataValue element;
    unsigned char *out, *wpos, *wend;
    char open, separator, close;
    int extra;
    // Room, in bytes, that must be free before an element is started; zero when adu_metatoascii
    // cannot derive it.
    int64_t min_free;
    bool full;
    bool keep_blanks;
};

// Returns false once the area is full; callers stop writing but return STATUS_OK, so truncation is
// left to finish_output rather than reported as an error.
bool put(MetaWriter &w, char ch)
{
    if (w.full) return false;
    if (w.wpos >= w.wend) {
        w.full = true;
        return false;
    }
    *w.wpos++ = static_cast<unsigned char>(ch);
    return true;
}

// Writes level k the same way one_dim_in reads it: open bracket, extent[k] items split by the
// separator, close bracket. A non-OK status comes only from element display conversion; running
// out of room returns STATUS_OK with full set.
int32_t one_dim_out(MetaWriter &w, int32_t k)
{
    if (!put(w, w.open)) return STATUS_OK;
    const int64_t extent = w.shape->extent[k];
    for (int64_t j = 0; j < extent; ++j) {
        if (j > 0) {
            if (!put(w, w.separator)) return STATUS_OK;
            // The extra space after a separator is written only between innermost elements,
            // mirroring where the reader skips it.
            if (k == 0 && w.extra >= 0 && !put(w, static_cast<char>(w.extra))) return STATUS_OK;
        }
        if (k > 0) {
            const int32_t st = one_dim_out(w, k - 1);
            if (st != STATUS_OK || w.full) return st;
            continue;
        }
        // An element is not started when less than min_free bytes remain; the output is then
        // marked full even though some bytes are still unused.
        if (w.wend - w.wpos < w.min_free) {
            w.full = true;
            return STATUS_OK;
        }
        // The element's display text, at its full width, then as much of
        // it as there is room for.
        int32_t dflt = 0, worst = 0;
        // The worst-case display width sizes the scratch buffer, with at least one byte so the
        // buffer is never empty.
        int32_t st = adc_tmlen(w.cb, &w.element, &dflt, &worst);
        if (st != STATUS_OK) return st;
        std::string buf(static_cast<size_t>(std::max(worst, 1)), ' ');
        DataValue text{};
        text.db_data = buf.data();
        text.db_length = static_cast<int32_t>(buf.size());
        text.db_datatype = 20;
        int32_t written = 0;
        st = adc_tmcvt(w.cb, &w.element, &text, &written);
        if (st != STATUS_OK) return st;
        size_t from = 0;
        // The written count is clipped to the buffer, and a negative count writes nothing.
        const size_t n = std::min<size_t>(static_cast<size_t>(std::max(written, 0)), buf.size());
        // Leading blanks of the display text are dropped unless the client set
        // ADF_CLIENT_ARRAY_KEEP_BLANKS.
        if (!w.keep_blanks)
            while (from < n && buf[from] == ' ') ++from;
        for (size_t i = from; i < n; ++i)
            if (!put(w, buf[i])) return STATUS_OK;
        w.element.db_data = static_cast<unsigned char *>(w.element.db_data) + w.element.db_length;
    }
    // A closer that does not fit just leaves full set; the result of put is not needed here.
    put(w, w.close);
    return STATUS_OK;
}

// Ends a text output: the count of a varying output, blanks after a fixed
// one, then the truncation option when it was full.
int32_t finish_output(AdfControlBlock *cb, DataValue *out, unsigned char *start,
                      unsigned char *wpos, unsigned char *wend, bool counted, bool full)
{
    // n is the number of text bytes written. A counted output gets n in its two-byte count; a
    // fixed output is padded with spaces to its end. The output's null byte is cleared in both
    // cases.
    const int32_t n = static_cast<int32_t>(wpos - start);
    if (counted) {
        const uint16_t count = static_cast<uint16_t>(n);
        std::memcpy(static_cast<unsigned char *>(out->db_data), &count, 2);
    } else {
        std::memset(wpos, ' ', static_cast<size_t>(wend - wpos));
    }
    if (out->db_datatype < 0) static_cast<unsigned char *>(out->db_data)[out->db_length - 1] = 0;
    // When the text was cut short, the session's truncation setting decides: a warning bumps
    // warning_count and char_trunc_count; error mode returns E_ADF20C5 after the truncated text
    // has already been written; other settings pass silently.
    if (!full) return STATUS_OK;
    switch (cb->string_truncation) {
        case ADF_TRUNC_WARN:
            ++cb->warning_count;
            ++cb->char_trunc_count;
            return STATUS_OK;
        case ADF_TRUNC_ERROR: return adcmeta::fail(cb, E_ADF20C5_META_TRUNC, kUnit, __LINE__);
        default: return STATUS_OK;
    }
}

// ---- Elements as numbers ----------------------------------------------------

// Element i of a vector as a double; false when its type and length are
// not read (its terms are then left out).
bool element_double(const Shape &s, const unsigned char *p, int16_t dec_prec, double *out)
{
    // Type 30 is read as a signed integer of 1, 2, 4 or 8 bytes, type 31 as a 4- or 8-byte float,
    // type 10 through CVpkf8 with precision in the high byte of dec_prec and scale in the low
    // byte: 0x0502 gives precision 5, scale 2. An 8-byte integer above 2^53 loses precision as a
    // double.
    const int32_t t = adf_base_type(s.element_type);
    switch (t) {
        case 30:
            switch (s.element_length) {
                case 1: *out = static_cast<int8_t>(*p); return true;
                case 2: {
                    int16_t v;
                    std::memcpy(&v, p, 2);
                    *out = v;
                    return true;
                }
                case 4: {
                    int32_t v;
                    std::memcpy(&v, p, 4);
                    *out = v;
                    return true;
                }
                case 8: {
                    int64_t v;
                    std::memcpy(&v, p, 8);
                    *out = static_cast<double>(v);
                    return true;
                }
                default: return false;
            }
        case 31:
            if (s.element_length == 4) {
                float v;
                std::memcpy(&v, p, 4);
                *out = v;
                return true;
            }
            if (s.element_length == 8) {
                std::memcpy(out, p, 8);
                return true;
            }
            return false;
        case 10: {
            const int32_t prec = (static_cast<uint16_t>(dec_prec) >> 8) & 0xFF;
            const int32_t scale = dec_prec & 0xFF;
            return CVpkf8(p, prec, scale, out) == 0;
        }
        default: return false;
    }
}

// The vector operand's descriptor read as a MetaDescriptor, checked, and
// its elements within the value.
int32_t vector_shape(AdfControlBlock *cb, DataValue *v, DataValue *desc, Shape &s)
{
    // A vector function needs a descriptor with data; find_descriptor reads the shape from it, and
    // check_fits then checks that shape against the value.
    if (desc == nullptr || desc->db_data == nullptr) return internal(cb, __LINE__);
    int32_t st = adcmeta::find_descriptor(cb, desc, s);
    if (st != STATUS_OK) return st;
    return adcmeta::check_fits(cb, s, v, kUnit, __LINE__);
}

// Exactly the types element_double can read; the vector functions refuse anything else with an
// internal error.
bool numeric_element(const Shape &s)
{
    const int32_t t = adf_base_type(s.element_type);
    return t == 30 || t == 31 || t == 10;
}

// The result must be a type 31 value with data and 4 or 8 usable bytes. NaN and infinities fail
// the range test because they are not <= the largest double; a 4-byte result also fails when the
// float overflows, as 1e300 does.
int32_t store_float(AdfControlBlock *cb, double value, DataValue *result)
{
    if (adf_base_type(result->db_datatype) != 31 || result->db_data == nullptr)
        return internal(cb, __LINE__);
    if (!(std::fabs(value) <= std::numeric_limits<double>::max()))
        return adcmeta::fail(cb, E_ADF1123_VEC_RANGE, kUnit, __LINE__);
    const int32_t len = result->db_length - (result->db_datatype < 0 ? 1 : 0);
    if (len == 8) {
        std::memcpy(result->db_data, &value, 8);
    } else if (len == 4) {
        const float f = static_cast<float>(value);
        if (std::isinf(f)) return adcmeta::fail(cb, E_ADF1123_VEC_RANGE, kUnit, __LINE__);
        std::memcpy(result->db_data, &f, 4);
    } else {
        return internal(cb, __LINE__);
    }
    adf_clear_null(result);
    return STATUS_OK;
}

// The metric or norm name: its significant text, lower-cased, when it is
// no longer than the longest name (else empty: no name matches).
struct MetricName {
    // Holds the lower-cased name without trailing blanks; length 0 means the name was empty or
    // longer than 24 bytes.
    char text[24];
    size_t length;
    bool is(const char *name) const
    {
        return std::strlen(name) == length && std::memcmp(text, name, length) == 0;
    }
};

// Trailing blanks are dropped and A to Z lowered byte by byte; leading blanks stay, so "  L2"
// matches no name. A name with no match leaves length 0, and is() with any of the non-empty names
// used here is then false.
int32_t name_of(AdfControlBlock *cb, DataValue *name, MetricName *out)
{
    char *addr = nullptr;
    int32_t st = adu_3straddr(cb, name, &addr);
    if (st != STATUS_OK) return st;
    int32_t len = 0;
    st = adu_size(cb, name, &len);
    if (st != STATUS_OK) return st;
    while (len > 0 && addr[len - 1] == ' ') --len;
    out->length = 0;
    if (len <= 0 || static_cast<size_t>(len) > sizeof out->text) return STATUS_OK;
    for (int32_t i = 0; i < len; ++i) {
        const char ch = addr[i];
        out->text[i] = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    out->length = static_cast<size_t>(len);
    return STATUS_OK;
}

// kHamming has no arithmetic sums; adu_vector_distance counts differing elements for it.
enum Metric { kL2, kSquared, kManhattan, kDot, kCosine, kHamming };

// sum carries the result of every metric; saa and sbb, the squared lengths of the two vectors, are
// filled only for cosine.
struct Sums {
    double sum = 0, saa = 0, sbb = 0;
};

// The sums of a metric over n elements of one plain type, in order.
template <typename T, Metric M>
void sums_of(const unsigned char *pa, const unsigned char *pb, int64_t n, Sums &s)
{
    // Elements are copied out with memcpy, so the vector data need not be aligned for T; every
    // element is widened to double before any arithmetic.
    for (int64_t i = 0; i < n; ++i) {
        T ta, tb;
        std::memcpy(&ta, pa + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
        std::memcpy(&tb, pb + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
        const double x = static_cast<double>(ta), y = static_cast<double>(tb);
        // L2 and squared Euclidean gather the same sum of squared differences; only L2 takes the
        // square root afterwards.
        if constexpr (M == kL2 || M == kSquared) {
            s.sum += (x - y) * (x - y);
        } else if constexpr (M == kManhattan) {
            s.sum += std::fabs(x - y);
        } else if constexpr (M == kDot) {
            s.sum += x * y;
        } else {
            s.sum += x * y;
            s.saa += x * x;
            s.sbb += y * y;
        }
    }
}

template <typename T>
void sums_by_metric(Metric m, const unsigned char *pa, const unsigned char *pb, int64_t n, Sums &s)
{
    // kHamming falls to the default and adds nothing here.
    switch (m) {
        case kL2: sums_of<T, kL2>(pa, pb, n, s); break;
        case kSquared: sums_of<T, kSquared>(pa, pb, n, s); break;
        case kManhattan: sums_of<T, kManhattan>(pa, pb, n, s); break;
        case kDot: sums_of<T, kDot>(pa, pb, n, s); break;
        case kCosine: sums_of<T, kCosine>(pa, pb, n, s); break;
        default: break;
    }
}

}  // namespace

namespace adumeta {

int32_t meta_read_text(AdfControlBlock *cb, DataValue *text, DataValue *target_descriptor,
                       DataValue *target, ElementCoercion coerce)
{
    // Reads with the caller's conversion routine; no coercion lookup is made.
    return read_or_compare(cb, text, target, target_descriptor, coerce, nullptr);
}

int32_t meta_compare_text(AdfControlBlock *cb, DataValue *text, DataValue *array,
                          DataValue *descriptor, int32_t *result, ElementCoercion coerce)
{
    return read_or_compare(cb, text, array, descriptor, coerce, result);
}

}  // namespace adumeta

extern "C" {

// Empty body; every error path in this file calls it just before reporting.
void bp_metau(void) {}

// The text and target are checked and the shape found first only to learn the element type, so the
// conversion from type 20, the type convert_element gives each element's text, can be looked up;
// read_or_compare then repeats these checks and finds the shape again.
int32_t adu_asciitometa(AdfControlBlock *cb, DataValue *text, DataValue *target_descriptor,
                        DataValue *target)
{
    const unsigned char *tp;
    int32_t tlen;
    bool counted;
    if (!text_span(text, &tp, &tlen, &counted))
        return adcmeta::fail(cb, E_ADF5001_META_OPERAND, kUnit, __LINE__);
    if (!is_array(target->db_datatype))
        return adcmeta::fail_type(cb, target->db_datatype, kUnit, __LINE__);
    Shape s;
    int32_t st = adcmeta::find(cb, target, target_descriptor, s);
    if (st != STATUS_OK) return st;
    ElementCoercion coerce = nullptr;
    st = coercion_of(cb, 20, s.element_type, &coerce);
    if (st != STATUS_OK) return st;
    return read_or_compare(cb, text, target, target_descriptor, coerce, nullptr);
}

int32_t adu_meta_compare_sa(AdfControlBlock *cb, DataValue *text, DataValue *array,
                            DataValue *descriptor, int32_t *result)
{
    // The text operand is checked only inside read_or_compare, after the coercion lookup.
    if (!is_array(array->db_datatype))
        return adcmeta::fail_type(cb, array->db_datatype, kUnit, __LINE__);
    Shape s;
    int32_t st = adcmeta::find(cb, array, descriptor, s);
    if (st != STATUS_OK) return st;
    ElementCoercion coerce = nullptr;
    st = coercion_of(cb, 20, s.element_type, &coerce);
    if (st != STATUS_OK) return st;
    return read_or_compare(cb, text, array, descriptor, coerce, result);
}

// Compares with the operands swapped and flips the sign: text greater than array gives 1 there and
// -1 here.
int32_t adu_meta_compare_as(AdfControlBlock *cb, DataValue *array, DataValue *descriptor,
                            DataValue *text, int32_t *result)
{
    int32_t r = 0;
    const int32_t st = adu_meta_compare_sa(cb, text, array, descriptor, &r);
    if (st != STATUS_OK) return st;
    *result = -r;
    return STATUS_OK;
}

int32_t adu_metatoascii(AdfControlBlock *cb, DataValue *array, DataValue *descriptor,
                        DataValue *out, const char *delimiters)
{
    // The output must have data and be one of the six string ids; the counted ones keep a two-byte
    // count in front of the text.
    const int32_t ot = adf_base_type(out->db_datatype);
    const bool counted = ot == 21 || ot == 24 || ot == 37;
    if (!(counted || ot == 20 || ot == 23 || ot == 32) || out->db_data == nullptr)
        return adcmeta::fail(cb, E_ADF5001_META_OPERAND, kUnit, __LINE__);
    // Text room is the length less the null byte and the count: a nullable counted output of
    // length 23 holds 20 bytes of text.
    const int32_t total = out->db_length - (out->db_datatype < 0 ? 1 : 0) - (counted ? 2 : 0);
    if (total < 0) return internal(cb, __LINE__);
    if (!is_array(array->db_datatype))
        return adcmeta::fail_type(cb, array->db_datatype, kUnit, __LINE__);
    // The delimiter string supplies the opening bracket, separator and closing bracket from its
    // first three characters.
    if (delimiters == nullptr || std::strlen(delimiters) < 3) return internal(cb, __LINE__);
    adcmeta::FormatGuard formats(cb);
    auto *start = static_cast<unsigned char *>(out->db_data) + (counted ? 2 : 0);
    MetaWriter w{};
    w.cb = cb;
    w.out = w.wpos = start;
    w.wend = start + total;
    const int16_t loc = array->db_metaloc;
    // With no descriptor and a meta location outside the range given by ADF_META_DESC_INLINE and
    // ADF_META_DIMS_AT_DATA, the placeholder "[ARRAY]" is written, cut to fit, and no error is
    // raised.
    if (descriptor == nullptr && (loc > ADF_META_DIMS_AT_DATA || loc < ADF_META_DESC_INLINE)) {
        bp_metau();
        for (const char *p = "[ARRAY]"; *p != 0; ++p) put(w, *p);
        return finish_output(cb, out, start, w.wpos, w.wend, counted, w.full);
    }
    Shape s;
    int32_t st = adcmeta::find(cb, array, descriptor, s);
    if (st != STATUS_OK) return st;
    st = adcmeta::check_fits(cb, s, array, kUnit, __LINE__);
    if (st != STATUS_OK) return st;
    w.shape = &s;
    w.element.db_data = static_cast<unsigned char *>(array->db_data) + s.prefix;
    w.element.db_length = s.element_length;
    w.element.db_datatype = adf_base_type(s.element_type);
    w.element.db_prec = s.element_prec;
    w.element.db_collation = s.element_collation;
    w.open = delimiters[0];
    w.separator = delimiters[1];
    w.close = delimiters[2];
    w.extra = extra_separator(cb, w.separator);
    w.keep_blanks = (cb->client_flags & ADF_CLIENT_ARRAY_KEEP_BLANKS) != 0;
    // Free room wanted before each element: (capacity - 1) x element
    // length / value length - 1, in 64 bits; no element bytes, no minimum.
    w.min_free = 0;
    // Example: 100 bytes of room, 4-byte elements, a 40-byte value gives 99 * 4 / 40 - 1 = 8, so
    // each element needs 8 free bytes. A small room can make the value negative, and the check
    // then never stops a write.
    if (s.element_length > 0 && array->db_length > 0)
        w.min_free = (static_cast<int64_t>(total) - 1) * s.element_length / array->db_length - 1;
    // Writing starts at the outermost dimension, as reading does.
    st = one_dim_out(w, s.n - 1);
    if (st != STATUS_OK) return st;
    return finish_output(cb, out, start, w.wpos, w.wend, counted, w.full);
}

int32_t adu_bytetometa(AdfControlBlock *cb, DataValue *bytes, DataValue *target_descriptor,
                       DataValue *target)
{
    // Only type 23 and 24 byte operands are taken, read through text_span as their fixed or
    // counted bytes.
    const int32_t bt = adf_base_type(bytes->db_datatype);
    const unsigned char *p;
    int32_t len;
    bool counted;
    if ((bt != 23 && bt != 24) || !text_span(bytes, &p, &len, &counted))
        return adcmeta::fail(cb, E_ADF5001_META_OPERAND, kUnit, __LINE__);
    const int32_t tt = adf_base_type(target->db_datatype);
    // The target may be an array or a user type; only an array is passed to adc_metafix at the
    // end.
    if (tt != ADF_DT_ARRAY && tt != ADF_DT_USERTYPE)
        return adcmeta::fail(cb, E_ADF5001_META_OPERAND, kUnit, __LINE__);
    int32_t prefix = 0;
    int32_t st = adc_metapfx(cb, target, target_descriptor, &prefix);
    if (st != STATUS_OK) return st;
    DataValue dst{};
    dst.db_datatype = 23;
    // The bytes land after the target's prefix and must fit before its null byte; adu_movestring
    // is given them as a type 23 value of that room.
    dst.db_length = target->db_length - prefix - (target->db_datatype < 0 ? 1 : 0);
    if (target->db_data == nullptr || dst.db_length < 0) return internal(cb, __LINE__);
    dst.db_data = static_cast<unsigned char *>(target->db_data) + prefix;
    st = adu_movestring(cb, p, len, 23, &dst);
    if (st != STATUS_OK) return st;
    if (target->db_datatype < 0) adf_clear_null(target);
    if (tt != ADF_DT_ARRAY) return STATUS_OK;
    return adc_metafix(cb, target, target_descriptor);
}

namespace {

// Copies the bytes after the array's prefix into the result, passing the array's own datatype to
// adu_movestring as the source type.
int32_t move_bytes(AdfControlBlock *cb, DataValue *array, DataValue *descriptor, int64_t limit,
                   DataValue *result)
{
    if (!is_array(array->db_datatype))
        return adcmeta::fail_type(cb, array->db_datatype, kUnit, __LINE__);
    int32_t prefix = 0;
    int32_t st = adc_metapfx(cb, array, descriptor, &prefix);
    if (st != STATUS_OK) return st;
    const int32_t rest = array->db_length - prefix - (array->db_datatype < 0 ? 1 : 0);
    if (array->db_data == nullptr || rest < 0) return internal(cb, __LINE__);
    // Never past the value, whatever length was asked for.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(rest, limit));
    return adu_movestring(cb, static_cast<unsigned char *>(array->db_data) + prefix, n,
                          array->db_datatype, result);
}

int32_t length_operand(AdfControlBlock *cb, DataValue *length, int64_t *n)
{
    // The length operand must be an integer of a supported width and lie from 1 to 32000; anything
    // else is E_ADF2005_BAD_DTLEN.
    if (!adumeta::read_integer(length, n) || *n < 1 || *n > 32000)
        return adcmeta::fail(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__);
    return STATUS_OK;
}

bool flag_true(const DataValue *flag)
{
    // True when the operand has data and its first byte is non-zero.
    const auto *p = static_cast<const unsigned char *>(flag->db_data);
    return p != nullptr && flag->db_length > 0 && p[0] != 0;
}

}  // namespace

int32_t adu_metatobyte(AdfControlBlock *cb, DataValue *array, DataValue *descriptor,
                       DataValue *result)
{
    // INT32_MAX as the limit lets the array's own length decide how many bytes move.
    return move_bytes(cb, array, descriptor, INT32_MAX, result);
}

int32_t adu_metatobyte2arg(AdfControlBlock *cb, DataValue *array, DataValue *descriptor,
                           DataValue *length, DataValue *result)
{
    int64_t n = 0;
    const int32_t st = length_operand(cb, length, &n);
    if (st != STATUS_OK) return st;
    return move_bytes(cb, array, descriptor, n, result);
}

int32_t adu_metatobyte3arg(AdfControlBlock *cb, DataValue *array, DataValue *descriptor,
                           DataValue *length, DataValue *error_flag, DataValue *result)
{
    int64_t n = 0;
    const int32_t st = length_operand(cb, length, &n);
    if (st != STATUS_OK) return st;
    // The error flag picks the truncation mode TruncGuard is built with: error when its first byte
    // is non-zero, else warning.
    adcmeta::TruncGuard trunc(cb, flag_true(error_flag) ? ADF_TRUNC_ERROR : ADF_TRUNC_WARN);
    return move_bytes(cb, array, descriptor, n, result);
}

int32_t adu_metatometa(AdfControlBlock *cb, DataValue *array, DataValue *descriptor,
                       DataValue *target_descriptor, DataValue *target)
{
    // Differing base types return STATUS_ERROR at once, with no error reported through the control
    // block.
    if (adf_base_type(array->db_datatype) != adf_base_type(target->db_datatype))
        return STATUS_ERROR;
    if (!is_array(array->db_datatype))
        return adcmeta::fail_type(cb, array->db_datatype, kUnit, __LINE__);
    Shape a, b;
    int32_t st = adcmeta::find(cb, array, descriptor, a);
    if (st != STATUS_OK) return st;
    st = adcmeta::find(cb, target, target_descriptor, b);
    if (st != STATUS_OK) return st;
    st = adcmeta::check_fits(cb, a, array, kUnit, __LINE__);
    if (st != STATUS_OK) return st;
    st = adcmeta::check_fits(cb, b, target, kUnit, __LINE__);
    if (st != STATUS_OK) return st;
    // Only the element counts must agree. When the two shapes store in different orders, extents
    // are matched in reverse, so 2x3 matches 3x2; with the same order, different extents of equal
    // count, such as 2x3 into 6, are copied element for element.
    bool differ = a.count != b.count;
    bool extents_differ = a.n != b.n;
    for (int32_t i = 0; i < a.n && i < b.n; ++i) {
        const int32_t j = a.column == b.column ? i : b.n - 1 - i;
        if (a.extent[i] != b.extent[j]) extents_differ = true;
    }
    if (differ)
        return adcmeta::fail(cb, a.vector || b.vector ? E_ADF551F_VEC_COUNT : E_ADF5520_ARR_COUNT,
                             kUnit, __LINE__);
    // Different storage orders are only accepted when the extents match in reverse; elements are
    // never reordered.
    if (a.column != b.column && extents_differ) return internal(cb, __LINE__);
    auto *src = static_cast<unsigned char *>(array->db_data);
    auto *dst = static_cast<unsigned char *>(target->db_data);
    const int64_t a_used = a.prefix + a.count * a.element_length;
    const int64_t b_used = b.prefix + b.count * b.element_length;
    const int64_t a_map = (a_used + 7) / 8 * 8, b_map = (b_used + 7) / 8 * 8;
    const int64_t map_bytes = (a.count + 7) / 8;
    const int64_t a_end = array->db_length - (array->db_datatype < 0 ? 1 : 0);
    const int64_t b_end = target->db_length - (target->db_datatype < 0 ? 1 : 0);
    // A nullable source must have its bitmap within the value; copying into non-nullable elements
    // fails with E_ADF1012_META_NULL when qxBTnext over the source's count bits returns a
    // non-negative value.
    if (a.element_type < 0) {
        if (a_map + map_bytes > a_end) return internal(cb, __LINE__);
        if (b.element_type >= 0 && qxBTnext(-1, reinterpret_cast<const char *>(src + a_map),
                                            static_cast<int32_t>(a.count)) >= 0)
            return adcmeta::fail(cb, E_ADF1012_META_NULL, kUnit, __LINE__);
    }
    if (b.element_type < 0 && b_map + map_bytes > b_end) return internal(cb, __LINE__);
    // Same length, base type and precision: the element bytes are moved in one block. Otherwise
    // each element goes through the coercion between the two element types, in storage order, and
    // the first failure ends the copy.
    if (a.element_length == b.element_length &&
        adf_base_type(a.element_type) == adf_base_type(b.element_type) &&
        a.element_prec == b.element_prec) {
        std::memmove(dst + b.prefix, src + a.prefix,
                     static_cast<size_t>(a.count * a.element_length));
    } else {
        ElementCoercion coerce = nullptr;
        st = coercion_of(cb, a.element_type, b.element_type, &coerce);
        if (st != STATUS_OK) return st;
        DataValue se{}, te{};
        se.db_length = a.element_length;
        se.db_datatype = adf_base_type(a.element_type);
        se.db_prec = a.element_prec;
        se.db_collation = a.element_collation;
        te.db_length = b.element_length;
        te.db_datatype = adf_base_type(b.element_type);
        te.db_prec = b.element_prec;
        te.db_collation = b.element_collation;
        for (int64_t i = 0; i < a.count; ++i) {
            se.db_data = src + a.prefix + i * a.element_length;
            te.db_data = dst + b.prefix + i * b.element_length;
            st = coerce(cb, &se, &te);
            if (st != STATUS_OK) return st;
        }
    }
    // A nullable target gets an all-clear bitmap from a non-nullable source; from a nullable
    // source, everything from the bitmap to the value's end is copied, and both tails must be the
    // same size.
    if (b.element_type < 0) {
        if (a.element_type >= 0)
            std::memset(dst + b_map, 0, static_cast<size_t>(map_bytes));
        else if (a_end - a_map != b_end - b_map)
            return internal(cb, __LINE__);
        else
            std::memmove(dst + b_map, src + a_map, static_cast<size_t>(a_end - a_map));
    }
    if (target->db_datatype < 0) adf_clear_null(target);
    return adc_metafix(cb, target, target_descriptor);
}

int32_t adu_metatometa_needed(AdfControlBlock *cb, DataValue *array, DataValue *descriptor,
                              DataValue *target_descriptor, DataValue *target, int32_t *needed)
{
    *needed = 1;
    if (adf_base_type(array->db_datatype) != ADF_DT_ARRAY ||
        adf_base_type(target->db_datatype) != ADF_DT_ARRAY)
        return STATUS_OK;
    Shape a, b;
    int32_t st = adcmeta::find(cb, array, descriptor, a);
    if (st != STATUS_OK) return st;
    st = adcmeta::find(cb, target, target_descriptor, b);
    if (st != STATUS_OK) return st;
    if (a.prefix == b.prefix && a.column == b.column &&
        (a.element_type < 0) == (b.element_type < 0) && a.count == b.count &&
        a.element_length == b.element_length &&
        adf_base_type(a.element_type) == adf_base_type(b.element_type) &&
        a.element_prec == b.element_prec)
        *needed = 0;
    return STATUS_OK;
}

int32_t adu_meta_compare(AdfControlBlock *cb, DataValue *array1, DataValue *descriptor1,
                         DataValue *array2, DataValue *descriptor2, int32_t *result)
{
    const int32_t t1 = array1->db_datatype, t2 = array2->db_datatype;
    // The two ids must match up to nullability and both descriptors are required; then only the
    // positive array id is accepted, so a nullable first operand fails the type check.
    if ((t1 != t2 && t1 != -t2) || descriptor1 == nullptr || descriptor2 == nullptr)
        return internal(cb, __LINE__);
    if (t1 != ADF_DT_ARRAY) return adcmeta::fail_type(cb, t1, kUnit, __LINE__);
    Shape a, b;
    int32_t st = adcmeta::find(cb, array1, descriptor1, a);
    if (st != STATUS_OK) return st;
    st = adcmeta::find(cb, array2, descriptor2, b);
    if (st != STATUS_OK) return st;
    if (a.n != b.n) return adcmeta::fail(cb, E_ADF2075_META_DIM, kUnit, __LINE__);
    // Data size, element type, precision and every lower bound and extent must be equal, else a
    // shape error worded for vector or array.
    bool same = a.data_size == b.data_size && a.element_type == b.element_type &&
                a.element_prec == b.element_prec;
    for (int32_t k = 0; same && k < a.n; ++k)
        same = a.lower[k] == b.lower[k] && a.extent[k] == b.extent[k];
    if (!same) return adcmeta::fail_shape(cb, a.vector || b.vector, kUnit, __LINE__);
    st = adcmeta::check_fits(cb, a, array1, kUnit, __LINE__);
    if (st != STATUS_OK) return st;
    st = adcmeta::check_fits(cb, b, array2, kUnit, __LINE__);
    if (st != STATUS_OK) return st;
    const auto *p1 = static_cast<const unsigned char *>(array1->db_data);
    const auto *p2 = static_cast<const unsigned char *>(array2->db_data);
    int r;
    // Vectors compare whole values from their first byte, prefix included; when the shorter
    // length's bytes are equal, the longer value is greater: equal 20 bytes with lengths 20 and 24
    // give -1.
    if (a.vector || b.vector) {
        // The whole values from their starts, never past the shorter.
        const int32_t n = std::min(array1->db_length, array2->db_length);
        r = std::memcmp(p1, p2, static_cast<size_t>(n));
        if (r == 0)
            r = (array1->db_length > array2->db_length) - (array1->db_length < array2->db_length);
    } else {
        // Arrays compare only their element bytes, bytewise; prefixes and null bitmaps are not
        // compared.
        r = std::memcmp(p1 + a.prefix, p2 + b.prefix,
                        static_cast<size_t>(a.count * a.element_length));
    }
    *result = (r > 0) - (r < 0);
    return STATUS_OK;
}

// ---- Vector functions ---------------------------------------------------------

int32_t adu_vector_dimension(AdfControlBlock *cb, DataValue *vector, DataValue *descriptor,
                             DataValue *result)
{
    if (!is_array(vector->db_datatype))
        return adcmeta::fail_type(cb, vector->db_datatype, kUnit, __LINE__);
    int32_t n = 0, vec = 0;
    int32_t st = adc_meta_ndim_inf(cb, vector, descriptor, &n, &vec, nullptr);
    if (st != STATUS_OK) return st;
    int64_t lower = 0, extent = 0;
    st = adc_meta_dim_extent(cb, vector, descriptor, 0, &lower, &extent);
    if (st != STATUS_OK) return st;
    // The extent is returned only for a vector of one dimension whose lower bound is 1; anything
    // else gives 0, not an error.
    const int64_t answer = (vec != 0 && n == 1 && lower == 1) ? extent : 0;
    auto *p = static_cast<unsigned char *>(result->db_data);
    if (p == nullptr || adf_base_type(result->db_datatype) != 30) return internal(cb, __LINE__);
    // The result is an integer of 4 or 8 usable bytes; an extent above INT32_MAX cannot go into 4.
    switch (result->db_length - (result->db_datatype < 0 ? 1 : 0)) {
        case 4: {
            if (answer > INT32_MAX) return internal(cb, __LINE__);
            const int32_t v = static_cast<int32_t>(answer);
            std::memcpy(p, &v, 4);
            break;
        }
        case 8: std::memcpy(p, &answer, 8); break;
        default: return internal(cb, __LINE__);
    }
    adf_clear_null(result);
    return STATUS_OK;
}

int32_t adu_vector_distance(AdfControlBlock *cb, DataValue *a, DataValue *descriptor_a,
                            DataValue *b, DataValue *descriptor_b, DataValue *metric,
                            DataValue *result)
{
    MetricName name;
    int32_t st = name_of(cb, metric, &name);
    if (st != STATUS_OK) return st;
    if (a->db_datatype != ADF_DT_ARRAY)
        return adcmeta::fail_type(cb, a->db_datatype, kUnit, __LINE__);
    if (b->db_datatype != ADF_DT_ARRAY)
        return adcmeta::fail_type(cb, b->db_datatype, kUnit, __LINE__);
    Shape sa, sb;
    st = vector_shape(cb, a, descriptor_a, sa);
    if (st != STATUS_OK) return st;
    st = vector_shape(cb, b, descriptor_b, sb);
    if (st != STATUS_OK) return st;
    // Both vectors must share element type and length, dimension count and a numeric element type.
    if (sa.element_type != sb.element_type || sa.element_length != sb.element_length ||
        sa.n != sb.n || !numeric_element(sa))
        return internal(cb, __LINE__);
    // Only one-dimensional vectors of equal extent are compared; otherwise E_ADF2075_META_DIM.
    if (sa.n != 1 || sa.extent[0] != sb.extent[0])
        return adcmeta::fail(cb, E_ADF2075_META_DIM, kUnit, __LINE__);
    Metric m;
    // Names are matched after name_of lowered them, so "L2" and "Euclidean" match; an unknown name
    // is an internal error.
    if (name.is("l2") || name.is("euclidean"))
        m = kL2;
    else if (name.is("euclidean_squared"))
        m = kSquared;
    else if (name.is("manhattan"))
        m = kManhattan;
    else if (name.is("dot"))
        m = kDot;
    else if (name.is("cosine"))
        m = kCosine;
    else if (name.is("hamming"))
        m = kHamming;
    else
        return internal(cb, __LINE__);
    const int64_t n = sa.extent[0];
    const int32_t len = sa.element_length;
    const auto *pa = static_cast<const unsigned char *>(a->db_data) + sa.prefix;
    const auto *pb = static_cast<const unsigned char *>(b->db_data) + sb.prefix;
    const int32_t t = adf_base_type(sa.element_type);
    Sums s;
    // Hamming counts elements whose bytes differ, for any element type: [1,2,3] against [1,5,3]
    // gives 1.
    if (m == kHamming) {
        for (int64_t i = 0; i < n; ++i)
            if (std::memcmp(pa + i * len, pb + i * len, static_cast<size_t>(len)) != 0) s.sum += 1;
    } else if (t == 31 && len == 4) {
        sums_by_metric<float>(m, pa, pb, n, s);
    } else if (t == 31 && len == 8) {
        sums_by_metric<double>(m, pa, pb, n, s);
    } else if (t == 30 && len == 4) {
        sums_by_metric<int32_t>(m, pa, pb, n, s);
    } else if (t == 30 && len == 8) {
        sums_by_metric<int64_t>(m, pa, pb, n, s);
    } else if (t == 30 && len == 2) {
        sums_by_metric<int16_t>(m, pa, pb, n, s);
    } else if (t == 30 && len == 1) {
        sums_by_metric<int8_t>(m, pa, pb, n, s);
    } else if (t == 10) {
        // Decimals: each element decoded to a double first, in order.
        for (int64_t i = 0; i < n; ++i) {
            double x, y;
            // A decimal pair that CVpkf8 cannot decode is skipped and adds nothing to the sums.
            if (!element_double(sa, pa + i * len, a->db_prec, &x) ||
                !element_double(sb, pb + i * len, b->db_prec, &y))
                continue;
            switch (m) {
                case kL2:
                case kSquared: s.sum += (x - y) * (x - y); break;
                case kManhattan: s.sum += std::fabs(x - y); break;
                case kDot: s.sum += x * y; break;
                default:
                    s.sum += x * y;
                    s.saa += x * x;
                    s.sbb += y * y;
                    break;
            }
        }
    }
    // L2 takes the root; dot is negated, so a larger product gives a smaller distance; cosine
    // gives 1 - c with c clamped to [-1, 1], so (1,0) and (0,1) give 1. A vector with no length
    // fails with E_ADF1122. Squared, Manhattan and Hamming return the sum as it is.
    double answer = s.sum;
    switch (m) {
        case kL2: answer = std::sqrt(s.sum); break;
        case kDot: answer = -s.sum; break;
        case kCosine: {
            if (s.saa == 0 || s.sbb == 0)
                return adcmeta::fail(cb, E_ADF1122_VEC_ZERO, kUnit, __LINE__);
            const double c = std::clamp(s.sum / std::sqrt(s.saa * s.sbb), -1.0, 1.0);
            answer = 1 - c;
            break;
        }
        default: break;
    }
    return store_float(cb, answer, result);
}

int32_t adu_vector_norm(AdfControlBlock *cb, DataValue *vector, DataValue *descriptor,
                        DataValue *kind, DataValue *result)
{
    MetricName name;
    int32_t st = name_of(cb, kind, &name);
    if (st != STATUS_OK) return st;
    if (vector->db_datatype != ADF_DT_ARRAY)
        return adcmeta::fail_type(cb, vector->db_datatype, kUnit, __LINE__);
    Shape s;
    st = vector_shape(cb, vector, descriptor, s);
    if (st != STATUS_OK) return st;
    if (!numeric_element(s)) return internal(cb, __LINE__);
    // Only one-dimensional vectors have a norm; Hamming, dot and cosine are not norm names here.
    if (s.n != 1) return adcmeta::fail(cb, E_ADF2075_META_DIM, kUnit, __LINE__);
    bool squares;
    bool root = false;
    if (name.is("l2") || name.is("euclidean"))
        squares = root = true;
    else if (name.is("euclidean_squared"))
        squares = true;
    else if (name.is("manhattan"))
        squares = false;
    else
        return internal(cb, __LINE__);
    const auto *p = static_cast<const unsigned char *>(vector->db_data) + s.prefix;
    double sum = 0;
    for (int64_t i = 0; i < s.extent[0]; ++i, p += s.element_length) {
        double x;
        // Each element is narrowed to float before it is squared or made absolute, then added in
        // double: (3,4) with l2 gives 9 + 16 = 25, then 5.
        if (!element_double(s, p, vector->db_prec, &x)) continue;
        const float f = static_cast<float>(x);
        const float term = squares ? f * f : std::fabs(f);
        sum += static_cast<double>(term);
    }
    return store_float(cb, root ? std::sqrt(sum) : sum, result);
}

int32_t adu_vector_serialize(AdfControlBlock *cb, DataValue *vector, DataValue *descriptor,
                             DataValue *result)
{
    // Vectors are written with square brackets and commas, under the session's truncation setting.
    return adu_metatoascii(cb, vector, descriptor, result, "[,]");
}

int32_t adu_vector_serialize2(AdfControlBlock *cb, DataValue *vector, DataValue *descriptor,
                              DataValue *, DataValue *result)
{
    // TruncGuard is built with ADF_TRUNC_IGNORE for this call.
    adcmeta::TruncGuard trunc(cb, ADF_TRUNC_IGNORE);
    return adu_metatoascii(cb, vector, descriptor, result, "[,]");
}

int32_t adu_vector_serialize3(AdfControlBlock *cb, DataValue *vector, DataValue *descriptor,
                              DataValue *, DataValue *error_flag, DataValue *result)
{
    // The error flag must have base type 38; its first byte then picks error or warning for
    // truncation.
    if (adf_base_type(error_flag->db_datatype) != 38) return internal(cb, __LINE__);
    adcmeta::TruncGuard trunc(cb, flag_true(error_flag) ? ADF_TRUNC_ERROR : ADF_TRUNC_WARN);
    return adu_metatoascii(cb, vector, descriptor, result, "[,]");
}

}  // extern "C"
