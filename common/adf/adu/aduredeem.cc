// The redeem: hands a long value to the host piece by piece in its client
// form, one host buffer per call, keeping its state in the caller's work
// area between calls.
//
// Client form (the buffers concatenated): i32 2, u32 length high, u32
// length low; a NULL or empty value then i32 0; otherwise per piece i32 1
// and the piece as the segment transform writes it (a 2-byte count, then
// the data), and i32 0 after the last piece.  A nullable type ends the
// last buffer with its null byte (0x01 for NULL).  A piece is what one
// buffer holds after its marker.
//
// The work area is a LongValueWorkspace header and one segment buffer
// behind it; its size must hold the segment length the host answers.
//
// Delivery runs on the segment transform (adc_xform), whose states are
// those of adfint.h: LVW_START, LVW_PIECE_FULL, LVW_NO_PREFIX_ROOM and
// LVW_ONE_BYTE_ROOM end or begin a piece, LVW_NEED_INPUT and
// LVW_SEGMENT_EMPTY ask for the next segment.  The value ends when the
// host said the last segment was delivered and the transform has used it
// up; the units fetched (characters, bytes for long byte, UTF-16 units
// for long nvarchar) must then equal the coupon's low length half, which
// for character data in a multi-byte set may also hold the byte count.
//
// Test mode: trace flag ADF_TRACE_REDEEM_TEST of the server block cuts
// every buffer at 100 bytes (plus the null byte).
#include <cstring>

#include "adc.h"
#include "adferr.h"
#include "adiint.h"
#include "adires.h"
#include "adulob.h"
#include "cm.h"
#include "tr.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aduredeem";
constexpr int16_t kLongByte = 25;
constexpr int16_t kLongNvarchar = 28;

enum RedeemState { kNotStarted = 0, kHeaderShort = 1, kDelivering = 2, kEndMarker = 3 };

int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

int32_t host_failed(AdfControlBlock *cb, int32_t code, int32_t line)
{
    if (code == 0 || adu_error_status(code) == STATUS_OK)
        return fail(cb, E_ADF9999_INTERNAL_ERROR, line);
    return fail(cb, code, line);
}

ADF_HOST_PERIPHERAL service()
{
    const ServerControlBlock *b = Adf_globs;
    if (b == nullptr || b->host_functions == nullptr) return nullptr;
    return b->host_functions->peripheral;
}

bool test_mode()
{
    const ServerControlBlock *b = Adf_globs;
    return b != nullptr &&
           ((b->trace_flags.tf_bits[ADF_TRACE_REDEEM_TEST / 32] >> (ADF_TRACE_REDEEM_TEST % 32)) &
            1u);
}

void put_i32(unsigned char *p, int32_t v) { std::memcpy(p, &v, 4); }

// The bytes of the host's buffer the redeem may fill (the null byte not
// included for a nullable type).
int32_t usable(const LongValueWorkspace *ws, const DataValue *out)
{
    int32_t size = out->db_length - (ws->redeem_nullable ? 1 : 0);
    if (ws->redeem_test_mode && size > ws->redeem_test_limit) size = ws->redeem_test_limit;
    return size < 0 ? 0 : size;
}

// Counts the units of a fetched segment's data.
void count_units(LongValueWorkspace *ws, const unsigned char *data, int32_t bytes)
{
    const int16_t type = adf_base_type(ws->type_id);
    ws->redeem_bytes += static_cast<uint32_t>(bytes);
    if (type == kLongNvarchar) {
        ws->redeem_chars += static_cast<uint32_t>(bytes / 2);
        return;
    }
    if (type == kLongByte || !CM_isDBL) {
        ws->redeem_chars += static_cast<uint32_t>(bytes);
        return;
    }
    uint32_t n = 0;
    if (CM_isUTF8) {
        for (int32_t i = 0; i < bytes; ++i) n += (data[i] & 0xC0) != 0x80;
    } else {
        int32_t i = 0;
        if (ws->redeem_carry && bytes > 0) i = 1;  // the rest of a character
        ws->redeem_carry = 0;
        while (i < bytes) {
            const int32_t len = CMbytecnt(data + i);
            ++n;
            if (i + len > bytes) ws->redeem_carry = 1;
            i += len;
        }
    }
    ws->redeem_chars += n;
}

// The header and, for a NULL or empty value, the whole client form.
int32_t first_call(AdfControlBlock *cb, DataValue *out, DataValue *in, DataValue *work,
                   LongValueWorkspace *ws, bool *complete)
{
    *complete = false;
    ws->redeem_nullable = in->db_datatype < 0;
    ws->state = LVW_START;
    ws->redeem_no_more = 0;
    ws->redeem_carry = 0;
    ws->redeem_bytes = 0;
    ws->redeem_chars = 0;
    ws->type_id = in->db_datatype;
    ws->in_pos = 0;
    ws->in_len = 0;
    ws->out_used = 12;
    ws->out_data = static_cast<unsigned char *>(out->db_data);
    ws->out_size = out->db_length;
    if (out->db_length > ADU_REDEEM_MAX_BUFFER) {
        TRdisplay("adu_rdm1_setup shd_o_length %d MAX %d\n", out->db_length, ADU_REDEEM_MAX_BUFFER);
        return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
    }
    ws->redeem_test_mode = test_mode() ? 1 : 0;
    ws->redeem_test_limit = ADU_REDEEM_TEST_PIECE;
    ws->redeem_test_count = 0;
    ws->out_len_high = 0;
    ws->out_len_low = 0;

    PeripheralOpBlock &b = ws->lo_block;
    std::memset(&b, 0, sizeof b);
    b.blk_length = PERIPH_BLOCK_LENGTH;
    b.blk_type = PERIPH_BLOCK_TYPE;
    b.blk_tag = PERIPH_BLOCK_TAG;
    b.seq_flags = PERIPH_SEQ_FIRST;
    b.writes_value = 0;
    b.value_dv = in;
    b.segment_dv = &ws->in_seg;
    b.segtype_dv = &ws->seg_type;
    std::memset(&ws->seg_type, 0, sizeof ws->seg_type);
    if (adi_per_under(cb, adf_base_type(in->db_datatype), &ws->seg_type) != STATUS_OK)
        return fail(cb, E_ADF7000_LOB_SEGTYPE, __LINE__);
    if (ws->seg_type.db_length < 3 || ws->seg_type.db_length > work->db_length - ADU_LO_HEADER_SIZE)
        return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
    ws->in_seg = ws->seg_type;
    ws->in_seg.db_data = static_cast<unsigned char *>(work->db_data) + ADU_LO_HEADER_SIZE;

    PeripheralValue coupon;
    std::memcpy(&coupon, in->db_data, sizeof coupon);
    const bool is_null =
        ws->redeem_nullable && (static_cast<unsigned char *>(in->db_data)[in->db_length - 1] & 1);
    const bool empty = is_null || (coupon.length_high == 0 && coupon.length_low == 0);
    const int32_t null_byte = ws->redeem_nullable ? 1 : 0;
    const int32_t need = empty ? 16 + null_byte : 19;
    int32_t room = out->db_length;
    if (ws->redeem_test_mode && room > ADU_REDEEM_TEST_PIECE + null_byte)
        room = ADU_REDEEM_TEST_PIECE + null_byte;
    if (room < need) {
        if (ws->redeem_state == kHeaderShort) return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
        ws->redeem_state = kHeaderShort;
        out->db_length = 0;
        return fail(cb, E_ADF0002_MORE_TO_COME, __LINE__);
    }
    unsigned char *o = ws->out_data;
    put_i32(o, 2);
    std::memcpy(o + 4, &coupon.length_high, 4);
    std::memcpy(o + 8, &coupon.length_low, 4);
    ws->coupon_tag = coupon.tag;
    ws->tag_not_zero = coupon.tag != 0;
    ws->in_prefixed = 1;
    ws->out_prefixed = 2;
    ws->redeem_len_high = coupon.length_high;
    ws->redeem_len_low = coupon.length_low;
    ws->redeem_state = kDelivering;
    ws->redeem_test_count = 1;
    if (empty) {
        put_i32(o + 12, 0);
        out->db_length = 16 + null_byte;
        o[out->db_length - 1] = is_null ? 1 : 0;
        ws->redeem_state = kNotStarted;
        cb->err_block.err_code = 0;
        *complete = true;
    }
    return STATUS_OK;
}

// Fetches the next segment; *ended when the host has no more.
int32_t fetch(AdfControlBlock *cb, ADF_HOST_PERIPHERAL host, LongValueWorkspace *ws, bool *ended)
{
    *ended = false;
    if (ws->redeem_no_more) {
        *ended = true;
        return STATUS_OK;
    }
    ws->in_seg.db_length = ws->seg_type.db_length;
    ws->lo_block.host_error = 0;
    const int32_t answer = host(PERIPH_GET, &ws->lo_block);
    if (answer != 0) {
        if (ws->lo_block.host_error != PERIPH_LAST_SEGMENT)
            return host_failed(cb, ws->lo_block.host_error, __LINE__);
        ws->redeem_no_more = 1;
    }
    ws->lo_block.seq_flags = 0;
    if (answer != 0 && answer != 4) {
        // Nothing delivered: the value ended before this call.
        *ended = true;
        return STATUS_OK;
    }
    auto *data = static_cast<unsigned char *>(ws->in_seg.db_data);
    uint16_t count;
    std::memcpy(&count, data, 2);
    const int32_t unit = adf_base_type(ws->type_id) == kLongNvarchar ? 2 : 1;
    int32_t end = 2 + count * unit;
    if (unit == 2 && ws->in_seg.db_length < end) end = ws->in_seg.db_length;
    if (end > ws->seg_type.db_length) return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
    ws->in_data = data;
    ws->in_pos = 0;
    ws->in_len = end;
    count_units(ws, data + 2, end - 2);
    return STATUS_OK;
}

}  // namespace

extern "C" {

int32_t adu_rdm2_finish(AdfControlBlock *cb, DataValue *out, DataValue *, LongValueWorkspace *ws,
                        int32_t end_marker)
{
    const int32_t null_byte = ws->redeem_nullable ? 1 : 0;
    const int32_t marker = end_marker ? 4 : 0;
    if (ws->out_len_low != ws->redeem_len_low || ws->out_len_high != ws->redeem_len_high)
        return fail(cb, E_ADF7004_LOB_COUNT, __LINE__);
    if (ws->out_used + marker > usable(ws, out)) {
        out->db_length = ws->out_used;
        ws->redeem_state = kEndMarker;
        return fail(cb, E_ADF0002_MORE_TO_COME, __LINE__);
    }
    if (marker) put_i32(ws->out_data + ws->out_used, 0);
    out->db_length = ws->out_used + marker + null_byte;
    if (null_byte) ws->out_data[out->db_length - 1] = 0;
    ws->redeem_state = kNotStarted;
    cb->err_block.err_code = 0;
    return STATUS_OK;
}

int32_t adu_redeem(AdfControlBlock *cb, DataValue *out, DataValue *in, DataValue *work,
                   int32_t continuation)
{
    if (out->db_datatype != in->db_datatype) return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
    const DatatypeEntry *row = ad0_dtentry(adf_base_type(in->db_datatype));
    if (row == nullptr || !(row->dt_stat & DT_STAT_LARGE_OBJECT) || row->dt_underlying_id == 0)
        return fail(cb, E_ADF2004_LOB_BAD_DTID, __LINE__);
    if (work == nullptr || work->db_data == nullptr || work->db_length <= ADU_LO_HEADER_SIZE)
        return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
    auto *ws = static_cast<LongValueWorkspace *>(work->db_data);
    const ADF_HOST_PERIPHERAL host = service();
    if (host == nullptr) return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);

    if (continuation == 0 || ws->redeem_state == kHeaderShort) {
        if (continuation == 0) ws->redeem_state = kNotStarted;
        bool complete = false;
        const int32_t status = first_call(cb, out, in, work, ws, &complete);
        if (status != STATUS_OK || complete) return status;
    } else if (ws->redeem_state == kEndMarker) {
        ws->out_used = 0;
        ws->out_data = static_cast<unsigned char *>(out->db_data);
        ws->out_size = out->db_length;
        ws->redeem_test_count++;
        return adu_rdm2_finish(cb, out, in, ws, 1);
    } else if (ws->redeem_state != kDelivering) {
        // A continuation of a value that was never started.
        return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
    } else {
        ws->out_used = 0;
        ws->out_data = static_cast<unsigned char *>(out->db_data);
        ws->out_size = out->db_length;
        ws->lo_block.seq_flags = 0;
        ws->lo_block.value_dv = in;
        ws->redeem_test_count++;
    }
    ws->out_size = usable(ws, out);

    // A new piece begins with its marker (taken back when the buffer has
    // no room for the piece's count after it).
    int32_t marker_at = -1;
    if (ws->state == LVW_START || ws->state == LVW_PIECE_FULL || ws->state == LVW_NO_PREFIX_ROOM) {
        if (ws->out_size - ws->out_used < 4) return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
        marker_at = ws->out_used;
        put_i32(ws->out_data + ws->out_used, 1);
        ws->out_used += 4;
    }

    bool ended = false;
    for (;;) {
        const int32_t state = ws->state;
        if (state != LVW_START && state != LVW_PIECE_FULL && state != LVW_NEED_INPUT &&
            state != LVW_SEGMENT_EMPTY && state != LVW_NO_PREFIX_ROOM)
            return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
        if (state == LVW_SEGMENT_EMPTY && ws->coupon_tag == 1) ws->in_pos = ws->in_len;
        if (state != LVW_PIECE_FULL && state != LVW_NO_PREFIX_ROOM && ws->in_pos >= ws->in_len) {
            const int32_t status = fetch(cb, host, ws, &ended);
            if (status != STATUS_OK) return status;
            if (ended) break;
            // After an empty segment the transform reads the next count.
            if (state == LVW_SEGMENT_EMPTY) ws->u.xf.xf_state = -1;
        }
        const int32_t status = adc_xform(cb, ws);
        if (status & 1) return fail(cb, E_ADF7003_LOB_XFORM, __LINE__);
        ws->lo_block.seq_flags = 0;
        ws->out_len_low = static_cast<uint32_t>(ws->u.xf.xf_produced);
        if (ws->state == LVW_NO_PREFIX_ROOM) {
            if (marker_at >= 0 && ws->out_used == marker_at + 4) ws->out_used = marker_at;
            break;
        }
        if (ws->state == LVW_PIECE_FULL) break;
        if (ws->state == LVW_ONE_BYTE_ROOM) {
            ws->state = LVW_PIECE_FULL;
            break;
        }
    }
    if (!ended) {
        out->db_length = ws->out_used;
        return fail(cb, E_ADF0002_MORE_TO_COME, __LINE__);
    }

    // The host has no more: every character must have been written and
    // the units fetched must be what the coupon announced.
    if (ws->u.xf.xf_pending_count != 0) return fail(cb, E_ADF7004_LOB_COUNT, __LINE__);
    const bool character_data =
        adf_base_type(ws->type_id) != kLongByte && adf_base_type(ws->type_id) != kLongNvarchar;
    const uint32_t fetched =
        character_data && ws->redeem_len_low == ws->redeem_bytes && ws->redeem_len_high == 0
            ? ws->redeem_bytes
            : ws->redeem_chars;
    ws->out_len_high = 0;
    ws->out_len_low = fetched;
    return adu_rdm2_finish(cb, out, in, ws, 1);
}

}  // extern "C"
