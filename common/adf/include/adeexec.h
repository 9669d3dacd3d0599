/*
 * adeexec.h - the function-language framework: one control entry per
 * function language (adf_udf_control, indexed by language number 0..8),
 * the life-cycle calls forwarded to each language's hooks, the session form
 * of a user-defined function instance, library loading and the per-session
 * allocator.
 */
#ifndef KPLOAD_ADF_ADEEXEC_H
#define KPLOAD_ADF_ADEEXEC_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "adf.h"
#include "adfint.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ADEEXEC_LANG_BUILTIN 0
#define ADEEXEC_LANG_ADF 1
#define ADEEXEC_LANG_SQL 2
#define ADEEXEC_LANG_MLMODEL 7

/* Bytes of the caller's buffer that receives a language library's file
 * name ("lib" + name + ".so"). */
#define ADEEXEC_UDFLIB_NAME_SIZE 40
/* Longest language name a library may be loaded for. */
#define ADEEXEC_UDFLIB_NAME_MAX 32

/* Smallest language session block. */
#define ADEEXEC_SESS_MIN 32

/* Mark at the head of a free block of the per-session allocator. */
#define ADEEXEC_FREE_MARK 0xF0F0F0F0F0F0F0F0ULL

typedef int32_t (*ADEEXEC_LANG_HOOK)(void *arg1, void *arg2);
typedef int32_t (*ADEEXEC_SESS_HOOK)(void *lang_session, AdfControlBlock *cb);
typedef int32_t (*ADEEXEC_SETUP_HOOK)(void *instance);
typedef int32_t (*ADEEXEC_EXEC_HOOK)(void *lang_session, const void *instance, void **bases,
                                     int32_t count, void **operands);
typedef int32_t (*ADEEXEC_CMP_HOOK)(void *lang_session, const void *instance, void **bases,
                                    int32_t count, void **operands, int32_t *result);
typedef int32_t (*ADEEXEC_COMPILE_HOOK)(void *lang_session, OperationEntry *op, void *instance,
                                        void *word1, void *word2, int32_t language);
typedef int32_t (*ADEEXEC_POSTREG_HOOK)(void *lang_session, void *word, void *instance, void *word1,
                                        void *word2, int32_t language);
typedef int32_t (*ADEEXEC_DT_HOOK)(AdfControlBlock *cb, DataValue *value);
typedef int32_t (*ADEEXEC_FN_HOOK)(void *lang_session, OperationEntry *op, void *instance,
                                   int32_t language);

/* ---- Options of user-defined instances --------------------------------- */

#define ADEEXEC_OPT_NAME_SIZE 64

/* Kinds of LanguageOptionDesc. */
#define ADEEXEC_OPT_TEXT 0          /* address of the value text (8 bytes) */
#define ADEEXEC_OPT_INT 1           /* integer of the entry's width */
#define ADEEXEC_OPT_FLAG32 2        /* bits in a 32-bit word */
#define ADEEXEC_OPT_FLAG8 3         /* bits in a byte */
#define ADEEXEC_OPT_FLAG16 4        /* bits in a 16-bit word */
#define ADEEXEC_OPT_OBSCURED 5      /* as text, the text masked in place */
#define ADEEXEC_OPT_RANGED 6        /* integer within a range record */
#define ADEEXEC_OPT_RANGED_NONNEG 7 /* the same, non-negative values only */
#define ADEEXEC_OPT_ALTWORD 8       /* not an option: where the alternative word lies */
#define ADEEXEC_OPT_COMPOUND 9      /* compound opening */
#define ADEEXEC_OPT_COMPOUND_END 10 /* compound closing */
#define ADEEXEC_OPT_ACCEPT_TEXT 11  /* text accepted, nothing stored */
#define ADEEXEC_OPT_ACCEPT_INT 12   /* integer accepted, nothing stored */

/* alt_bits of the entry that ends an option table. */
#define ADEEXEC_OPT_END UINT64_MAX

/* Obscured texts are stored with every byte combined by exclusive or with
 * this mask (their NUL stays); a library reading its own option block
 * unmasks them with it.  This hides a secret from a casual look at memory
 * or a dump; it is no protection.  A text holding the mask byte itself is
 * refused (it would read back cut short). */
#define ADEEXEC_OPT_OBSCURE_MASK 0xFFu

/* Result codes of the option routines. */
#define ADEEXEC_OPT_OK 0
#define ADEEXEC_OPT_REFUSED 2
#define ADEEXEC_OPT_NO_OPTION 4
#define ADEEXEC_OPT_WRONG_FORM 5
#define ADEEXEC_OPT_MALFORMED 7
#define ADEEXEC_OPT_NO_TABLE 9

typedef struct LanguageOptionDesc {
    char name[ADEEXEC_OPT_NAME_SIZE];
    uint64_t alt_bits;   /* added to the alternative word when used */
    uint64_t excl_bits;  /* any of these in the word: unavailable */
    uint32_t kind;       /* ADEEXEC_OPT_... */
    uint16_t offset;     /* of the value in the target block */
    int16_t value_table; /* index in the value-table array; -1 none */
    uint32_t width;      /* integer bytes, flag bits, 8 for text */
} LanguageOptionDesc;

/* A value-table entry; an empty name ends the table. */
typedef struct LanguageOptionValue {
    char name[ADEEXEC_OPT_NAME_SIZE];
    int64_t value;
    uint64_t alt_bits;
    uint64_t excl_bits;
} LanguageOptionValue;

/* The range of a ranged integer: the first value is not read. */
typedef struct LanguageOptionRange {
    int64_t unused;
    int64_t minimum;
    int64_t maximum;
} LanguageOptionRange;

/* The state of adeexec_udf_opt_iter; position 0 starts, include_unset is
 * the caller's. */
typedef struct OptionIterator {
    const LanguageOptionDesc *desc; /* out: the current entry */
    const unsigned char *alt_word;  /* internal */
    const char *text;               /* out */
    uint64_t value;                 /* out: integer or flag */
    uint64_t open_bits;             /* open compound bits */
    int16_t position;               /* 0 to start, -1 when finished */
    int16_t include_unset;
    int32_t kind; /* out */
} OptionIterator;

/* The false/true tables: values 0 and 1, and (for text options) the
 * addresses of their own names. */
extern LanguageOptionValue adf_udf_dft_data_falsetrueB[3];
extern LanguageOptionValue adf_udf_dft_data_falsetrueS[3];
/* The options of every user-defined instance (its descriptor head) and of
 * the operation that names it. */
extern const LanguageOptionDesc fi_dfn_data[];
extern const LanguageOptionDesc op_dfn_data[];

typedef struct LanguageControlEntry {
    const char *name;
    const char *short_name;
    ADEEXEC_LANG_HOOK lang_startup;
    ADEEXEC_LANG_HOOK lang_shutdown;
    ADEEXEC_SESS_HOOK sess_start;
    ADEEXEC_SESS_HOOK sess_end;
    ADEEXEC_SETUP_HOOK inst_setup;
    ADEEXEC_EXEC_HOOK execute;
    ADEEXEC_CMP_HOOK compare;
    ADEEXEC_COMPILE_HOOK compile;
    ADEEXEC_POSTREG_HOOK postreg;
    ADEEXEC_DT_HOOK supported_dt;
    ADEEXEC_FN_HOOK create_fn;
    ADEEXEC_FN_HOOK drop_fn;
    const struct LanguageOptionDesc *options;
    const void *const *value_tables;
    int32_t sess_size;
    int32_t private_size;
    int32_t op_use;
    int32_t op_kind;
    int32_t op_qlangs;
    int32_t op_systems;
    int32_t op_flags;
    int32_t fi_flags;
    int32_t arg_collation;
    int16_t null_rule;
    int32_t length_code;
} LanguageControlEntry;

extern LanguageControlEntry adf_udf_control[ADF_LANGUAGE_COUNT];

/* Byte offsets in the session form of a user-defined instance. */
#define ADEEXEC_FI_EXTRA_OFF 22 /* i16 extra-byte count after the LengthSpec */
#define ADEEXEC_FI_TYPES_OFF 32 /* n datatypes, then n precisions, n lengths */
/* Bytes before the option block for n = 1 + arguments + result columns. */
#define ADEEXEC_FI_HEAD(n) (40 + 8 * (n))

/* Start-up and rundown of the function languages. */
void adeexec_boot(void);
void adeexec_term(void);
int32_t adeexec_lang_init(int32_t language, void *arg1, void *arg2);
int32_t adeexec_lang_term(int32_t language, void *arg1, void *arg2);

/* Sessions. block holds adeexec_sess_sz(language) bytes. */
int32_t adeexec_sess_init(AdfControlBlock *cb, void *block, int32_t language, uint64_t word3,
                          uint64_t word4);
void adeexec_sess_term(AdfControlBlock *cb, int32_t language);
int32_t adeexec_sess_sz(int32_t language);
int32_t adeexec_udf_sz(int32_t language);

/* Instances and operations. */
int32_t adeexec_fi_sz(const void *descriptor);
void adeexec_op_init(const char *name, OperationEntry *op, int32_t language);
int32_t adeexec_udf_init(void *instance, int32_t language, int32_t args, int32_t columns);
int32_t adeexec_udf_compile(AdfControlBlock *cb, OperationEntry *op, void *instance, void *word1,
                            void *word2);
int32_t adeexec_udf_postreg(AdfControlBlock *cb, void *word, void *instance, void *word1,
                            void *word2);
int32_t adeexec_udf_crfn(AdfControlBlock *cb, OperationEntry *op, FunctionInstanceDescriptor *fi);
int32_t adeexec_udf_drfn(AdfControlBlock *cb, OperationEntry *op, FunctionInstanceDescriptor *fi);

/* Names and datatypes. */
int32_t adeexec_udf_language(const char *name);
const char *adeexec_udf_language_name(int32_t language);
void adeexec_udf_supported_dt(AdfControlBlock *cb, int32_t language, DataValue *value);

/* Loads "lib" + name + ".so" from the installation's library folder. name
 * must be a letter followed by up to 31 letters, digits or '_'; path
 * (ADEEXEC_UDFLIB_NAME_SIZE bytes) receives the file name. 0 loaded; else
 * the loader's status, or E_DL_BAD_NAME for a name refused here. */
int32_t adeexec_init_udflib(const char *name, void *loader_word, char *path);

/* The per-session allocator. pool is a language session block: word 0 the
 * AdfControlBlock, word 1 the free list. */
void *adeexec_udf_alloc(void *pool, size_t size);
void adeexec_udf_free(void *pool, void *memory, size_t size);

typedef struct AdeCancelCallback {
    int32_t (*routine)(void *context, void *a1, void *a2, void *a3, void *a4, void *a5);
    void *context;
} AdeCancelCallback;
int32_t adeudf_cancel_callback(AdeCancelCallback *callback, void *a1, void *a2, void *a3, void *a4,
                               void *a5);

/* Options.  A name is the option's name, a NUL, then for a compound
 * option a member's name and its NUL (else an empty second part): a caller
 * naming a compound must give both parts.  The value text of a text option
 * is stored by address and must outlive the block; that of an obscured
 * option is masked in place and must be writable. */
int32_t adeexec_udf_setopt_str(AdfControlBlock *cb, OperationEntry *op, void *instance,
                               const char *name, char *value);
int32_t adeexec_udf_setopt_int(AdfControlBlock *cb, OperationEntry *op, void *instance,
                               const char *name, uint8_t negative, uint64_t value);
int32_t adeexec_udf_setopt_set(AdfControlBlock *cb, OperationEntry *op, void *instance,
                               const char *name, uint8_t on);
int32_t adeexec_udf_gen_setopt_str(AdfControlBlock *cb, void *target,
                                   const LanguageOptionDesc *table, const void *const *value_tables,
                                   const char *name, char *value);
int32_t adeexec_udf_gen_setopt_int(AdfControlBlock *cb, void *target,
                                   const LanguageOptionDesc *table, const void *const *value_tables,
                                   const char *name, uint8_t negative, uint64_t value);
int32_t adeexec_udf_gen_setopt_set(AdfControlBlock *cb, void *target,
                                   const LanguageOptionDesc *table, const char *name, uint8_t on);
int32_t adeexec_udf_getopt_str(const void *instance, const char *name, const char **text);
int32_t adeexec_udf_getopt_int(const void *instance, const char *name, uint64_t *value);
int32_t adeexec_udf_getopt_bit(const void *instance, const char *name, uint8_t *bit);
int32_t adeexec_udf_opt_iter(const void *instance, OptionIterator *iter);
int32_t adeexec_udf_inqopt(int32_t language, const char *name);

/* Start-up of the options: entry 0 of the shared value tables. */
void adeexec_udf_opt_boot(void);

/* The option block of a user-defined instance. */
void *adeexec_udf_optblock(const void *instance);

/* Registers CONCAT and the two tacnoc instances in the ADF language. */
int32_t adeexec_udf_test(AdfControlBlock *cb, int32_t language);

/* Graph dumps: the label fields of a record node on an open stream. */
void adeexec_fi_dot1(FILE *stream, const FunctionInstanceDescriptor *fi);
void adeexec_udf_fie_dot1(FILE *stream, const void *instance);
void adeexec_dot_emit(FILE *stream, const char *text, int32_t length);

/* Install routines of the built-in languages. */
void adf_exec_ADF_install(void);
void adf_exec_SQL_install(void);
void adf_exec_MLMODEL_install(void);

#ifdef __cplusplus
}
#endif

#endif
