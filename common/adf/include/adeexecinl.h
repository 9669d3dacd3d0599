/*
 * adeexecinl.h - the function instances the interpreter performs itself:
 * arithmetic, mathematical and scalar functions (adeexecarith.cc) and the
 * common aggregates (adeexecagg.cc).  Internal to the expression executor.
 *
 * The run loop hands one instruction over as an AdeInlineStep: the opcode,
 * the operand records (datatype, length, precision, collation) and the
 * operand addresses it computed once.  Each entry answers 1 when it
 * performs the opcode (the step's status in *status: 0, or the failing
 * status recorded through aduErrorFcn), 0 when the opcode is not one of
 * its instances (nothing done).
 *
 * Arithmetic exceptions (integer overflow 0x10A64, float overflow 0x10A61,
 * division by zero 0x10A60, decimal overflow 0x10A41) are raised with
 * EXsignal: when the host's handler lets the raiser go on, the value the
 * rule names is stored and the step answers status 0; when it jumps, the
 * run ends there.  Nothing with a destructor is held across a raise.
 */
#ifndef ADEEXECINL_H_INCLUDED
#define ADEEXECINL_H_INCLUDED

#include "ade.h"
#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AdeInlineStep {
    AdfControlBlock *scb;
    int32_t segment;            /* the segment being run, 1 to 4 */
    int32_t opcode;             /* the function-instance id */
    int32_t nops;               /* operands of the instruction */
    const ExprOperand *ops;     /* their records, nops of them */
    unsigned char *const *addr; /* their addresses, nops of them */
} AdeInlineStep;

/* Codes the inline steps record. */
#define E_ADE_SCALAR_NULL 0x21012 /* NULL for a non-nullable result */
#define E_ADE_BAD_VALUE 0x21014   /* a value that breaks its own layout */
#define E_ADE_TWO_ROWS 0x21028    /* scalar subquery gave more than one row */
#define E_ADE_ASSERTION 0x2106C   /* assertion failed (text parameter) */
#define E_ADE_NO_MEMORY 0x22042   /* extent work value */
#define E_ADE_MNY_ABOVE 0x25031   /* money sum above the money range */
#define E_ADE_MNY_BELOW 0x25032   /* money sum below the money range */
#define E_ADE_DATE_YEARS 0x2505A  /* a date total leaving its field */
#define E_ADE_INTERNAL 0x29998    /* internal error with a short text */

/* Arithmetic, mathematical functions, session constants and identities,
 * the row counter, assert and singlechk. */
int32_t ade_inline_arith(const AdeInlineStep *step, int32_t *status);

/* The aggregate steps (and, in segment 3, the statistics results and the
 * extent end). */
int32_t ade_inline_agg(const AdeInlineStep *step, int32_t *status);

/* The date average of segment 3: result (orvanedate or an interval, as its
 * DataValue), the accumulator of the orvanedate average and its row count
 * (not 0; the caller handles an empty aggregate). */
int32_t ade_avg_date(AdfControlBlock *scb, DataValue *result, const void *accumulator,
                     int32_t count);

#ifdef __cplusplus
}
#endif

#endif /* ADEEXECINL_H_INCLUDED */
