// The histogram-element dispatcher.
#include "adc.h"
#include "adchist.h"
#include "adcint.h"
#include "aducol.h"
#include "aduucol.h"
#include "aduucore.h"
#include "adudate.h"
#include "cv.h"

namespace {
constexpr char kUnit[] = "common/adf/adc/adchelem";
}  // namespace

// Forwards to adc::histogram_call, which selects the adc_helem member of the service table.
extern "C" int32_t adc_helem(AdfControlBlock *cb, DataValue *value, DataValue *histogram)
{
    return adc::histogram_call(cb, value, histogram, &CommonServiceTable::adc_helem, true, kUnit);
}

namespace {

using adc::load;
using adc::store;

// The collation weights of UTF-16 text (nchar or nvarchar) into the
// element: the key's bytes, then zero bytes.
int32_t weights_of_units(AdfControlBlock *cb, DataValue *units, DataValue *h)
{
    using adc::hist::kWeightArea;
    alignas(8) unsigned char key[kWeightArea];
    // room covers the 2-byte count and the element's bytes, capped at the 1952-byte work area.
    const int32_t room = h->db_length + 2 < kWeightArea ? h->db_length + 2 : kWeightArea;
    std::memset(key, 0, sizeof key);
    DataValue k{};
    k.db_data = key;
    k.db_length = room;
    k.db_datatype = 24;
    const int32_t status = adu_ucollweight(cb, units, &k);
    if (status != STATUS_OK) return status;
    // The key's count is clamped to the space it was given and to the element, so the copy cannot
    // overrun either buffer.
    int32_t n = load<uint16_t>(key);
    if (n > room - 2) n = room - 2;
    if (n > h->db_length) n = h->db_length;
    auto *out = static_cast<unsigned char *>(h->db_data);
    std::memcpy(out, key + 2, static_cast<size_t>(n));
    std::memset(out + n, 0, static_cast<size_t>(h->db_length - n));
    return STATUS_OK;
}

// Restores the session's string_truncation when it goes out of scope.
struct TruncationScope {
    AdfControlBlock *cb;
    uint16_t saved;
    // The mode is set on construction, and the destructor restores the saved one on every exit
    // from the scope.
    explicit TruncationScope(AdfControlBlock *c, uint16_t mode) : cb(c), saved(c->string_truncation)
    {
        cb->string_truncation = mode;
    }
    ~TruncationScope() { cb->string_truncation = saved; }
    TruncationScope(const TruncationScope &) = delete;
    TruncationScope &operator=(const TruncationScope &) = delete;
};

// The collation weights of UTF-8 character data: the whole value as UTF-16
// (a text too long for the work area is cut), then its key.
int32_t weights_of_text(AdfControlBlock *cb, DataValue *value, DataValue *h)
{
    using adc::hist::kWeightArea;
    alignas(8) unsigned char units[kWeightArea];
    std::memset(units, 0, sizeof units);
    DataValue nv{};
    nv.db_data = units;
    nv.db_length = kWeightArea;
    nv.db_datatype = 27;
    nv.db_collation = value->db_collation;
    int32_t status;
    {
        // The inner block ends the scope, so truncation is restored before weights_of_units runs.
        TruncationScope ignore(cb, ADF_TRUNC_IGNORE);
        status = adu_nvchr_fromutf8(cb, value, &nv);
    }
    if (status != STATUS_OK) return status;
    return weights_of_units(cb, &nv, h);
}

// Whole characters of the text copied while they fit (blanks skipped for
// c); returns the bytes written.
int32_t copy_chars(int32_t type, const DataValue &v, const unsigned char *p,
                   const unsigned char *end, unsigned char *out, int32_t room)
{
    const int32_t rules = adc::text_rules(v);
    int32_t n = 0;
    while (p < end) {
        const int32_t c = adc::char_bytes(rules, p, end);
        // A step of zero or less ends the walk, so the loop always terminates.
        if (c <= 0) break;
        if (type == 32 && (*p == ' ' || adu_dblblank(p, end, rules == ADU_RULES_UTF8))) {
            p += c;
            continue;
        }
        // A character that does not fit ends the copy, so no partial character is ever written.
        if (c > room - n) break;
        std::memcpy(out + n, p, static_cast<size_t>(c));
        n += c;
        p += c;
    }
    return n;
}

}  // namespace

extern "C" int32_t adc_1helem_bsk(AdfControlBlock *cb, DataValue *value, DataValue *histogram)
{
    using namespace adc::hist;
    const int32_t t = adf_base_type(value->db_datatype);
    const auto *in = static_cast<const unsigned char *>(value->db_data);
    auto *out = static_cast<unsigned char *>(histogram->db_data);
    // Negative lengths on either side are treated as 0.
    const int32_t room = histogram->db_length > 0 ? histogram->db_length : 0;
    const int32_t len = value->db_length > 0 ? value->db_length : 0;
    // Copies at most room bytes, and zero-pads the rest of the element when zero_rest is set.
    auto copy_fill = [&](const unsigned char *p, int32_t n, bool zero_rest) {
        if (n > room) n = room;
        if (n > 0) std::memcpy(out, p, static_cast<size_t>(n));
        if (zero_rest && room > n) std::memset(out + n, 0, static_cast<size_t>(room - n));
    };
    // Date kinds and money are mapped by their own routines before the switch.
    if (is_date_kind(t)) return adu_3datehmap(cb, value, histogram);
    if (t == 5) return adu_5mnyhmap(cb, value, histogram);
    switch (t) {
        case 10: {
            double d = 0;
            // The high and low bytes of db_prec are passed to CVpkf as separate arguments; a
            // failed conversion is reported as a bad value.
            if (CVpkf(in, value->db_prec >> 8, value->db_prec & 0xFF, &d) != OK)
                return aduErrorFcn(cb, E_ADF1014_BAD_VALUE, kUnit, __LINE__, 0);
            put_float(histogram, d);
            return STATUS_OK;
        }
        case 11:
        case 12:
        case 30:
        case 31:
        case 38:
        case 23:
        case 55:
        case 64:
        case 66:
        case 67: copy_fill(in, len, false); return STATUS_OK;
        case 14: copy_fill(in, len, true); return STATUS_OK;
        case 15:
            // Skips the 4-byte prefix and copies only whole bytes; for example, 12 bits copies 1
            // byte.
            copy_fill(in + (len >= 4 ? 4 : 0), adc::varbit_count(*value) / 8, true);
            return STATUS_OK;
        case 24: {
            const adc::Bytes b = adc::counted_bytes(*value);
            copy_fill(b.p, b.n, false);
            return STATUS_OK;
        }
        case 20:
        case 21:
        case 32:
        case 37: {
            // UTF-8 data under the Unicode collation goes by collation weights, not raw bytes.
            if (unicode_data(*value)) return weights_of_text(cb, value, histogram);
            const unsigned char *p = in;
            int32_t n = len;
            if (t == 21 || t == 37) {
                const adc::Bytes b = adc::counted_bytes(*value);
                p = b.p;
                n = b.n;
            }
            const int32_t w = p != nullptr ? copy_chars(t, *value, p, p + n, out, room) : 0;
            // For example, with room 10 and text "ab", types 20 and 21 give "ab" and 8 blanks,
            // while 32 and 37 pad with zeros.
            const unsigned char pad = (t == 20 || t == 21) ? ' ' : 0;
            if (room > w) std::memset(out + w, pad, static_cast<size_t>(room - w));
            return STATUS_OK;
        }
        case 26: return weights_of_units(cb, value, histogram);
        case 27: {
            // Trailing U+0020 units are left out: the count is lowered for
            // the call and restored on every path.
            if (in == nullptr || len < 2) return weights_of_units(cb, value, histogram);
            // The count lives in the caller's value buffer, so that buffer is briefly modified.
            auto *count_at = static_cast<unsigned char *>(value->db_data);
            const uint16_t saved = load<uint16_t>(count_at);
            int32_t n = saved;
            if (n > (len - 2) / 2) n = (len - 2) / 2;
            while (n > 0 && load<uint16_t>(in + 2 + 2 * (n - 1)) == 0x0020) --n;
            store<uint16_t>(count_at, static_cast<uint16_t>(n));
            const int32_t status = weights_of_units(cb, value, histogram);
            // The count is restored before the status is checked, so a failure also leaves the
            // value intact.
            store<uint16_t>(count_at, saved);
            return status;
        }
        default: return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    }
}
