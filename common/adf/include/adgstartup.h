/*
 * adgstartup.h - start-up of the datatype facility and its management
 * objects.
 *
 * The host asks adg_srv_size for the size of the ServerControlBlock,
 * allocates that much and calls adg_startup, which builds the block and
 * makes it current (Adf_globs).  The registry and the pattern and
 * normalisation tunables are exposed as management objects of the
 * compatibility layer (mo.h) under "exp.adf.adg." and "exp.adf.adu.".
 */
#ifndef ADGSTARTUP_H_INCLUDED
#define ADGSTARTUP_H_INCLUDED

#include "adf.h"
#include "ex.h"
#include "mo.h"

#ifdef __cplusplus
#include <atomic>
#define ADG_ATOMIC(t) std::atomic<t>
#else
#include <stdatomic.h>
#define ADG_ATOMIC(t) _Atomic t
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Start-up ------------------------------------------------------- */

/* Bytes the ServerControlBlock needs; computed once, the same every call. */
int32_t adg_srv_size(void);

/* Builds the ServerControlBlock in block (size bytes) and makes it current.
 * requests (optional) is the host's dbmsinfo request table; a non-zero
 * flag sets server_flags 0x2.  Returns 0; 9 for a block smaller than
 * adg_srv_size(), a bad request, a failed coercion build or a filler
 * buffer that cannot be allocated; 5 for a function-instance table out of
 * order; or the status of a failing step of the compatibility layer's map
 * start-up, the collation cache or the default character-set map.  On
 * failure Adf_globs and the filler buffers stay as they were; on success
 * the filler buffers of an earlier start-up are released. */
int32_t adg_startup(void *block, int32_t size, DbmsinfoRequestTable *requests, int32_t flag);

/* Loads the installation's character-set map into the current block when
 * it has none (once, whatever the number of callers): 0, or 5 when the
 * map cannot be loaded.  0 at once when the facility has not started. */
int32_t adg_init_unimap(void);

/* Test aid: how many times adg_init_unimap has loaded a map. */
int32_t adg_unimap_load_count(void);

/* Sets the session's normal_form to 1 (NFC): 0, or 5 for a null cb. */
int32_t adg_setnfc(AdfControlBlock *cb);

/* Order check of a function-instance table of rows rows: kinds in the group
 * order COMPARISON, OPERATOR, AGGREGATE, NORMAL, PREDICATE, COPY-COERCION,
 * COERCION, operator ids not decreasing within a kind (coercions excepted),
 * ended by the terminator row.  0, or 5. */
int32_t ad0_fi_order_check(const FunctionInstanceDescriptor *table, int32_t rows);

/* The coercion-table order: source type, then target type (signed). */
int ad0_compare_coerc_ent(const void *a, const void *b);

/* The exception handler augmentation establishes: answers EXDECLARE, so the
 * compatibility layer returns to where the handler was set up. */
int32_t ad0_handler(EX_ARGS *args);

/* Builds the datatype area, type index, name tree and coercion table of
 * block from the built-in tables: 0, or 9. */
int32_t ad0_dtinit(ServerControlBlock *block);

/* Inserts the words of a datatype name, from word on, below *link of the
 * name tree of block; row is the name's datatype-table row.  0, or 9 when
 * the tree is full. */
int32_t ad0_insert(ServerControlBlock *block, int16_t *link, const char *word, int16_t row);

/* Loads the character-set map of that name into the current block's
 * charset_map: 0, or 5 when the compatibility layer refuses. */
int32_t adu_readmap(const char *name);

/* Collation cache start-up (Unicode collation tables): 0 when ready. */
int32_t adu_col_init(void);

/* Installs the built-in function languages. */
void adeexec_boot(void);

/* ---- Management objects --------------------------------------------- */

/* Defines the four class tables below: 0, or the first failing status. */
int32_t ADFmo_attach_adg(void);

extern const MoClassEntry ADFmo_adg_dt_classes[];
extern const MoClassEntry ADFmo_adg_op_classes[];
extern const MoClassEntry ADFmo_adg_fi_classes[];
extern const MoClassEntry ADFmo_adu_control[];

/* Index routines of the registry classes: instance n is row n. */
int32_t ADFmo_dt_index(int32_t msg, void *cdata, int32_t next_len, const char *instance,
                       void **object, char *next_instance);
int32_t ADFmo_op_index(int32_t msg, void *cdata, int32_t next_len, const char *instance,
                       void **object, char *next_instance);
int32_t ADFmo_fi_index(int32_t msg, void *cdata, int32_t next_len, const char *instance,
                       void **object, char *next_instance);

/* Get routines of computed values. */
int32_t ADFmo_adg_fi_type_get(int32_t offset, int32_t size, void *object, int32_t buf_len,
                              char *buf);
int32_t ADFmo_adg_op_type_get(int32_t offset, int32_t size, void *object, int32_t buf_len,
                              char *buf);
int32_t ADFmo_adg_op_use_get(int32_t offset, int32_t size, void *object, int32_t buf_len,
                             char *buf);
int32_t ADFmo_adg_fi_npi_get(int32_t offset, int32_t size, void *object, int32_t buf_len,
                             char *buf);
int32_t ADFmo_adg_bool_get(int32_t offset, int32_t size, void *object, int32_t buf_len, char *buf);

/* Tunables of pattern matching and Unicode normalisation, readable and
 * writable through "exp.adf.adu." objects at any time. */
extern ADG_ATOMIC(int32_t) ADU_pat_debug;         /* 0 */
extern ADG_ATOMIC(int32_t) ADU_pat_legacy;        /* 0 */
extern ADG_ATOMIC(int32_t) ADU_pat_cmplx_max;     /* 0 */
extern ADG_ATOMIC(int32_t) ADU_pat_cmplx_lim;     /* 100 */
extern ADG_ATOMIC(int32_t) ADU_pat_seg_sz;        /* 0 */
extern ADG_ATOMIC(int32_t) ADU_mo_unorm;          /* counter, 0 */
extern ADG_ATOMIC(int32_t) ADU_mo_unorm_avoided;  /* counter, 0 */
extern ADG_ATOMIC(uint8_t) ADU_mo_unorm_paranoid; /* switch, 0 */
extern ADG_ATOMIC(uint8_t) ADU_mo_UTF8_is_NFC;    /* switch, 1 */

#ifdef __cplusplus
}
#endif

#endif /* ADGSTARTUP_H_INCLUDED */
