// Ordering of long values: both are read from the host's large-object
// service one segment at a time, in step, until a segment differs or both
// are used up.  A value that ends first goes on as empty segments, so a
// shorter long byte value sorts first and a long varchar that ends in
// blanks equals one without them.

#include <cstring>

#include "adf.h"
#include "adires.h"
#include "adustr.h"

namespace {

// Unit name given with every error this file reports.
constexpr char kUnit[] = "common/adf/adu/adulongcmp";
// Per-side segment buffer; in streaming, a segment type longer than this is refused.
constexpr int32_t kSegmentBuffer = 4096;

// The state of one compared value: its segment type from the host, a segment descriptor aimed at
// buffer, its own request block, whether its last segment has arrived, and its segment length.
struct Side {
    DataValue *value;
    DataValue segtype{};
    DataValue segment{};
    PeripheralOpBlock block{};
    alignas(8) unsigned char buffer[kSegmentBuffer];
    bool exhausted = false;
    int32_t seglen = 0;
};

// A value whose stored 64-bit length is zero is never read from the host; it counts as used up
// from the start.
bool is_empty(const DataValue *v)
{
    PeripheralValue pv;
    std::memcpy(&pv, v->db_data, sizeof pv);
    return pv.length_high == 0 && pv.length_low == 0;
}

void build_block(Side &s)
{
    PeripheralOpBlock &b = s.block;
    b = PeripheralOpBlock{};
    b.blk_length = PERIPH_BLOCK_LENGTH;
    b.blk_type = PERIPH_BLOCK_TYPE;
    b.blk_tag = PERIPH_BLOCK_TAG;
    b.seq_flags = 0x41;
    b.writes_value = 1;
    b.value_dv = s.value;
    b.segment_dv = &s.segment;
    b.segtype_dv = &s.segtype;
}

// memcmp over the common prefix, with a tie broken by the length difference: "ab" against "abc"
// gives -1. Only the sign is meaningful.
int32_t bytes_compare(const unsigned char *a, int32_t na, const unsigned char *b, int32_t nb)
{
    const int32_t common = na < nb ? na : nb;
    const int r = common > 0 ? std::memcmp(a, b, static_cast<size_t>(common)) : 0;
    return r != 0 ? r : na - nb;
}

}  // namespace

extern "C" int32_t adu_longcmp(AdfControlBlock *cb, DataValue *first, DataValue *second,
                               int32_t *result)
{
    // The types must match exactly, nullability sign included.
    if (first->db_datatype != second->db_datatype)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    uint32_t stat1 = 0, stat2 = 0;
    int32_t status = adi_dtinfo(cb, first->db_datatype, &stat1);
    if (status == STATUS_OK) status = adi_dtinfo(cb, second->db_datatype, &stat2);
    if (status != STATUS_OK) return status;
    if (!(stat1 & DT_STAT_LARGE_OBJECT) || !(stat2 & DT_STAT_LARGE_OBJECT))
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);

    Side sides[2];
    sides[0].value = first;
    sides[1].value = second;
    for (Side &s : sides) {
        // Each side's segment type comes from its base type, with prec cleared, and its segment
        // descriptor copies it and points at the side's own buffer.
        status = adi_per_under(cb, adf_base_type(s.value->db_datatype), &s.segtype);
        if (status != STATUS_OK) return status;
        s.segtype.db_prec = 0;
        s.segment = s.segtype;
        s.segment.db_data = s.buffer;
    }
    HostFunctionTable *host = Adf_globs->host_functions;
    if (host == nullptr || host->peripheral == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    for (Side &s : sides) build_block(s);
    // Both INFO requests are made before either answer is looked at.
    const int32_t info1 = host->peripheral(PERIPH_INFO, &sides[0].block);
    const int32_t info2 = host->peripheral(PERIPH_INFO, &sides[1].block);
    // Only the char, nchar and byte base types are compared whole; any other type with both
    // answers 0 is an internal error.
    if (info1 == 0 && info2 == 0) {
        // The host handed both values over whole.
        DataValue &x = sides[0].segtype, &y = sides[1].segtype;
        switch (adf_base_type(x.db_datatype)) {
            case ADU_DT_CHAR:
            case ADU_DT_NCHAR: return adu_varcharcmp(cb, &x, &y, result);
            case ADU_DT_BYTE:
                *result = bytes_compare(static_cast<const unsigned char *>(x.db_data), x.db_length,
                                        static_cast<const unsigned char *>(y.db_data), y.db_length);
                return STATUS_OK;
            default: return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
        }
    }

    // Streaming, one segment of each value at a time.
    int32_t r = 0;
    status = STATUS_OK;
    for (Side &s : sides) {
        // Segment lengths must lie from 2 to 4096. An out-of-range length sets an error status, so
        // the loop is skipped, but both reads are still closed.
        s.seglen = s.segtype.db_length;
        if (s.seglen < 2 || s.seglen > kSegmentBuffer)
            status = aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
        s.segment.db_data = s.buffer;
        s.exhausted = is_empty(s.value);
    }
    const int16_t segtype = adf_base_type(sides[0].segtype.db_datatype);
    // Nvarchar counts are in two-byte units; the other segment types count bytes.
    const int32_t unit = segtype == ADU_DT_NVARCHAR ? 2 : 1;
    while (status == STATUS_OK) {
        for (Side &s : sides) {
            // The count is zeroed first, so a used-up side compares as an empty segment of length
            // 2.
            std::memset(s.buffer, 0, 2);
            s.segment.db_length = 2;
            if (s.exhausted) continue;  // goes on as empty segments
            s.segment.db_length = s.seglen;
            const int32_t answer = host->peripheral(PERIPH_GET, &s.block);
            // The end mark is checked before the answer, so the last segment is accepted whatever
            // the answer and its data still compared. Any other nonzero answer stores the host's
            // code in err_block and is returned.
            if (s.block.host_error == PERIPH_LAST_SEGMENT) {
                s.exhausted = true;
            } else if (answer != 0) {
                cb->err_block.err_code = s.block.host_error;
                status = answer;
                break;
            }
            s.block.seq_flags &= ~static_cast<uint32_t>(PERIPH_SEQ_FIRST);
            uint16_t count;
            std::memcpy(&count, s.buffer, 2);
            // The count is clipped to the buffer: a 4096-byte nvarchar segment holds at most 2047
            // units.
            const int32_t fit = (s.seglen - 2) / unit;
            if (count > fit) {
                count = static_cast<uint16_t>(fit);
                std::memcpy(s.buffer, &count, 2);
            }
            // For example, 100 nvarchar units give a segment length of 202.
            s.segment.db_length = count * unit + 2;
        }
        if (status != STATUS_OK) break;
        switch (segtype) {
            case ADU_DT_VBYTE:
                r = bytes_compare(sides[0].buffer + 2, sides[0].segment.db_length - 2,
                                  sides[1].buffer + 2, sides[1].segment.db_length - 2);
                break;
            case ADU_DT_VARCHAR:
            case ADU_DT_NVARCHAR:
                status = adu_varcharcmp(cb, &sides[0].segment, &sides[1].segment, &r);
                break;
            default: status = aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0); break;
        }
        // The first differing pair of segments decides; equal pairs go on until both sides are
        // used up.
        if (status != STATUS_OK || r != 0) break;
        if (sides[0].exhausted && sides[1].exhausted) break;
    }
    // Both reads are closed on every path past the INFO requests, errors included, and their
    // answers are not checked.
    host->peripheral(PERIPH_CLOSE, &sides[0].block);
    host->peripheral(PERIPH_CLOSE, &sides[1].block);
    // result is written only on success.
    if (status == STATUS_OK) *result = r;
    return status;
}
