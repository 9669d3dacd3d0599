/*
 * adulob.h - long values through the host's large-object service.
 *
 * The work area of a long-value function (LongValueWorkspace, adfint.h) is
 * laid out by adu_lo_setup_workspace; adu_lo_filter reads a long value
 * segment by segment, hands each segment to a per-segment step routine (a
 * slave) and writes the slave's output segments as a new long value;
 * adu_lo_delete drops a long value.  The redeem hands a long value to the
 * host piece by piece in its client form; the locator routines turn a
 * coupon into a locator and back; adu_cpn_dump and adu_lolk are the
 * diagnostic functions qx_cpn_dump and qx_lolk.
 * Routines: common/adf/adu/adulobj.cc, aduredeem.cc, adulocator.cc,
 * adulongtext.cc.
 */
#ifndef ADULOB_H_INCLUDED
#define ADULOB_H_INCLUDED

#include "adf.h"
#include "adfint.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_ADF2004_LOB_BAD_DTID 0x22004       /* unregistered type, bad locator */
#define E_ADF2094_LOCATOR_UNRESOLVED 0x22094 /* locator not turned into a coupon */
#define E_ADF7000_LOB_SEGTYPE 0x27000        /* segment type not available */
#define E_ADF7003_LOB_XFORM 0x27003          /* segment transform failed */
#define E_ADF7004_LOB_COUNT 0x27004          /* delivered count off the total */
#define E_ADF7013_LOB_NO_LOCATOR 0x27013     /* coupon not registered as a locator */

/* Size of the work-area header; the segment buffers follow it. */
#define ADU_LO_HEADER_SIZE 632

/* Slave states (the workspace's state word, written by the slave). */
#define ADU_LO_SEGMENT_READY 0 /* input consumed, an output segment ready */
#define ADU_LO_NOTHING_MADE 2  /* input consumed, nothing produced */
#define ADU_LO_OUTPUT_FULL 3   /* output full, input not consumed yet */
#define ADU_LO_OUTPUT_DONE 4   /* the output is complete */

/* adu_lo_filter flags. */
#define ADU_LO_BEGIN_OUTPUT 0x1
#define ADU_LO_END_OUTPUT 0x2

/* Trace flag of the ServerControlBlock's trace set that switches the
 * redeem into its test mode (pieces of at most 100 bytes). */
#define ADF_TRACE_REDEEM_TEST 13
#define ADU_REDEEM_TEST_PIECE 100

/* The largest host buffer the redeem accepts. */
#define ADU_REDEEM_MAX_BUFFER 32767

/* The per-segment step of adu_lo_filter: reads in_seg, writes out_seg
 * (whose db_length is the output segment length on entry and what was
 * written, count included, on return) and sets ws->state. */
typedef int32_t (*ADU_LO_SLAVE)(AdfControlBlock *cb, DataValue *in_seg, DataValue *out_seg,
                                LongValueWorkspace *ws);

/* out may be null (the output segment type is then the input's); buffers
 * is the number of segment buffers the work area is split into. */
int32_t adu_lo_setup_workspace(AdfControlBlock *cb, DataValue *in, DataValue *out, DataValue *work,
                               int32_t buffers);
int32_t adu_0lo_setup_workspace(AdfControlBlock *cb, DataValue *in, DataValue *work);
/* flags: ADU_LO_BEGIN_OUTPUT, ADU_LO_END_OUTPUT; caller_block: the block
 * of the get sequence, or null for one local to the call. */
int32_t adu_lo_filter(AdfControlBlock *cb, DataValue *in, DataValue *out, ADU_LO_SLAVE slave,
                      LongValueWorkspace *ws, int32_t flags, PeripheralOpBlock *caller_block);
int32_t adu_lo_delete(AdfControlBlock *cb, DataValue *value);

/* ---- Redeem, locators, coupons ---------------------------------------- */

/* workspace: the work area (a LongValueWorkspace header and one segment
 * buffer behind it; db_length its size).  continuation: 0 on the first
 * call of a value, else non-zero.  Returns 0
 * when the value is complete, 2 (err_code 0x20002) when the host must
 * call again with a new buffer, or an error status. */
int32_t adu_redeem(AdfControlBlock *cb, DataValue *out, DataValue *in, DataValue *workspace,
                   int32_t continuation);
/* Writes the end marker (end_marker non-zero) and the null byte. */
int32_t adu_rdm2_finish(AdfControlBlock *cb, DataValue *out, DataValue *in, LongValueWorkspace *ws,
                        int32_t end_marker);

int32_t adu_locator_to_cpn(AdfControlBlock *cb, DataValue *locator, DataValue *coupon);
int32_t adu_cpn_to_locator(AdfControlBlock *cb, DataValue *coupon, DataValue *locator);
/* Return the host's status unchanged (no control block). */
int32_t adu_free_locator(DataValue *locator);
int32_t adu_free_objects(void *host_context, int32_t number);

/* qx_cpn_dump(any) -> varchar(100). */
int32_t adu_cpn_dump(AdfControlBlock *cb, DataValue *value, DataValue *result);
/* Output routine of the trace formatter for adu_cpn_dump: arg is the
 * varchar result. */
int32_t adu_finish_format(void *arg, int32_t length, char *buffer);
/* qx_lolk(any), qx_lolk(long byte) -> table_key. */
int32_t adu_lolk(AdfControlBlock *cb, DataValue *value, DataValue *result);

/* ---- A whole value in one buffer --------------------------------------- */

/* Gathers a varchar, byte varying or long value into one NUL-terminated
 * buffer from malloc (*buffer; the caller frees it) of *length bytes.  On
 * a failure after the buffer was obtained, *buffer and *length still say
 * what was gathered. */
int32_t adu_long_to_cstr(AdfControlBlock *cb, DataValue *value, char **buffer, int32_t *length);

#ifdef __cplusplus
}
#endif

#endif /* ADULOB_H_INCLUDED */
