// The long-value work area and the segment filter: adu_lo_setup_workspace
// lays the header and the segment buffers out in the caller's work area,
// adu_lo_filter runs a slave over the segments of one long value into
// another, adu_lo_delete drops a long value.
//
// Every routine here checks that the host installed its large-object
// service and reports 0x29999 when it did not.  A host that fails a call
// but leaves an error code that would read as success gets 0x29999 too.
#include <cstring>

#include "adferr.h"
#include "adiint.h"
#include "adires.h"
#include "adulob.h"

namespace {

// Unit name passed to aduErrorFcn with every error this file reports, together with the line of
// the failing check.
constexpr char kUnit[] = "common/adf/adu/adulobj";

// Reports E_ADF9999_INTERNAL_ERROR for this unit at the given line and returns what aduErrorFcn
// answers, which every caller hands straight back.
int32_t internal(AdfControlBlock *cb, int32_t line)
{
    return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, line, 0);
}

// Reports the host's code of a failed call.
int32_t host_failed(AdfControlBlock *cb, int32_t code, int32_t line)
{
    // A code of 0, or one that adu_error_status reads as STATUS_OK, would let a failed host call
    // look like success, so it is reported as the internal error instead.
    if (code == 0 || adu_error_status(code) == STATUS_OK) return internal(cb, line);
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Reaches the host's large-object entry point through Adf_globs and answers nullptr when the
// globals or their function table are absent; each routine here checks for nullptr before its
// first host call.
ADF_HOST_PERIPHERAL service()
{
    const ServerControlBlock *b = Adf_globs;
    if (b == nullptr || b->host_functions == nullptr) return nullptr;
    return b->host_functions->peripheral;
}

// Every request handed to the host starts from this: the block is zeroed, so any field a caller
// leaves unset reads as zero, and then its length, type and tag are stamped.
void init_block(PeripheralOpBlock *block)
{
    std::memset(block, 0, sizeof *block);
    block->blk_length = PERIPH_BLOCK_LENGTH;
    block->blk_type = PERIPH_BLOCK_TYPE;
    block->blk_tag = PERIPH_BLOCK_TAG;
}

}  // namespace

extern "C" {

// The work area holds a LongValueWorkspace header, and from ADU_LO_HEADER_SIZE onward the input
// segment buffer followed by the output buffer. The host's INFO answer fixes the segment length.
// The input buffer is exactly one segment and the output descriptor takes the rest. When out is
// null, the output segment keeps the input's underlying type.
int32_t adu_lo_setup_workspace(AdfControlBlock *cb, DataValue *in, DataValue *out, DataValue *work,
                               int32_t buffers)
{
    const DatatypeEntry *in_row = ad0_dtentry(adf_base_type(in->db_datatype));
    const DatatypeEntry *out_row =
        out != nullptr ? ad0_dtentry(adf_base_type(out->db_datatype)) : in_row;
    // Both value types need a datatype table entry; with a null out, out_row is in_row, so only
    // the input is checked.
    if (in_row == nullptr || out_row == nullptr)
        return aduErrorFcn(cb, E_ADF2004_LOB_BAD_DTID, kUnit, __LINE__, 0);
    // The area must be larger than the header, and buffers must be positive because it divides the
    // free space below.
    if (work == nullptr || work->db_data == nullptr || work->db_length <= ADU_LO_HEADER_SIZE ||
        buffers <= 0)
        return internal(cb, __LINE__);
    const ADF_HOST_PERIPHERAL host = service();
    if (host == nullptr) return internal(cb, __LINE__);

    auto *ws = static_cast<LongValueWorkspace *>(work->db_data);
    init_block(&ws->lo_block);
    // Starts a new host sequence; adu_lo_filter copies this block for its get and put and clears
    // the flag after the first call of each.
    ws->lo_block.seq_flags = PERIPH_SEQ_FIRST;
    // The INFO call fills seg_type through this pointer, so the pointer must point into the
    // workspace before the call.
    ws->lo_block.segtype_dv = &ws->seg_type;
    std::memset(&ws->seg_type, 0, sizeof ws->seg_type);
    // The segment type starts as the input's underlying type with the input's collation; the
    // host's INFO answer supplies its length.
    ws->seg_type.db_datatype = in_row->dt_underlying_id;
    ws->seg_type.db_collation = in->db_collation;
    ws->convert_ctx = nullptr;
    ws->put_context = nullptr;

    if (host(PERIPH_INFO, &ws->lo_block) != 0)
        return host_failed(cb, ws->lo_block.host_error, __LINE__);

    // Each requested buffer must hold one segment. For example, 6000 free bytes after the header
    // with buffers 2 allow segments up to 3000; a 4000-byte segment is refused as an internal
    // error.
    const int32_t space = work->db_length - ADU_LO_HEADER_SIZE;
    const int32_t segment = ws->seg_type.db_length;
    if (segment <= 0 || segment > space / buffers) return internal(cb, __LINE__);

    unsigned char *buffer0 = static_cast<unsigned char *>(work->db_data) + ADU_LO_HEADER_SIZE;
    // The input buffer starts at the first byte after the header; the output buffer starts one
    // segment further on.
    ws->state = ADU_LO_SEGMENT_READY;
    ws->in_pos = 0;
    ws->in_len = segment;
    ws->in_data = buffer0;
    ws->out_used = 0;
    ws->out_size = segment;
    ws->out_data = buffer0 + segment;

    // in_seg and out_seg are copies of seg_type aimed at the two buffers. The output copy takes
    // out's underlying type and all space past the input buffer; adu_lo_filter resets its length
    // before each slave call.
    ws->in_seg = ws->seg_type;
    ws->in_seg.db_data = buffer0;
    ws->out_seg = ws->seg_type;
    ws->out_seg.db_datatype = out_row->dt_underlying_id;
    ws->out_seg.db_data = buffer0 + segment;
    ws->out_seg.db_length = space - segment;
    return STATUS_OK;
}

// A setup for one value: there is no output type, so the output segment keeps the input's
// underlying type, and two buffers are asked for.
int32_t adu_0lo_setup_workspace(AdfControlBlock *cb, DataValue *in, DataValue *work)
{
    return adu_lo_setup_workspace(cb, in, nullptr, work, 2);
}

// Streams in into out through slave, using the workspace from adu_lo_setup_workspace. Each round
// reads one input segment, unless the slave last reported ADU_LO_OUTPUT_FULL. It then calls slave
// and puts the output segment when the slave's state asks for it. The loop leaves only by an error
// or by closing the read.
int32_t adu_lo_filter(AdfControlBlock *cb, DataValue *in, DataValue *out, ADU_LO_SLAVE slave,
                      LongValueWorkspace *ws, int32_t flags, PeripheralOpBlock *caller_block)
{
    uint32_t stat = 0;
    int32_t status = adi_dtinfo(cb, out->db_datatype, &stat);
    if (status != STATUS_OK) return status;
    // out must be a large-object type; its underlying segment type sets how much room the slave is
    // offered each round.
    if (!(stat & DT_STAT_LARGE_OBJECT)) return internal(cb, __LINE__);
    const ADF_HOST_PERIPHERAL host = service();
    if (host == nullptr) return internal(cb, __LINE__);
    DataValue out_segtype{};
    status = adi_per_under(cb, adf_base_type(out->db_datatype), &out_segtype);
    if (status != STATUS_OK) return status;
    const int32_t out_seglen = out_segtype.db_length;

    PeripheralOpBlock local;
    // A caller-supplied block carries the read, so after return the caller can inspect the host's
    // last state of the get side.
    PeripheralOpBlock *get = caller_block != nullptr ? caller_block : &local;
    *get = ws->lo_block;
    get->value_dv = in;
    get->segment_dv = &ws->in_seg;
    PeripheralOpBlock put = ws->lo_block;
    put.value_dv = out;
    put.segment_dv = &ws->out_seg;
    put.segtype_dv = &out_segtype;
    put.writes_value = 1;
    // Only the first-of-sequence bit of flags reaches the put block; a caller continuing earlier
    // output passes flags without it.
    put.seq_flags = static_cast<uint32_t>(flags) & PERIPH_SEQ_FIRST;
    // Restores any put context kept from an earlier call on this workspace; it is saved back into
    // ws when the read is closed.
    put.host_context = ws->put_context;

    const int32_t tag = 1;
    // out->db_data is taken as a PeripheralValue, and its tag word is set to 1 by a byte copy
    // before any put.
    std::memcpy(static_cast<char *>(out->db_data) + offsetof(PeripheralValue, tag), &tag,
                sizeof tag);

    // done: no further input is read.  The segment that came with the
    // host's end mark still goes through the slave before the close.
    bool done = false;
    for (;;) {
        // The read is closed only after input has ended and the slave has no full output pending.
        // While the state is ADU_LO_OUTPUT_FULL the loop goes round again without reading, so the
        // slave can finish the segment it holds.
        if (done && ws->state != ADU_LO_OUTPUT_FULL) {
            get->host_error = 0;
            // The close goes through the get block, and the put context is saved into the
            // workspace whether or not the close succeeds.
            const int32_t closed = host(PERIPH_CLOSE, get);
            ws->put_context = put.host_context;
            if (closed != 0) return host_failed(cb, get->host_error, __LINE__);
            return STATUS_OK;
        }
        // After ADU_LO_OUTPUT_FULL no read is made, so in_seg still holds the same input segment
        // for the next slave call.
        if (ws->state != ADU_LO_OUTPUT_FULL) {
            get->host_error = 0;
            const int32_t answer = host(PERIPH_GET, get);
            if (answer != 0) {
                // The only nonzero answer accepted is the end mark: low bit clear and host_error
                // equal to PERIPH_LAST_SEGMENT. An answer with the low bit set, such as 1, always
                // fails, whatever host_error holds.
                if ((answer & 1) != 0 || get->host_error != PERIPH_LAST_SEGMENT)
                    return host_failed(cb, get->host_error, __LINE__);
                done = true;
            }
            // Once the first get is done, the first and positioned bits are dropped, so later gets
            // continue the same sequence.
            get->seq_flags &= ~static_cast<uint32_t>(PERIPH_SEQ_FIRST | PERIPH_SEQ_POSITIONED);
        }
        // The slave is offered one output segment of room every round, whatever length the
        // previous round left in out_seg.
        ws->out_seg.db_length = out_seglen;
        status = slave(cb, &ws->in_seg, &ws->out_seg, ws);
        if (status != STATUS_OK) return status;

        const int32_t state = ws->state;
        // Once input has ended or the slave reports done, this round is the last. Unless the
        // output is full, ADU_LO_END_OUTPUT then marks the put as the last of the sequence.
        if (state == ADU_LO_OUTPUT_DONE || done) {
            if (state != ADU_LO_OUTPUT_FULL && (flags & ADU_LO_END_OUTPUT))
                put.seq_flags |= PERIPH_SEQ_LAST;
            done = true;
        }
        // Only these three states lead to a put; any other state sends nothing this round and goes
        // back for more input.
        if (state == ADU_LO_SEGMENT_READY || state == ADU_LO_OUTPUT_FULL ||
            state == ADU_LO_OUTPUT_DONE) {
            put.host_error = 0;
            const int32_t answer = host(PERIPH_PUT, &put);
            // The first bit is cleared after the first put whether or not that put succeeded.
            put.seq_flags &= ~static_cast<uint32_t>(PERIPH_SEQ_FIRST);
            if (answer != 0) return host_failed(cb, put.host_error, __LINE__);
        }
    }
}

// Asks the host to delete value. Any answer with its low bit clear, nonzero ones included, is
// returned unchanged; an answer with the low bit set is reported through host_failed.
int32_t adu_lo_delete(AdfControlBlock *cb, DataValue *value)
{
    const ADF_HOST_PERIPHERAL host = service();
    if (host == nullptr) return internal(cb, __LINE__);
    PeripheralOpBlock block;
    init_block(&block);
    block.seq_flags = PERIPH_SEQ_FIRST;
    block.value_dv = value;
    const int32_t answer = host(PERIPH_DELETE, &block);
    if ((answer & 1) != 0) return host_failed(cb, block.host_error, __LINE__);
    return answer;
}

}  // extern "C"
