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

struct LanguageOptionDesc;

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

/* Install routines of the built-in languages. */
void adf_exec_ADF_install(void);
void adf_exec_SQL_install(void);
void adf_exec_MLMODEL_install(void);

#ifdef __cplusplus
}
#endif

#endif
