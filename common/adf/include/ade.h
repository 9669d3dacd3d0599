/*
 * ade.h - compiled expressions: the byte format and the builder.
 *
 * A compiled expression is one byte buffer owned by the host.  Everything
 * in it is addressed by byte offsets from its first byte, in the host's
 * byte order (little-endian), so a finished expression can be copied as
 * plain bytes.  The records below describe that layout; the builder reads
 * and writes the buffer field by field and never overlays them on it.
 */
#ifndef ADE_H_INCLUDED
#define ADE_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

#include "adf.h"
#include "adires.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Sizes and version words -------------------------------------- */

#define ADE_HEADER_SIZE 144
#define ADE_SEGMENT_DESC_SIZE 24
#define ADE_INSTR_HEAD_SIZE 8
#define ADE_OPERAND_SIZE 24
#define ADE_CONST_HEAD_SIZE 16
#define ADE_SEGMENT_COUNT 4

#define ADE_VERSION_BUILDING (-1114) /* version major while being built */
#define ADE_VERSION_MAJOR 1          /* once finished */
#define ADE_VERSION_MINOR 0
#define ADE_ALIGN_WORD 8 /* the word at offset 142 */

/* Segment numbers. */
#define ADE_SEG_INIT 1
#define ADE_SEG_MAIN 2
#define ADE_SEG_FINIT 3
#define ADE_SEG_VLT 4

/* Segment flags. */
#define ADE_SEGF_QUEL_MODE 0x1 /* QUEL pattern-match mode starts on */
#define ADE_SEGF_BRANCHES 0x2  /* the segment has branch instructions */
#define ADE_SEGF_VLT_LONG 0x4  /* variable-length temporaries or long values */

/* Operand lengths with a meaning of their own. */
#define ADE_LEN_UNKNOWN (-1)   /* variable-length temporary */
#define ADE_LEN_REMAINING (-2) /* output takes the room that is left */

/* Base index of a label reference (and of a stored branch target). */
#define ADE_LABEL_BASE 4

/* ---- Records of the byte format ------------------------------------ */

typedef struct ExprSegment {
    char sg_unused[8];
    int32_t sg_first; /* first instruction, -1 when empty */
    int32_t sg_last;  /* last instruction, -1 when empty */
    int32_t sg_count; /* instructions in the chain */
    uint16_t sg_flags;
    char sg_pad[2];
} ExprSegment;

typedef struct CompiledExpression {
    int16_t cx_version_major;
    int16_t cx_version_minor;
    int32_t cx_size;       /* size of the buffer */
    int32_t cx_used;       /* first free byte */
    int32_t cx_last_const; /* newest constant record, -1 none */
    char cx_unused[24];
    ExprSegment cx_seg[ADE_SEGMENT_COUNT]; /* segments 1 to 4 */
    int16_t cx_nconst;                     /* constants */
    int16_t cx_nvlt;                       /* -1008 instructions */
    int16_t cx_max_base;                   /* highest base index used */
    int16_t cx_align;                      /* 8 */
} CompiledExpression;

/* An instruction: this head, then its operands (24 bytes each). */
typedef struct ExprInstruction {
    int32_t in_next; /* next instruction of the segment, -1 for the last */
    int16_t in_opcode;
    int16_t in_count; /* operands */
} ExprInstruction;

typedef struct ExprOperand {
    int32_t opr_len;       /* bytes, null byte included; ADE_LEN_... */
    int16_t opr_dt;        /* datatype; negative = nullable */
    int16_t opr_base;      /* base index */
    int64_t opr_offset;    /* from that base; a branch: target instruction */
    int16_t opr_prec;      /* as db_prec */
    int16_t opr_collation; /* collation id */
    int32_t opr_mark;      /* not written by the host (see ade/BUILDER.md) */
} ExprOperand;

/* A constant record: this head, then the value, rounded up to 8 bytes. */
typedef struct ExprConstant {
    int32_t cn_prev; /* previously added constant, -1 for the first */
    int32_t cn_length;
    int16_t cn_dt;
    int16_t cn_prec;
    int16_t cn_collation;
    int16_t cn_metaloc;
} ExprConstant;

#ifdef __cplusplus
#define ADE_STATIC_ASSERT static_assert
#else
#define ADE_STATIC_ASSERT _Static_assert
#endif
ADE_STATIC_ASSERT(sizeof(ExprSegment) == ADE_SEGMENT_DESC_SIZE, "segment descriptor");
ADE_STATIC_ASSERT(offsetof(ExprSegment, sg_first) == 8, "segment first");
ADE_STATIC_ASSERT(offsetof(ExprSegment, sg_flags) == 20, "segment flags");
ADE_STATIC_ASSERT(sizeof(CompiledExpression) == ADE_HEADER_SIZE, "header");
ADE_STATIC_ASSERT(offsetof(CompiledExpression, cx_used) == 8, "used length");
ADE_STATIC_ASSERT(offsetof(CompiledExpression, cx_last_const) == 12, "constant list");
ADE_STATIC_ASSERT(offsetof(CompiledExpression, cx_seg) == 40, "segments");
ADE_STATIC_ASSERT(offsetof(CompiledExpression, cx_nconst) == 136, "constant count");
ADE_STATIC_ASSERT(offsetof(CompiledExpression, cx_max_base) == 140, "highest base");
ADE_STATIC_ASSERT(offsetof(CompiledExpression, cx_align) == 142, "align word");
ADE_STATIC_ASSERT(sizeof(ExprInstruction) == ADE_INSTR_HEAD_SIZE, "instruction head");
ADE_STATIC_ASSERT(offsetof(ExprInstruction, in_opcode) == 4, "opcode");
ADE_STATIC_ASSERT(sizeof(ExprOperand) == ADE_OPERAND_SIZE, "operand");
ADE_STATIC_ASSERT(offsetof(ExprOperand, opr_base) == 6, "operand base");
ADE_STATIC_ASSERT(offsetof(ExprOperand, opr_offset) == 8, "operand offset");
ADE_STATIC_ASSERT(offsetof(ExprOperand, opr_prec) == 16, "operand precision");
ADE_STATIC_ASSERT(offsetof(ExprOperand, opr_mark) == 20, "operand mark");
ADE_STATIC_ASSERT(sizeof(ExprConstant) == ADE_CONST_HEAD_SIZE, "constant head");
ADE_STATIC_ASSERT(offsetof(ExprConstant, cn_metaloc) == 14, "constant metaloc");

/* ---- Opcodes ------------------------------------------------------- */

#define ADE_EXIT_UNLESS_TRUE (-1001)
#define ADE_SKIP_PAST_EXIT (-1002)
#define ADE_TRUTH_NOT (-1003)
#define ADE_COPY (-1004)
#define ADE_AGG_BEGIN (-1005)
#define ADE_AGG_END (-1006)
#define ADE_KEY_BUILD (-1007)
#define ADE_VLT_PLACE (-1008)
#define ADE_ORDER_COMPARE (-1009)
#define ADE_AGG_END_NONEMPTY (-1010)
#define ADE_QPAT_ON (-1011)
#define ADE_QPAT_OFF (-1012)
#define ADE_QPAT_TOGGLE (-1013)
#define ADE_QPAT_ENCODE (-1014)
#define ADE_SORT_COMPARE (-1015)
#define ADE_PATTERN_ESCAPE (-1016)
#define ADE_ADDR_LENGTH (-1017)
#define ADE_DESCRIBE (-1018)
#define ADE_TEXT_FORM (-1019)
#define ADE_LONG_FETCH (-1020)
#define ADE_JUMP_EXIT_UNLESS_TRUE (-1021)
#define ADE_JUMP_IF_TRUE (-1022)
#define ADE_JUMP (-1023)
#define ADE_JUMP_RESET (-1024)
#define ADE_COPY_SETNULL (-1025)
#define ADE_AVERAGE_NULL (-1026)
#define ADE_NOTNULL_CHECK (-1027)
#define ADE_COPY_SKIPNULL (-1029)
#define ADE_AVERAGE (-1030)
#define ADE_NORMALISE (-1031)
#define ADE_AGG_STEP (-1032)
#define ADE_AGG_CLEAR (-1033)
#define ADE_AGG_END_BY_ID (-1034)
#define ADE_MERGED_COPY (-1035) /* a copy merged away; never linked */
#define ADE_BOOL_TRUTH (-1036)
#define ADE_COPY_NOMERGE (-1038) /* input only: stored as ADE_COPY */
#define ADE_IN_LIST (-1039)
#define ADE_NOT_IN_LIST (-1040)
#define ADE_SINGLETON (-1041)
#define ADE_TRUTH_BOOL (-1042)

#define ADE_FIRST_OPERATOR (-1042)
#define ADE_LAST_OPERATOR (-1001)

/* NULL pre-instructions: ADE_NPI_SET_SKIP (-2001) to ADE_NPI_CKONLY (-2007)
 * in adfint.h; ADE_NPI_IGNORE (-2000) is never stored. */

/* ---- Error codes of the builder ------------------------------------- */

/* Datatype not registered: E_ADF2004_BAD_DTID (0x22004, adires.h). */
#define ADE_ERR_BAD_KEY_OPERATOR 0x23002 /* -1007: operator not allowed */
#define ADE_ERR_BAD_SEGMENT 0x25500      /* segment number not 1 to 4 */
#define ADE_ERR_WRONG_SEGMENT 0x25501    /* operator outside its segment */
#define ADE_ERR_OPERAND_COUNT 0x25502
#define ADE_ERR_OPERAND_TYPE 0x25503 /* does not fit the instance */
#define ADE_ERR_FETCH_LENGTH 0x25504 /* -1020: operand 0 length not -2 */
#define ADE_ERR_MISALIGNED 0x25505
#define ADE_ERR_NO_ROOM 0x25506
#define ADE_ERR_KEY_TYPE 0x25507   /* -1007: operand 0 not integer */
#define ADE_ERR_KEY_LENGTH 0x25508 /* -1007: operand 0 length not 2 */
#define ADE_ERR_KEY_MODE 0x25509   /* -1007: mode not 1 to 3 */
#define ADE_ERR_NOT_BUILDING 0x2550C
#define ADE_ERR_TOO_MANY_VLTS 0x2550E
#define ADE_ERR_ESCAPE_TYPE 0x25510   /* -1016: operand 0 not char/nchar */
#define ADE_ERR_ESCAPE_LENGTH 0x25511 /* -1016: operand 0 over 2 bytes */
#define ADE_ERR_FLAGS_TYPE 0x25512    /* -1016: operand 1 not integer */
#define ADE_ERR_FLAGS_LENGTH 0x25513  /* -1016: operand 1 length not 2 */
#define ADE_ERR_TRUTH_BOOL_TYPE 0x25514
#define ADE_ERR_TRUTH_BOOL_LENGTH 0x25515
#define ADE_ERR_AGG_MISALIGNED 0x25518
#define ADE_ERR_BOOL_TRUTH_TYPE 0x25519
#define ADE_ERR_BOOL_TRUTH_LENGTH 0x2551A

/* ---- The builder ----------------------------------------------------- */

/* The size the host should allocate for an expression of that many
 * instructions, operands, constants and constant bytes.  Always 0. */
int32_t ade_cx_space(AdfControlBlock *cb, int32_t instructions, int32_t operands, int32_t constants,
                     int32_t constant_bytes, int32_t *size);

/* Begins an empty expression in cx (size bytes). */
int32_t ade_bgn_comp(AdfControlBlock *cb, void *cx, int32_t size);

/* Adds the constant (or finds an equal one); operand, when given, gets the
 * reference to it; number, when given, its number (1 = first added). */
int32_t ade_const_gen(AdfControlBlock *cb, void *cx, DataValue *value, ExprOperand *operand);
int32_t ade_const_gen2(AdfControlBlock *cb, void *cx, DataValue *value, ExprOperand *operand,
                       int32_t *number);

/* Appends one instruction, with the NULL pre-instruction it needs, to a
 * segment.  query_constant (may be null) is set to 1 by instances that read
 * query constants and never cleared; bad_operand gets the index of a
 * misaligned operand. */
int32_t ade_instr_gen(AdfControlBlock *cb, void *cx, int32_t opcode, int32_t segment, int32_t count,
                      ExprOperand *operands, int32_t *query_constant, int32_t *bad_operand);

/* Points every pending reference of the label at the next instruction. */
void ade_lab_resolve(AdfControlBlock *cb, void *cx, const ExprOperand *label);

/* Re-aims branch targets that name instructions removed from a chain. */
void ade_verify_labs(AdfControlBlock *cb, void *cx);

/* Finishes the expression; used gets its final length.  Always 0. */
int32_t ade_end_comp(AdfControlBlock *cb, void *cx, int32_t *used);

/* ---- Queries and adjustments ------------------------------------------ */

/* A property of the expression by request code 1 to 15 into out (see
 * ade/BUILDER.md for the forms); 0x2550F for any other code. */
int32_t ade_cxinfo(AdfControlBlock *cb, void *cx, int32_t request, void *out);

/* Records the size of the buffer: any size while building, afterwards only
 * the used length (0x2550C otherwise). */
int32_t ade_inform_space(AdfControlBlock *cb, void *cx, int32_t size);

/* Constant number (1 = first added), while building (0x2550C otherwise):
 * operand and value (either may be null) describe it; 5 without a record
 * when there is no such constant. */
int32_t ade_const_find(AdfControlBlock *cb, void *cx, int32_t number, ExprOperand *operand,
                       DataValue *value);

/* Every operand of base index old_base gets new_base. */
void ade_map_base(void *cx, int32_t old_base, int32_t new_base);

/* The bytes the variable-length temporaries of segment 4 need for a run
 * with these base addresses.  0x2550E for more than 32767 temporaries (or
 * no memory for their table); a failing length computation fails the call
 * under its own code (0x29999 when it recorded none). */
int32_t ade_vlt_space(AdfControlBlock *cb, void *cx, void **bases, int32_t *count);

struct ExprExecBlock;
/* The accumulator of the first count instance of segment 2, or null;
 * single: segment 2 holds only it; is64: a count_big. */
void *ade_countstar_loc(struct ExprExecBlock *xb, char *single, char *is64);

/* ---- Running a compiled expression ---------------------------------- */

/* The request of one run, owned and filled by the caller (out: written by
 * the interpreter). */
typedef struct ExprExecBlock {
    CompiledExpression *xb_cx; /* the expression */
    int32_t xb_segment;        /* 1 to 4 */
    int32_t xb_compare;        /* out: -1, 0, 1; 3, 4, 5 NULLs; 6 not placed */
    int32_t xb_nullskip;       /* out: 1 when a NULL skipped an instruction */
    int32_t xb_value;          /* out: 1 TRUE, 0 FALSE, -1 UNKNOWN */
    int32_t xb_limited_base;   /* base of packed output, -1 none */
    int32_t xb_resume;         /* in/out: where a resumed segment 2 starts */
    int32_t xb_remaining;      /* in/out: free bytes of the limited base */
    void **xb_bases;           /* base addresses; [0] the expression itself */
} ExprExecBlock;

/* Entry 6 of the base array: an external base array, or null. */
#define ADE_EXT_BASES 6

/* xb_compare codes beside -1, 0 and 1. */
#define ADE_CMP_FIRST_NULL 3
#define ADE_CMP_SECOND_NULL 4
#define ADE_CMP_BOTH_NULL 5
#define ADE_CMP_NOT_PLACED 6

/* session_flags bits read after every instruction (set by the host), and
 * the one that lets an ordering comparison go on after a decision. */
#define ADE_SESS_STOP_ERROR 0x8000
#define ADE_SESS_STOP_WARN 0x10000
#define ADE_SESS_COMPARE_ALL 0x1000

/* Errors of the interpreter. */
#define ADE_ERR_NULL_TO_NONNULL 0x21012
#define ADE_ERR_COUNT_TOO_LONG 0x21014
#define ADE_ERR_BAD_OPCODE 0x22010
#define ADE_ERR_NO_ROUTINE 0x28999
#define ADE_ERR_NO_DESCRIPTOR 0x20FFF
#define ADE_ERR_KEY_REFUSED 0x2550A
#define ADE_INFO_MORE 0x20002

/* The value of datatype jsonvallist (139): the value list of the JSON
 * aggregates, filled by the interpreter from the operands that follow it. */
#define ADE_JSONVALLIST_TYPE 139
#define ADE_JSONVALLIST_MAX 100
typedef struct JsonValueList {
    uint32_t jl_flags;
    int32_t jl_count;    /* entries */
    uint8_t jl_has_keys; /* non-zero: every entry has a key */
    DataValue jl_keys[ADE_JSONVALLIST_MAX];
    DataValue jl_values[ADE_JSONVALLIST_MAX];
} JsonValueList;
ADE_STATIC_ASSERT(offsetof(JsonValueList, jl_keys) == 16, "json value list keys");

/* Runs one segment of a finished expression: 0, 2 (stopped, more to come),
 * 4 (finished after a warning) or the failing status. */
int32_t ade_execute_cx(AdfControlBlock *cb, ExprExecBlock *xb);

/* After a routine's result: the null byte of a nullable varying result is
 * copied to the byte after its counted characters (when that byte lies
 * inside the value, before the null byte). */
void adg_vlup_setnull(DataValue *value);

#ifdef __cplusplus
}
#endif

#endif /* ADE_H_INCLUDED */
