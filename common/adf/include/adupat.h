/*
 * adupat.h - compiled patterns, the search state and the matching contexts.
 *
 * A compiled pattern is a stream of little-endian 16-bit words: a header of
 * four words and the alternatives, each a length word and byte-coded
 * instructions.  The same bytes are the stored value of the pattern datatype
 * (id 13).  All reads of a program go through byte copies, so a program may
 * sit at any address and its operands at odd offsets.
 */
#ifndef ADUPAT_H_INCLUDED
#define ADUPAT_H_INCLUDED

#include <stdio.h>

#include "adf.h"
#include "adfint.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Error codes ---- */

#define E_ADF1026_PAT_TOO_COMPLEX 0x21026 /* a search needed too many contexts */
#define E_ADF9998_PAT_BAD_CODE 0x29998    /* with the text "pat bad code" */
#define E_ADF1015_PAT_BAD_SET 0x21015     /* a malformed set */
#define E_ADF1016_PAT_SET_SPECIAL 0x21016 /* unescaped '_', '%' or '[' in a set */
#define E_ADF1017_PAT_ESC_AT_END 0x21017  /* the escape character ends the pattern */
#define E_ADF1018_PAT_LIKE_ESC 0x21018    /* LIKE: that character may not be escaped */
#define E_ADF101C_PAT_MODE_ESC 0x2101C    /* BEGINNING, ENDING, CONTAINING: the same */
#define E_ADF101D_PAT_SIMILAR_ESC 0x2101D /* SIMILAR TO: the same */
#define E_ADF101E_PAT_CLASS_ESC 0x2101E   /* '[:' with ':' the escape character */
#define E_ADF101F_PAT_SYNTAX 0x2101F      /* groups, alternatives, classes, braces */
#define E_ADF1023_PAT_NO_ITEM 0x21023     /* a brace quantifier with nothing to repeat */
#define E_ADF1027_PAT_TOO_LONG 0x21027    /* the compiled pattern does not fit */

#define ADU_DT_PATTERN_ID 13

/* ---- PatternFlags (word 2 of a compiled pattern) ---- */

#define AD_PAT_ESCAPE_MASK 0x0003
#define AD_PAT_NO_ESCAPE 0
#define AD_PAT_HAS_ESCAPE 1
#define AD_PAT_DOESNT_APPLY 2
#define AD_PAT_HAS_UESCAPE 3
#define AD_PAT_WO_CASE 0x0004
#define AD_PAT_WITH_CASE 0x0008
#define AD_PAT_DIACRIT_OFF 0x0010
#define AD_PAT_BIGNORE 0x0020
#define AD_PAT_MARKS 0x0040
#define AD_PAT_MODE_MASK 0x7F00 /* 0 LIKE, 1 BEGINNING, 2 ENDING, 3 CONTAINING, 4 SIMILAR TO */
#define AD_PAT_MODE_SHIFT 8
#define AD_PAT_NOT 0x8000

/* ---- Hint word (word 3) ---- */

#define AD_PAT_HINT_COLLATE 0x0001
#define AD_PAT_HINT_UNICODE_CE 0x0002
#define AD_PAT_HINT_UCS_BASIC 0x0004
#define AD_PAT_HINT_UTF8_UCS_BASIC 0x0008
#define AD_PAT_HINT_RSVD_UNUSED 0x07E0
#define AD_PAT_HINT_ENDLIT 0x0800
#define AD_PAT_HINT_MATCH 0x1000
#define AD_PAT_HINT_LITERAL 0x2000
#define AD_PAT_HINT_PURE_LITERAL 0x4000
#define AD_PAT_HINT_FORCE_FAIL 0x8000

/* The header of a compiled pattern; the alternatives follow it. */
typedef struct CompiledPattern {
    uint16_t cp_length;   /* total length in words, header included */
    uint16_t cp_nalts;    /* number of alternatives */
    uint16_t cp_flags;    /* PatternFlags */
    uint16_t cp_hint;     /* hint word */
    uint16_t cp_first[1]; /* length word of the first alternative */
} CompiledPattern;

/* ---- Opcodes ---- */

enum {
    PAT_NOP = 0,
    PAT_CASE,
    PAT_LABEL,
    PAT_JUMP,
    PAT_FOR_N_M,
    PAT_NEXT,
    PAT_NEXT_W,
    PAT_COMMENT,
    PAT_FINAL,
    PAT_BUGCHK,
    PAT_MATCH, /* 10 */
    PAT_NOMATCH,
    PAT_TRACE,
    PAT_NOTRACE,
    PAT_BOS,
    PAT_EOS,
    PAT_BOW,
    PAT_EOW,
    PAT_BOM,
    PAT_EOM,
    PAT_BEGIN, /* 20 */
    PAT_END,
    PAT_LIT,
    PAT_ANY_1,
    PAT_ANY_N,
    PAT_ANY_0_W,
    PAT_ANY_1_W,
    PAT_ANY_N_W,
    PAT_ANY_N_M,
    PAT_SET_1,
    PAT_SET_N, /* 30 */
    PAT_SET_0_W,
    PAT_SET_1_W,
    PAT_SET_N_W,
    PAT_SET_N_M,
    PAT_BSET_1,
    PAT_BSET_N,
    PAT_BSET_0_W,
    PAT_BSET_1_W,
    PAT_BSET_N_W,
    PAT_BSET_N_M, /* 40 */
    PAT_NSET_1,
    PAT_NSET_N,
    PAT_NSET_0_W,
    PAT_NSET_1_W,
    PAT_NSET_N_W,
    PAT_NSET_N_M,
    PAT_NBSET_1,
    PAT_NBSET_N,
    PAT_NBSET_0_W,
    PAT_NBSET_1_W, /* 50 */
    PAT_NBSET_N_W,
    PAT_NBSET_N_M,
    PAT_FNDLIT,
    PAT_ENDLIT,
    PAT_BEGMARK,
    PAT_ENDMARK,
    PAT_LITBM,
    PAT_FNDLITBM,
    PAT_ENDLITBM,
    PAT_LAST_OPCODE = 60 /* the "*BAD*" row: not an instruction */
};

/* Attribute values of PatternOpcodeInfo. */
#define PAT_KIND_NONE 2
#define PAT_KIND_NUMBER 3 /* N/M kind: a number follows; operand: a count */
#define PAT_KIND_OFFSET 4 /* operand: one offset */
#define PAT_KIND_LIT 5    /* operand: length, bytes */
#define PAT_KIND_SET 6    /* operand: length, members */
#define PAT_KIND_NSET 7   /* operand: total, include length, members */
#define PAT_KIND_BSET 8   /* operand: base, byte count, bitmap */
#define PAT_KIND_NBSET 9  /* operand: as BSET, negated */
#define PAT_TAIL_OPEN 3   /* that many or more repetitions */
#define PAT_TAIL_FIXED 4  /* fixed count with data */

typedef struct PatternOpcodeInfo {
    char name[32];
    uint8_t family;      /* index into ad_pat_optypes */
    uint8_t n_kind;      /* 3 an N number follows, 2 none */
    uint8_t m_kind;      /* 3 an M number follows, 2 none */
    uint8_t opnd_kind;   /* 2 to 9 */
    uint8_t count_class; /* 0, 1 or 2 */
    uint8_t tail_kind;   /* 3 open-ended, 4 fixed with data, 2 other */
} PatternOpcodeInfo;

#define AD_PAT_NFAMILIES 35

extern const PatternOpcodeInfo ad_pat_opcodes[PAT_LAST_OPCODE + 1];
extern const char ad_pat_optypes[AD_PAT_NFAMILIES][10];
extern const uint8_t ad_pat_optypesidx[AD_PAT_NFAMILIES - 1];

/* ---- Numbers and instructions ---- */

/* Reads one number at *cursor and advances it.  With end non-null a number
 * that would run past end is not read: returns 0 and leaves the cursor;
 * else returns 1 and stores the value. */
int32_t adu_pat_num_read(const uint8_t **cursor, const uint8_t *end, int32_t *value);
/* Writes v in its shortest form into out (room for 9 bytes); returns the
 * number of bytes written. */
int32_t adu_pat_num_write(int64_t v, uint8_t *out);

/* Decodes the instruction at *cursor and advances it past it; 0 decoded,
 * 1 opcode above 60 (cursor unmoved).  Outputs are optional. */
int32_t adu_pat_decode(uint8_t **cursor, int32_t *n_out, int32_t *m_out, int32_t *value_out,
                       uint8_t **data_out, uint8_t **target_out);
/* As adu_pat_decode, never reading at or past end: 2 when the instruction
 * does not fit before end (cursor unmoved). */
int32_t adu_pat_decode_within(const uint8_t **cursor, const uint8_t *end, int32_t *n_out,
                              int32_t *m_out, int32_t *value_out, const uint8_t **data_out,
                              const uint8_t **target_out);

/* The member of a family for a count, an extra count m and the open-ended
 * flag w; PAT_BUGCHK when none fits. */
int32_t adu_pat_family_member(int32_t family, int32_t count, int32_t m, int32_t w);

/* Checks a program that was not compiled in the same call (stored or
 * loaded) before anything walks or runs it.  Non-zero when it is sound. */
int32_t adu_pat_code_ok(const void *program, int32_t length);
/* The same on a pattern value; a fault is reported as 0x29998 "pat bad
 * code" and its status returned. */
int32_t adu_pat_verify(AdfControlBlock *cb, const DataValue *pattern);

/* ---- Search state and matching contexts ---- */

#define PAT_CTX_FRAMES 12
#define SEA_EMBEDDED 8

/* Context states. */
#define PAT_ST_FRESH 0
#define PAT_ST_READY 1
#define PAT_ST_FIRST_CONT 60
#define PAT_ST_LAST_CONT 101

/* PAT_CTX flags. */
#define PAT_CTX_GREEDY 0x02
#define PAT_CTX_PEEK 0x04

typedef struct PatRepeatFrame {
    int32_t N;     /* mandatory passes left */
    int32_t M;     /* optional passes left */
    int64_t start; /* data offset where the current pass began */
} PatRepeatFrame;

typedef struct PAT_CTX {
    struct PAT_CTX *next;
    uint8_t *pc;
    uint8_t *code_end;
    uint8_t *pos;
    uint8_t *opnd;
    uint8_t *opnd_end;
    uint8_t *mark_begin;
    uint8_t *mark_end;
    uint32_t L;
    uint32_t O;
    uint32_t state;
    uint8_t flags;
    uint32_t sp;
    int32_t N;
    int32_t M;
    PatRepeatFrame frames[PAT_CTX_FRAMES];
} PAT_CTX;

/* A list of contexts: first and last. */
typedef struct PatCtxList {
    PAT_CTX *head;
    PAT_CTX *tail;
} PatCtxList;

/* SEA_CTX flags. */
#define SEA_FIRST_SEG 0x01
#define SEA_LAST_SEG 0x02
#define SEA_TRACE 0x04
#define SEA_NO_MATCH 0x08
#define SEA_TOO_COMPLEX 0x10
/* A context stalled holding a mark into a segment that is then replaced:
 * the mark was dropped, so the marks of the search cannot be trusted. */
#define SEA_MARK_LOST 0x20

typedef struct SEA_CTX {
    CompiledPattern *pattern;
    uint8_t *seg_start;
    uint8_t *seg_end;
    uint8_t *recv_end;
    uint8_t *mark_begin;
    uint8_t *mark_end;
    uint32_t seg_len;
    uint32_t exec_kind;
    uint8_t flags;
    PatCtxList stalled;
    PatCtxList pending;
    PatCtxList free_list;
    void *class_work;
    char *load_path;
    char *dump_path;
    uint32_t cmplx_count;
    uint32_t n_embedded;
    PAT_CTX embedded[SEA_EMBEDDED];
    /* Work bound of the search: steps taken (forks, contexts run, backward
     * jumps, repetition steps), bytes of data delivered, whether the
     * debugging dump has been written. */
    uint64_t steps;
    uint64_t bytes_seen;
    uint8_t dumped;
} SEA_CTX;

/* Prepares a search: clears everything but the pattern, queues the
 * embedded contexts on free_list. */
void adu_pat_sea_init(SEA_CTX *sea, CompiledPattern *pattern);

/* Step budget: base + per_byte x bytes delivered.  Tests may lower both;
 * (0, 0) restores the defaults. */
#define ADU_PAT_STEP_BASE 10000000ULL
#define ADU_PAT_STEP_PER_BYTE 10000ULL
void adu_pat_test_step_limit(uint64_t base, uint64_t per_byte);
/* Counts one step; 0 (and SEA_TOO_COMPLEX set) once the budget is spent. */
int32_t adu_pat_step(SEA_CTX *sea);
/* Non-zero once the step budget of the search is spent. */
int32_t adu_pat_steps_spent(const SEA_CTX *sea);

/* The offset in the whole data of a position in the current segment. */
static inline int64_t adu_pat_data_offset(const SEA_CTX *sea, const uint8_t *pos)
{
    return (int64_t)sea->bytes_seen - (int64_t)(sea->seg_end - pos);
}

PAT_CTX *alloc_ctx(SEA_CTX *sea, PAT_CTX *current);
int32_t FORK(SEA_CTX *sea, PAT_CTX *ctx, uint32_t state);
int32_t FORKB(SEA_CTX *sea, PAT_CTX *ctx, int32_t offset);
void FORKN(SEA_CTX *sea, PAT_CTX *ctx, int32_t count);
int32_t tstPAT_BOS(const SEA_CTX *sea, const PAT_CTX *ctx);
int32_t tstPAT_EOS(const SEA_CTX *sea, const PAT_CTX *ctx);

/* List helpers: push at the front, append at the end, take the first. */
void adu_pat_push(PatCtxList *list, PAT_CTX *ctx);
void adu_pat_append(PatCtxList *list, PAT_CTX *ctx);
PAT_CTX *adu_pat_take(PatCtxList *list);

/* Graph dump of a search (written when the complexity limit trips). */
void adu_pat_dot(const char *file_name, SEA_CTX *sea, PAT_CTX *current);
void adu_pat_ctx_dot(FILE *file, SEA_CTX *sea, PAT_CTX *ctx);
void adu_pat_disass_dot(FILE *file, const CompiledPattern *pattern, const uint8_t *first,
                        const uint8_t *end, int32_t wide);
void dot_emit(FILE *file, const char *text, int32_t length);

/* ---- Debugging aids ---- */

/* Disassembles the instruction at *pc into the buffer [buf, buf + size)
 * from *out on (NUL-terminated); wide shows literal and member data as
 * 16-bit units.  0: done, *pc after the instruction, *out after its text.
 * 1: the buffer filled inside the operand data; *pc and *pending (data
 * bytes left, or minus the bitmap bytes left) say where, and a call with
 * the same cursors and a fresh *out goes on. */
int32_t adu_pat_disass(char *buf, int32_t size, const uint8_t **pc, char **out, int64_t *pending,
                       int32_t wide);
/* Dumps the pattern value as a *PATTERN-LIST: to the trace when name is
 * null or "TRACE", else to that debugging file. */
void adu_patcomp_dump(DataValue *pattern, const char *name);

/* ---- The data area of a search ---- */

struct PatternDataArea;

/* Collation-element character routine: (area, data position, length out,
 * element position or null, element end or null, flags) -> difference. */
typedef int32_t (*ADU_PAT_CHAR_CMP)(struct PatternDataArea *area, const uint8_t *pos,
                                    int32_t *length, const uint16_t **elements,
                                    const uint16_t *elements_end, uint32_t flags);

typedef struct PatternDataArea {
    AdfControlBlock *adf_cb;
    SEA_CTX *search;
    DataValue *value;
    PeripheralOpBlock lob_request;
    DataValue seg_type;
    DataValue reference;
    DataValue norm_value;
    DataValue segment;
    uint8_t *work;
    ADU_PAT_CHAR_CMP char_cmp;
    ConversionBlock conv;
    uint8_t need_nfc;
    uint8_t is_large;
    uint8_t in_place;
    int32_t gets;
    int64_t seg_offset;
    int64_t value_len;
    /* Ours: the size of the segments delivered (end-literal rule and the
     * skip), the buffers behind segment, reference and norm_value, the
     * bytes of a character that a segment cut, and the work buffer's
     * size. */
    int32_t seg_size;
    uint8_t *seg_buf;
    uint8_t *norm_buf;
    uint8_t ref_buf[32];
    uint8_t cut[4];
    int32_t cut_len;
    int32_t work_size;
    int32_t norm_size;
    /* A work buffer of a short value lives here instead of the heap. */
    uint64_t small_work[32];
} PatternDataArea;

int32_t adu_patda_init(AdfControlBlock *cb, DataValue *subject, SEA_CTX *search,
                       PatternDataArea *area);
int32_t adu_patda_get(PatternDataArea *area);
int32_t adu_patda_term(PatternDataArea *area);

struct UnicodeCollationTable;
void adu_patda_ucs2_lower_1(const struct UnicodeCollationTable *table, const uint16_t **src,
                            const uint16_t *end, uint16_t **dst);
void adu_patda_ucs2_upper_1(const struct UnicodeCollationTable *table, const uint16_t **src,
                            const uint16_t *end, uint16_t **dst);
void adu_patda_ucs2_minmax_1(const struct UnicodeCollationTable *table, const uint16_t **src,
                             const uint16_t *end, uint16_t **min, uint16_t **max);

int32_t adu_pat_cmpCE_unich(PatternDataArea *area, const uint8_t *pos, int32_t *length,
                            const uint16_t **elements, const uint16_t *elements_end,
                            uint32_t flags);
int32_t adu_pat_cmpCE_natch(PatternDataArea *area, const uint8_t *pos, int32_t *length,
                            const uint16_t **elements, const uint16_t *elements_end,
                            uint32_t flags);
int32_t adu_pat_cmpCE_utf8ch(PatternDataArea *area, const uint8_t *pos, int32_t *length,
                             const uint16_t **elements, const uint16_t *elements_end,
                             uint32_t flags);
uint16_t CEcaseFold(uint16_t weight);

/* ---- The machines ---- */

/* Runs the search over the area's segments: *result 0 for a match, else
 * the failure value of the context that failed last (1 when none ran). */
int32_t adu_pat_execute(SEA_CTX *search, PatternDataArea *area, int32_t *result);
int32_t adu_pat_execute_utf8(SEA_CTX *search, PatternDataArea *area, int32_t *result);
/* Kind 3: UTF-16 data compared by code unit. */
int32_t adu_pat_execute_uni(SEA_CTX *search, PatternDataArea *area, int32_t *result);
/* Kind 2: 8-bit data compared by the session's byte collation. */
int32_t adu_pat_execute_col(SEA_CTX *search, PatternDataArea *area, int32_t *result);
/* Kind 4: any character data compared by Unicode collation elements. */
int32_t adu_pat_execute_uniCE(SEA_CTX *search, PatternDataArea *area, int32_t *result);

/* ---- Pattern datatype services ---- */

#define AD_PAT_CLASS_NONE 0
#define AD_PAT_CLASS_MATCH 1
#define AD_PAT_CLASS_PURE_LITERAL 2
#define AD_PAT_CLASS_LITERAL_KEY 3
#define AD_PAT_CLASS_NEVER 5

int32_t adu_patcompare(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result);
int32_t adu_patcomp_summary(DataValue *pattern, DataValue *key);
int32_t adu_patcomp_src(DataValue *pattern, DataValue *text);
int32_t adu_patcomp_set_pats(SEA_CTX *sea);
/* Compiles a LIKE, ILIKE, BEGINNING, ENDING, CONTAINING or SIMILAR TO
 * pattern in 8-bit or UTF-8 text into sea->pattern (word 0: its capacity in
 * words).  flags: PatternFlags in the low half, the hint word in the high
 * half.  escape may be null. */
int32_t adu_patcomp_like(AdfControlBlock *cb, DataValue *pattern, DataValue *escape, uint32_t flags,
                         SEA_CTX *sea);
/* The same for a pattern in UTF-16 (national-character text): code-unit
 * programs (hint UCS_BASIC) or collation-element programs (UNICODE_CE). */
int32_t adu_patcomp_like_uni(AdfControlBlock *cb, DataValue *pattern, DataValue *escape,
                             uint32_t flags, SEA_CTX *sea);
void adu_patcomp_free(SEA_CTX *sea);

/* ---- LIKE and SUBSTRING SIMILAR entries ---- */

/* Whether data matches pattern (text, or a pattern value of type 13) under
 * the PatternFlags of the operation (low 16 bits of flags; ignored for a
 * pattern value): *result 0 for a match, else not.  escape may be null. */
int32_t adu_like_all(AdfControlBlock *cb, DataValue *data, DataValue *pattern, DataValue *escape,
                     uint32_t flags, int32_t *result);
/* SUBSTRING(data SIMILAR pattern ESCAPE escape) into a nullable result:
 * the text between the pattern's marks, or NULL. */
int32_t adu_substringlike_all(AdfControlBlock *cb, DataValue *data, DataValue *pattern,
                              DataValue *escape, uint32_t flags, DataValue *result);
/* Compile a pattern text once into a pattern value (result, type 13; its
 * length is the room for the program): character or byte text for the
 * 8-bit machines, nchar or nvarchar text for the UTF-16 ones. */
int32_t adu_like_comp(AdfControlBlock *cb, DataValue *pattern, DataValue *result, DataValue *escape,
                      uint32_t flags);
int32_t adu_like_comp_uni(AdfControlBlock *cb, DataValue *pattern, DataValue *result,
                          DataValue *escape, uint32_t flags);

#ifdef __cplusplus
}
#endif

#endif
