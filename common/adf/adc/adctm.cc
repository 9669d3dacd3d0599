// The display dispatchers: widths (adc_tmlen) and text (adc_tmcvt).
#include <cstring>
#include <new>

#include "adc.h"
#include "adcint.h"
#include "me.h"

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
                return aduErrorFcn(cb, E_AD9999_INTERNAL, kUnit, __LINE__, 0);
            bytes = static_cast<size_t>(last + 1) * ADF_DIMENSION_ROW_SIZE;
        } else {
            int32_t size;
            std::memcpy(&size, source, sizeof size);
            if (size < 24 || size > ADF_META_DESC_MAX)
                return aduErrorFcn(cb, E_AD9999_INTERNAL, kUnit, __LINE__, 0);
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

extern "C" int32_t adc_tmcvt(AdfControlBlock *cb, DataValue *value, DataValue *out,
                             int32_t *written)
{
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    if (row == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    if (value->db_datatype < 0 && adf_is_null(value)) {
        const int32_t text_length = cb->null_string != nullptr ? cb->null_string_length : 0;
        if (out->db_length < text_length)
            return aduErrorFcn(cb, E_AD1060_NULL_STRING_ROOM, kUnit, __LINE__, 0);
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
    if (value->db_datatype >= 0) return slot(cb, value, out, written);
    DisplayCopy copy;
    const int32_t made = copy.make(cb, *value, adc::is_meta(row));
    if (made != STATUS_OK) return made;
    return slot(cb, copy.value(), out, written);
}
