// The dispatcher of the histogram element's type and length.
#include "adc.h"
#include "adchist.h"
#include "adcint.h"

namespace {
constexpr char kUnit[] = "common/adf/adc/adchgdtln";
}  // namespace

// Refuses types not eligible for histograms, then hands plain and meta values to the row's slot as
// they are. A nullable value goes to the slot as a stripped copy.
extern "C" int32_t adc_hg_dtln(AdfControlBlock *cb, DataValue *value, DataValue *histogram)
{
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    if (row == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    // Only ordinary types without the no-histogram bit have histograms.
    if (!(row->dt_stat & DT_STAT_BUILTIN_2) || (row->dt_stat & DT_STAT_NO_HISTOGRAM))
        return aduErrorFcn(cb, E_ADF3011_NO_HISTOGRAM, kUnit, __LINE__, 0);
    const ADC_HIST_FUNC slot = row->dt_services.adc_hg_dtln;
    if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    if (value->db_datatype >= 0 || adc::is_meta(row)) return slot(cb, value, histogram);
    DataValue copy = adc::stripped(*value);
    return slot(cb, &copy, histogram);
}

namespace {

// The word length: a requested length capped at the value's, else the
// value's (8 when it is -1); then the element limit.
int32_t word_length(int32_t requested, int32_t length)
{
    // For example, requested 0 and length -1 give 8; requested 20 and length 10 give 10; every
    // result is capped at 1950.
    int32_t n =
        requested > 0 ? (requested < length ? requested : length) : (length == -1 ? 8 : length);
    if (n > adc::hist::kElementMax) n = adc::hist::kElementMax;
    return n;
}

void set(DataValue *h, int16_t type, int32_t length, int16_t prec, int16_t collation)
{
    h->db_datatype = type;
    h->db_length = length;
    h->db_prec = prec;
    h->db_collation = collation;
}

}  // namespace

extern "C" int32_t adc_1hg_dtln_bsk(AdfControlBlock *cb, DataValue *value, DataValue *histogram)
{
    using namespace adc::hist;
    const int32_t t = adf_base_type(value->db_datatype);
    const int32_t len = value->db_length;
    const int32_t requested = histogram->db_length;
    const int16_t coll = value->db_collation;
    // Dates and money map to a 4-byte type-30 element; decimal maps to an 8-byte type-31 element.
    if (is_date_kind(t) || t == 5) {
        set(histogram, 30, 4, 0, 0);
    } else if (t == 10) {
        set(histogram, 31, 8, 0, 0);
    } else if (t == 30 || t == 31 || t == 38) {
        set(histogram, static_cast<int16_t>(t), len, 0, 0);
    } else if (t == 11 || t == 12 || t == 20 || t == 32 || t == 21 || t == 37) {
        int32_t n;
        if (t == 21 || t == 37) {
            // The 2-byte count is left out of the length, and the element is never shorter than 1
            // byte.
            n = word_length(requested, len - 2);
            if (n <= 0) n = 1;
        } else {
            n = word_length(requested, len);
        }
        if (CM_isUTF8 && t != 11 && t != 12) {
            // Unicode data allows 4 bytes per character before the cap; for example, 600 becomes
            // 2400 and is then cut to 1950.
            if (unicode_data(*value)) n *= 4;
            if (n > kElementMax) n = kElementMax;
            set(histogram, 23, n, 0, coll);
        } else {
            set(histogram, 20, n, 0, coll);
        }
    } else if (t == 23 || t == 55 || t == 64 || t == 66 || t == 67) {
        set(histogram, 23, word_length(requested, len), 0, 0);
    } else if (t == 24) {
        int32_t n = word_length(requested, len - 2);
        if (n <= 0) n = 1;
        set(histogram, 23, n, 0, 0);
    } else if (t == 14) {
        // Values shorter than 9 bytes keep their length and precision; longer ones become 8 bytes
        // with precision 8.
        if (len < 9)
            set(histogram, 14, len, value->db_prec, 0);
        else
            set(histogram, 14, 8, 8, 0);
    } else if (t == 15) {
        // Varbit drops its 4-byte prefix and then follows the same 8-byte rule as bit.
        if (len - 4 <= 8)
            set(histogram, 14, len - 4, value->db_prec, 0);
        else
            set(histogram, 14, 8, 8, 0);
    } else if (t == 26 || t == 27) {
        set(histogram, 23, word_length(requested, len), 0, coll);
    } else {
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    }
    return STATUS_OK;
}
