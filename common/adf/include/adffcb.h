/*
 * adffcb.h - the request to run one function instance outside a compiled
 * expression (adf_func): the instance, its escape, the operands and the
 * place of the result.
 */
#ifndef ADFFCB_H_INCLUDED
#define ADFFCB_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ADF_FCB_MAX_OPERANDS 16

typedef struct FunctionCallBlock {
    /* The instance to run; null: the descriptor of the lookup row of
     * fcb_fi_id. */
    const struct FunctionInstanceDescriptor *fcb_descriptor;
    int16_t fcb_fi_id;
    /* Escape character of a pattern instance; its first byte decides its
     * byte length. */
    char fcb_escape[2];
    /* The whole pattern-flags word of the call: bits 0-1 the escape kind
     * (AD_PAT_NO_ESCAPE, AD_PAT_HAS_ESCAPE, AD_PAT_DOESNT_APPLY or
     * AD_PAT_HAS_UESCAPE); any bit above them makes the escape instruction
     * carry the word as its integer operand. */
    uint16_t fcb_escape_kind;
    int32_t fcb_flags; /* 1: a probe run by a value test; not read by adf_func */
    DataValue fcb_result;
    /* Operands 1 to 16 in order; an operand of a meta type is followed by a
     * value that carries its descriptor. */
    DataValue fcb_operands[ADF_FCB_MAX_OPERANDS];
} FunctionCallBlock;

/* Runs the instance of the block on its operands into its result: the
 * routine's or the run's status, or a check's failure (0x22010 bad id,
 * 0x24001 aggregate, 0x25503 type, 0x25504 result too short, 0x21012 NULL
 * into a non-nullable result, 0x27012 no memory, 0x29998 / 0x29999). */
int32_t adf_func(AdfControlBlock *cb, FunctionCallBlock *fcb);

/* Calls the routine of instance fiid with values[1..] as inputs and
 * values[0] as the result; no checks, no NULL handling, no work area.
 * 0x22010 for an id without descriptor or routine; 0x29999 for more than 4
 * inputs. */
int32_t adf_exec_quick(AdfControlBlock *cb, int16_t fiid, DataValue *values);

/* Non-zero when both datatypes (absolute ids) have registry entries of the
 * same family, that family not being 0 (no family). */
int32_t ad0_isdtfamily_same(int32_t a, int32_t b);

#ifdef __cplusplus
}
#endif

#endif /* ADFFCB_H_INCLUDED */
