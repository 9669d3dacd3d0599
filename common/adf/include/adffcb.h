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
    /* AD_PAT_NO_ESCAPE, AD_PAT_HAS_ESCAPE, AD_PAT_DOESNT_APPLY or
     * AD_PAT_HAS_UESCAPE. */
    uint16_t fcb_escape_kind;
    int32_t fcb_flags; /* 1: a probe run by a value test; not read by adf_func */
    DataValue fcb_result;
    /* Operands 1 to 16 in order; an operand of a meta type is followed by a
     * value that carries its descriptor. */
    DataValue fcb_operands[ADF_FCB_MAX_OPERANDS];
} FunctionCallBlock;

int32_t adf_func(AdfControlBlock *cb, FunctionCallBlock *fcb);

#ifdef __cplusplus
}
#endif

#endif /* ADFFCB_H_INCLUDED */
