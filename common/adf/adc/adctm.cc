// The display dispatchers: widths (adc_tmlen) and text (adc_tmcvt).
#include <emmintrin.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "adc.h"
#include "adcint.h"
#include "cv.h"
#include "me.h"
#include "nm.h"

namespace {

constexpr char kUnit[] = "common/adf/adc/adctm";

// The stripped copy of a nullable value on the stack; for a meta value
// whose descriptor follows its DataValue, the descriptor comes along.
class DisplayCopy {
public:
    // 0, or the status of a descriptor that cannot be copied.
    int32_t make(AdfControlBlock *cb, const DataValue &v, bool meta)
    {
        const DataValue s = adc::stripped(v);
        value_ = new (memory_) DataValue(s);
        if (!meta || !adf_meta_is_inline(v.db_metaloc)) return STATUS_OK;
        const auto *source = reinterpret_cast<const unsigned char *>(&v) + ADF_DV_INLINE_OFFSET;
        size_t bytes;
        if (v.db_metaloc == ADF_META_DIMS_INLINE) {
            // Row 0 holds the outermost dimension's index, n - 1.
            int16_t last;
            std::memcpy(&last, source + 8, sizeof last);
            if (last < 0 || last >= ADF_META_MAX_ROWS)
                return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
            bytes = static_cast<size_t>(last + 1) * ADF_DIMENSION_ROW_SIZE;
        } else {
            int32_t size;
            std::memcpy(&size, source, sizeof size);
            if (size < 24 || size > ADF_META_DESC_MAX)
                return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
            bytes = static_cast<size_t>(size);
        }
        std::memcpy(memory_ + ADF_DV_INLINE_OFFSET, source, bytes);
        return STATUS_OK;
    }
    DataValue *value() { return value_; }

private:
    alignas(DataValueInline) unsigned char memory_[ADF_DV_INLINE_ROWS_SIZE(ADF_META_MAX_ROWS)];
    DataValue *value_ = nullptr;
};

}  // namespace

extern "C" int32_t adc_tmlen(AdfControlBlock *cb, DataValue *value, int32_t *default_width,
                             int32_t *worst_width)
{
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    if (row == nullptr || row->dt_services.adc_tmlen == nullptr)
        return adc::bad_type(cb, kUnit, __LINE__);
    const ADC_TMLEN_FUNC slot = row->dt_services.adc_tmlen;
    if (value->db_datatype >= 0) return slot(cb, value, default_width, worst_width);
    DisplayCopy copy;
    const int32_t made = copy.make(cb, *value, adc::is_meta(row));
    if (made != STATUS_OK) return made;
    const int32_t status = slot(cb, copy.value(), default_width, worst_width);
    // A nullable value may be shown as the session's NULL text.
    if (!adc::failed(status) && *worst_width < cb->null_string_length)
        *worst_width = cb->null_string_length;
    return status;
}

namespace {

// The text of a nullable value that is not NULL, through its stripped copy
// (kept out of adc_tmcvt, whose plain path needs no room for the copy).
[[gnu::noinline]] int32_t nullable_text(AdfControlBlock *cb, const DatatypeEntry *row,
                                        ADC_TMCVT_FUNC slot, DataValue *value, DataValue *out,
                                        int32_t *written)
{
    DisplayCopy copy;
    const int32_t made = copy.make(cb, *value, adc::is_meta(row));
    if (made != STATUS_OK) return made;
    return slot(cb, copy.value(), out, written);
}

// Whether the bytes of two values share any byte.
bool overlaps(const DataValue &a, const DataValue &b)
{
    if (a.db_data == nullptr || b.db_data == nullptr || a.db_length <= 0 || b.db_length <= 0)
        return false;
    const auto pa = reinterpret_cast<uintptr_t>(a.db_data),
               pb = reinterpret_cast<uintptr_t>(b.db_data);
    return pa < pb + static_cast<uintptr_t>(b.db_length) &&
           pb < pa + static_cast<uintptr_t>(a.db_length);
}

}  // namespace

extern "C" int32_t adc_tmcvt(AdfControlBlock *cb, DataValue *value, DataValue *out,
                             int32_t *written)
{
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    if (row == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    if (value->db_datatype < 0 && adf_is_null(value)) {
        const int32_t text_length = cb->null_string != nullptr ? cb->null_string_length : 0;
        if (out->db_length < text_length)
            return aduErrorFcn(cb, E_ADF1060_NULL_STRING_ROOM, kUnit, __LINE__, 0);
        int32_t default_width = 0, worst_width = 0;
        const int32_t status = adc_tmlen(cb, value, &default_width, &worst_width);
        if (adc::failed(status)) return status;
        // The NULL text, blank-padded to the display width; never past the
        // output buffer, even when the width is larger.
        int32_t width = default_width > text_length ? default_width : text_length;
        if (width > out->db_length) width = out->db_length;
        if (width < 0) width = 0;
        QXMEmove(text_length, cb->null_string, ' ', width, out->db_data);
        *written = width;
        return status;
    }
    const ADC_TMCVT_FUNC slot = row->dt_services.adc_tmcvt;
    if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    // A display written over its own value: the value is read from a copy,
    // never from bytes the text is overwriting.
    if (overlaps(*value, *out)) {
        std::vector<unsigned char> bytes(static_cast<const unsigned char *>(value->db_data),
                                         static_cast<const unsigned char *>(value->db_data) +
                                             value->db_length);
        DataValue copy = *value;
        copy.db_data = bytes.data();
        if (copy.db_datatype >= 0) return slot(cb, &copy, out, written);
        return nullable_text(cb, row, slot, &copy, out, written);
    }
    if (value->db_datatype >= 0) return slot(cb, value, out, written);
    return nullable_text(cb, row, slot, value, out, written);
}

// ---- The built-in widths and texts -----------------------------------------

std::atomic<int32_t> print_single_bslash{-1};

namespace {

constexpr int32_t kMoneyWidth = 20;
constexpr int32_t kMoneyText = 25;  // the money text's worst case
constexpr int32_t kNationalLocal = 4096;

int32_t larger(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t at_least_zero(int32_t a) { return a < 0 ? 0 : a; }

int32_t by_prec(int16_t prec, int32_t base) { return prec != 0 ? prec + base : base - 1; }

int32_t no_room(AdfControlBlock *cb, int32_t line)
{
    return aduErrorFcn(cb, E_ADF1060_NULL_STRING_ROOM, kUnit, line, 0);
}

// The display width of a date, time, timestamp or interval type; 0 for
// another type.
int32_t date_width(int32_t id, int16_t prec)
{
    switch (id) {
        case 3: return 25;
        case 4: return 10;
        case 6:
        case 8: return by_prec(prec, 9);
        case 7: return by_prec(prec, 15);
        case 9:
        case 19: return by_prec(prec, 20);
        case 18: return by_prec(prec, 26);
        case 33: return 9;
        case 34: return by_prec(prec, 21);
        default: return 0;
    }
}

int32_t decimal_width(int16_t prec)
{
    const int32_t p = static_cast<uint16_t>(prec) >> 8, s = prec & 0xFF;
    return p + 1 + (s > 0 ? 1 : 0) + (p == s ? 1 : 0);
}

char session_decimal(const AdfControlBlock *cb)
{
    return cb->decimal_given ? cb->decimal_char[0] : '.';
}

int32_t float_prec(int32_t prec)
{
    return prec < 0 ? 0 : (prec > CV_FA_MAX_PREC ? CV_FA_MAX_PREC : prec);
}

// The longest float text CVfa writes in a style with prec digits, before
// any padding to the width.  The 'g' forms ('l', 'n', 'g' and every other
// letter) have at most a sign, the digits, a point, 'e', the exponent's
// sign and three exponent digits; the 'e' form has one digit more before
// the point; an 'f' text longer than prec + 10 is written in the 'e' form.
int32_t float_text_bound(char style, int32_t prec)
{
    switch (style) {
        case 'e':
        case 'E': return prec + 8;
        case 'f':
        case 'F': return prec + 10;
        default: return prec + 7;
    }
}

// Whether a backslash is shown once: settled at the first backslash shown
// and kept for the life of the process.
bool single_backslash()
{
    int32_t known = print_single_bslash.load(std::memory_order_relaxed);
    if (known < 0) {
        char *setting = nullptr;
        NMgtAtCopy("QX_TM_SINGLE_BSLASH", &setting);
        known = 1;
        if (setting == nullptr || setting[0] == '\0' || setting[0] == 'N' || setting[0] == 'n')
            known = 0;
        if (setting != nullptr) MEfree(setting);
        print_single_bslash.store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

// Appends to the output, never past its length.
class Writer {
public:
    Writer(const DataValue &out)
        : p_(static_cast<char *>(out.db_data)), room_(at_least_zero(out.db_length))
    {}
    bool fits(int32_t n) const { return n <= room_ - used_; }
    void put(char c) { p_[used_++] = c; }
    void put(const void *s, int32_t n)
    {
        std::memcpy(p_ + used_, s, static_cast<size_t>(n));
        used_ += n;
    }
    void octal(unsigned char b)
    {
        put('\\');
        put(static_cast<char>('0' + (b >> 6)));
        put(static_cast<char>('0' + ((b >> 3) & 7)));
        put(static_cast<char>('0' + (b & 7)));
    }
    // Blanks up to width; false when they do not fit.
    bool pad(int32_t width)
    {
        if (width <= used_) return true;
        if (!fits(width - used_)) return false;
        std::memset(p_ + used_, ' ', static_cast<size_t>(width - used_));
        used_ = width;
        return true;
    }
    int32_t used() const { return used_; }

private:
    char *p_;
    int32_t room_;
    int32_t used_ = 0;
};

// A right-justified text of a given width, within the output.
int32_t justified(AdfControlBlock *cb, const char *text, int32_t length, int32_t width,
                  DataValue *out, int32_t *written)
{
    const int32_t total = larger(length, width);
    if (total > out->db_length) return no_room(cb, __LINE__);
    *written = ad0_printfatt(text, length, width, static_cast<char *>(out->db_data));
    return STATUS_OK;
}

int32_t show_integer(AdfControlBlock *cb, DataValue *v, DataValue *out, int32_t *written)
{
    char text[24];
    int32_t n, width;
    const void *p = v->db_data;
    switch (v->db_length) {
        case 1: n = CVla(adc::load<int8_t>(p), text), width = cb->i1_width; break;
        case 2: n = CVla(adc::load<int16_t>(p), text), width = cb->i2_width; break;
        case 4: n = CVla(adc::load<int32_t>(p), text), width = cb->i4_width; break;
        case 8: n = CVla8(adc::load<int64_t>(p), text), width = cb->i8_width; break;
        default: return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
    }
    return justified(cb, text, n, width, out, written);
}

int32_t show_float(AdfControlBlock *cb, DataValue *v, DataValue *out, int32_t *written)
{
    double x;
    int32_t width, prec;
    char style;
    if (v->db_length == 4) {
        const float f = adc::load<float>(v->db_data);
        // The largest single-precision value is shown from the double that
        // reads back as it.
        if (f == std::numeric_limits<float>::max())
            x = 3.4028232635611926e38;
        else if (f == -std::numeric_limits<float>::max())
            x = -3.4028232635611926e38;
        else
            x = f;
        width = cb->f4_width, prec = cb->f4_prec, style = cb->f4_style;
    } else if (v->db_length == 8) {
        x = adc::load<double>(v->db_data);
        width = cb->f8_width, prec = cb->f8_prec, style = cb->f8_style;
    } else {
        return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
    }
    width = at_least_zero(width);
    prec = float_prec(prec);
    // The formatter's buffer holds max(width, prec + 10) + 1 bytes; a wider
    // column is padded here instead.
    constexpr int32_t kWork = 128;
    char text[kWork];
    const int32_t cv_width = width + 1 <= kWork ? width : 0;
    int32_t n = 0;
    const int32_t status = CVfa(x, cv_width, prec, style, session_decimal(cb), text, &n);
    if (status != OK) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    return justified(cb, text, n, style == 'l' ? 0 : width, out, written);
}

int32_t show_decimal(AdfControlBlock *cb, DataValue *v, DataValue *out, int32_t *written)
{
    const int32_t p = static_cast<uint16_t>(v->db_prec) >> 8, s = v->db_prec & 0xFF;
    if (v->db_length < p / 2 + 1) return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
    const int32_t width = decimal_width(v->db_prec);
    const bool no_width = cb->f8_style == 'l';
    char text[2 * 256 + 8];
    int32_t n = 0;
    const int32_t status = CVpka(v->db_data, p, s, session_decimal(cb), width, s,
                                 no_width ? CV_PK_NOWIDTH : CV_PK_RIGHT, text, &n);
    if (status != OK) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    if (n > out->db_length) return no_room(cb, __LINE__);
    std::memcpy(out->db_data, text, static_cast<size_t>(n));
    *written = n;
    return STATUS_OK;
}

int32_t show_money(AdfControlBlock *cb, DataValue *v, DataValue *out, int32_t *written)
{
    unsigned char work[2 + kMoneyText] = {};
    DataValue text{};
    text.db_data = work;
    text.db_length = sizeof work;
    text.db_datatype = 41;
    const int32_t status = adu_9mnytostr(cb, v, &text);
    if (adc::failed(status)) return status;
    const adc::Bytes b = adc::counted_bytes(text);
    return justified(cb, reinterpret_cast<const char *>(b.p), b.n, kMoneyWidth, out, written);
}

int32_t show_date(AdfControlBlock *cb, DataValue *v, DataValue *out, int32_t *written)
{
    const int32_t id = v->db_datatype;
    const int32_t width = date_width(id, v->db_prec);
    if (out->db_length < width) return no_room(cb, __LINE__);
    char *p = static_cast<char *>(out->db_data);
    std::memset(p, 0, static_cast<size_t>(width));
    DataValue text{};
    text.db_data = p;
    text.db_length = width;
    text.db_datatype = 20;
    const int32_t status = adu_6datetostr(cb, v, &text);
    if (adc::failed(status)) return status;
    *written = width;
    if (id == 33 || id == 34) {
        int32_t trimmed = width;
        while (trimmed > 0 && (p[trimmed - 1] == ' ' || p[trimmed - 1] == '\0')) --trimmed;
        const int32_t field = width - (id == 33 ? 1 : 3);
        if (trimmed < field) {
            std::memmove(p + field - trimmed, p, static_cast<size_t>(trimmed));
            std::memset(p, ' ', static_cast<size_t>(field - trimmed));
        }
        *written = larger(trimmed, field);
    }
    return status;
}

// Text through a formatter of another family into a zeroed area of a
// fixed width: uuid, network addresses.
using Formatter = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);
int32_t show_fixed(AdfControlBlock *cb, DataValue *v, DataValue *out, int32_t width,
                   Formatter format, int32_t *written)
{
    if (out->db_length < width) return no_room(cb, __LINE__);
    std::memset(out->db_data, 0, static_cast<size_t>(width));
    DataValue text{};
    text.db_data = out->db_data;
    text.db_length = width;
    text.db_datatype = 20;
    const int32_t status = format(cb, v, &text);
    if (adc::failed(status)) return status;
    *written = width;
    return status;
}

int32_t show_bits(AdfControlBlock *cb, DataValue *v, DataValue *out, int32_t *written)
{
    const int32_t count =
        v->db_datatype == 14 ? adc::bit_count(v->db_length, v->db_prec) : adc::varbit_count(*v);
    const int32_t width = larger(cb->c0_width, count);
    if (out->db_length < width) return no_room(cb, __LINE__);
    DataValue text{};
    text.db_data = out->db_data;
    text.db_length = width;
    text.db_datatype = 20;
    const int32_t status = adu_bit2str(cb, v, &text);
    if (adc::failed(status)) return status;
    *written = width;
    return status;
}

int32_t show_keys(AdfControlBlock *cb, DataValue *v, DataValue *out, int32_t *written)
{
    const int32_t L = at_least_zero(v->db_length);
    if (out->db_length < 4 * L) return no_room(cb, __LINE__);
    Writer w(*out);
    const auto *p = static_cast<const unsigned char *>(v->db_data);
    for (int32_t i = 0; i < L; ++i) w.octal(p[i]);
    *written = w.used();
    return STATUS_OK;
}

int32_t show_c(AdfControlBlock *cb, DataValue *v, DataValue *out, int32_t *written)
{
    const int32_t L = at_least_zero(v->db_length);
    const int32_t width = larger(L, cb->c0_width);
    if (out->db_length < width) return no_room(cb, __LINE__);
    const int32_t rules = adc::text_rules(*v);
    const auto *p = static_cast<const unsigned char *>(v->db_data);
    const unsigned char *q = p, *end = p + L;
    Writer w(*out);
    while (q < end && *q != 0) {
        const int32_t n = adu_charlen(rules, q);
        if (n > end - q) break;  // a last character cut by the value's end
        w.put(q, n);
        q += n;
    }
    w.pad(width);
    *written = w.used();
    return STATUS_OK;
}

// byte, byte varying and NBR: every byte readable.
int32_t show_bytes(AdfControlBlock *cb, DataValue *v, DataValue *out, int32_t *written)
{
    adc::Bytes b;
    int32_t width;
    if (v->db_datatype == 24) {
        b = adc::counted_bytes(*v);
        width = larger(cb->t0_width, v->db_length - 2);
    } else {
        b = {static_cast<const unsigned char *>(v->db_data), at_least_zero(v->db_length)};
        width = larger(cb->c0_width, v->db_length);
    }
    Writer w(*out);
    for (int32_t i = 0; i < b.n; ++i) {
        const unsigned char c = b.p[i];
        const char letter = adc::escape_letter(c);
        const int32_t size = letter != 0 || c == '\\' ? 2 : (c >= 0x20 && c <= 0x7F ? 1 : 4);
        if (!w.fits(size)) {
            *written = w.used();
            return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
        }
        if (letter != 0) {
            w.put('\\');
            w.put(letter);
        } else if (c == '\\') {
            w.put("\\\\", 2);
        } else if (size == 1) {
            w.put(static_cast<char>(c));
        } else {
            w.octal(c);
        }
    }
    const bool padded = w.pad(width);
    *written = w.used();
    return padded ? STATUS_OK : no_room(cb, __LINE__);
}

// The end of the run of plain characters at p: bytes 0x20 to 0x7E but the
// backslash, which stand for themselves in every installation character
// set (all are ASCII-compatible: no first byte of a double-byte character
// lies below 0x80).  Sixteen, then eight bytes are tested at a time.
unsigned plain_mask(const unsigned char *p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    // Signed compares: bytes 0x80 and above are negative.
    const __m128i in_range = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)),
                                           _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
    const __m128i plain = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), in_range);
    return static_cast<unsigned>(_mm_movemask_epi8(plain));
}

// begin: the start of the text, so that the last sixteen bytes may be
// read again from before p.
const unsigned char *plain_run(const unsigned char *begin, const unsigned char *p,
                               const unsigned char *end)
{
    while (end - p >= 16) {
        const unsigned mask = plain_mask(p);
        if (mask != 0xFFFF) return p + __builtin_ctz(~mask);
        p += 16;
    }
    if (p < end && end - begin >= 16) {
        // The last sixteen bytes of the text; those before p are skipped.
        const int32_t skip = static_cast<int32_t>(16 - (end - p));
        const unsigned mask = ((plain_mask(end - 16) >> skip) | (0xFFFFu << (16 - skip))) & 0xFFFFu;
        return mask == 0xFFFF ? end : p + __builtin_ctz(~mask);
    }
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        const uint64_t below_blank = (w - kOnes * 0x20) & ~w & kHigh;
        const uint64_t above_tilde = ((w + kOnes * (127 - 0x7E)) | w) & kHigh;
        const uint64_t slash = w ^ (kOnes * '\\');
        const uint64_t backslash = (slash - kOnes) & ~slash & kHigh;
        if ((below_blank | above_tilde | backslash) != 0) break;
        p += 8;
    }
    while (p < end && *p >= 0x20 && *p < 0x7F && *p != '\\') ++p;
    return p;
}

// The characters of a character value, control characters escaped.
int32_t show_text(AdfControlBlock *cb, const DataValue &text_value, adc::Bytes b, int32_t width,
                  DataValue *out, int32_t *written)
{
    const unsigned char *q = b.p, *end = b.p + b.n;
    // Most texts are plain: copied and padded at once.
    if (plain_run(b.p, q, end) == end) {
        const int32_t total = larger(b.n, width);
        if (total > out->db_length) return no_room(cb, __LINE__);
        auto *o = static_cast<char *>(out->db_data);
        std::memcpy(o, b.p, static_cast<size_t>(b.n));
        std::memset(o + b.n, ' ', static_cast<size_t>(total - b.n));
        *written = total;
        return STATUS_OK;
    }
    const int32_t rules = adc::text_rules(text_value);
    Writer w(*out);
    while (q < end) {
        // A run of plain single-byte characters is copied at once.  The
        // five control characters with a letter are escaped whatever their
        // attribute word says (tab to carriage return are white space).
        const unsigned char *run = q;
        q = plain_run(b.p, q, end);
        if (q > run) {
            const int32_t n = static_cast<int32_t>(q - run);
            if (!w.fits(n)) {
                *written = w.used();
                return no_room(cb, __LINE__);
            }
            w.put(run, n);
            continue;
        }
        const int32_t n = adc::char_bytes(rules, q, end);
        const char letter = n == 1 ? adc::escape_letter(*q) : 0;
        bool ok;
        if (letter != 0) {
            ok = w.fits(2);
            if (ok) {
                w.put('\\');
                w.put(letter);
            }
        } else if (n == 1 && *q == '\\') {
            const int32_t size = single_backslash() ? 1 : 2;
            ok = w.fits(size);
            if (ok) w.put("\\\\", size);
        } else if (adc::char_attr(rules, q, n) & CM_A_CNTRL) {
            ok = w.fits(4);
            if (ok) w.octal(*q);
        } else {
            ok = w.fits(n);
            if (ok) w.put(q, n);
        }
        if (!ok) {
            *written = w.used();
            return no_room(cb, __LINE__);
        }
        q += n;
    }
    const bool padded = w.pad(width);
    *written = w.used();
    return padded ? STATUS_OK : no_room(cb, __LINE__);
}

// nchar and nvarchar: converted into a varchar work value first.
int32_t show_national(AdfControlBlock *cb, DataValue *v, DataValue *out, int32_t *written)
{
    const int32_t width =
        larger(cb->c0_width, v->db_datatype == 26 ? v->db_length : v->db_length - 2);
    unsigned char local[kNationalLocal];
    unsigned char *area = local;
    int32_t size = kNationalLocal;
    if (out->db_length > kNationalLocal - 1) {
        STATUS mstatus = OK;
        size = out->db_length + 2;
        area = static_cast<unsigned char *>(QXMEreqmem(0, static_cast<size_t>(size), 1, &mstatus));
        if (area == nullptr) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    }
    DataValue work{};
    work.db_data = area;
    work.db_length = size;
    work.db_datatype = 21;
    work.db_collation = v->db_collation;
    const int32_t converted = adu_nvchr_coerce(cb, v, &work);
    adc::Bytes b{area + 2, 0};
    if (!adc::failed(converted)) b = adc::counted_bytes(work);
    int32_t status = show_text(cb, work, b, width, out, written);
    if (area != local) MEfree(area);
    if (adc::failed(converted)) return converted;
    return status;
}

}  // namespace

extern "C" int32_t ad0_printfatt(const char *text, int32_t length, int32_t width, char *destination)
{
    const int32_t pad = width - length;
    if (pad > 0) std::memset(destination, ' ', static_cast<size_t>(pad));
    std::memcpy(destination + (pad > 0 ? pad : 0), text, static_cast<size_t>(length));
    return pad > 0 ? width : length;
}

extern "C" int32_t adc_1tmlen_bsk(AdfControlBlock *cb, DataValue *value, int32_t *default_width,
                                  int32_t *worst_width)
{
    const int32_t id = value->db_datatype;
    const int32_t L = value->db_length;
    const int16_t p = value->db_prec;
    int32_t d = 0, w = -1;  // w -1: as the default
    switch (id) {
        case 3:
        case 4:
        case 6:
        case 7:
        case 8:
        case 9:
        case 18:
        case 19: d = date_width(id, p); break;
        case 5: d = kMoneyWidth, w = kMoneyText; break;
        case 33: d = 8, w = 9; break;
        case 34: d = by_prec(p, 18), w = by_prec(p, 21); break;
        case 10: d = decimal_width(p); break;
        case 11:
        case 12: d = larger(cb->c0_width, 4 * L), w = larger(4 * L, d); break;
        case 14: d = larger(cb->c0_width, adc::bit_count(L, p)); break;
        case 15: d = larger(cb->c0_width, at_least_zero(adc::bit_count(L - 4, p))); break;
        case 20:
        case 23:
        case 32:
        case 64: d = larger(cb->c0_width, L), w = larger(4 * L, d); break;
        case 21:
        case 24:
        case 37:
        case 41: d = larger(cb->t0_width, L - 2), w = larger(4 * (L - 2), d); break;
        case 26: d = larger(cb->c0_width, L), w = larger(12 * (L / 2), d); break;
        case 27: d = larger(cb->c0_width, L - 2), w = larger(12 * ((L - 2) / 2), d); break;
        case 30:
            switch (L) {
                case 1: d = cb->i1_width, w = 4; break;
                case 2: d = cb->i2_width, w = 6; break;
                case 4: d = cb->i4_width, w = 11; break;
                case 8: d = cb->i8_width, w = 20; break;
                default: return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
            }
            // The text is right-justified in the width when that is larger.
            w = larger(w, d);
            break;
        case 31:
            if (L == 4)
                d = cb->f4_width, w = float_text_bound(cb->f4_style, float_prec(cb->f4_prec));
            else if (L == 8)
                d = cb->f8_width, w = float_text_bound(cb->f8_style, float_prec(cb->f8_prec));
            else
                return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
            // The text is right-justified in the width; without a fixed
            // width ('l'), or with a narrow one, it may be longer.
            w = larger(w, d);
            break;
        case 38: d = 5; break;
        case 43: d = 0; break;
        case 55: d = 36; break;
        case 66: d = 15; break;
        case 67: d = 39; break;
        case 139: d = 4; break;
        default: return adc::bad_type(cb, kUnit, __LINE__);
    }
    *default_width = at_least_zero(d);
    *worst_width = w < 0 ? *default_width : at_least_zero(w);
    return STATUS_OK;
}

extern "C" int32_t adc_2tmcvt_bsk(AdfControlBlock *cb, DataValue *value, DataValue *out,
                                  int32_t *written)
{
    const int32_t id = value->db_datatype;
    switch (id) {
        case 30: return show_integer(cb, value, out, written);
        case 31: return show_float(cb, value, out, written);
        case 10: return show_decimal(cb, value, out, written);
        case 5: return show_money(cb, value, out, written);
        case 3:
        case 4:
        case 6:
        case 7:
        case 8:
        case 9:
        case 18:
        case 19:
        case 33:
        case 34: return show_date(cb, value, out, written);
        case 11:
        case 12: return show_keys(cb, value, out, written);
        case 14:
        case 15: return show_bits(cb, value, out, written);
        case 38: {
            const bool truth =
                value->db_length >= 1 && *static_cast<unsigned char *>(value->db_data);
            return justified(cb, truth ? "TRUE " : "FALSE", 5, 0, out, written);
        }
        case 55: return show_fixed(cb, value, out, 36, adu_uuid_to_char, written);
        case 66: return show_fixed(cb, value, out, 15, adu_inet_ntop, written);
        case 67: return show_fixed(cb, value, out, 39, adu_inet_ntop, written);
        case 32: return show_c(cb, value, out, written);
        case 23:
        case 24:
        case 64: return show_bytes(cb, value, out, written);
        case 20: {
            const adc::Bytes b{static_cast<const unsigned char *>(value->db_data),
                               at_least_zero(value->db_length)};
            return show_text(cb, *value, b, larger(cb->c0_width, value->db_length), out, written);
        }
        case 21:
        case 37:
        case 41:
            return show_text(cb, *value, adc::counted_bytes(*value),
                             larger(cb->t0_width, value->db_length - 2), out, written);
        case 26:
        case 27: return show_national(cb, value, out, written);
        case 43: *written = 0; return STATUS_OK;
        case 139: return justified(cb, "LIST", 4, 0, out, written);
        default: return adc::bad_type(cb, kUnit, __LINE__);
    }
}
