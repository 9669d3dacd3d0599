/*
 * adires.h - registry lookups and operator resolution.
 *
 * Type classes and families and the family specialisers (adifamily),
 * operator and function-instance lookups (adilookup), operator resolution
 * (adiresolve), datatype information and large-object segment types
 * (adidtinfo) and cast operators (adicastid).  Every routine reads the
 * registry through the current ServerControlBlock (Adf_globs).
 */
#ifndef ADIRES_H_INCLUDED
#define ADIRES_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Error codes ---------------------------------------------------- */

#define E_ADF2001_OPNAME_TOO_LONG 0x22001 /* name cut; adi_opid found nothing */
#define E_ADF2002_BAD_OPID 0x22002
#define E_ADF2004_BAD_DTID 0x22004
#define E_ADF2009_NOCOERCION 0x22009
#define E_ADF200A_NOCOPYCOERCION 0x2200A
#define E_ADF2010_BAD_FIID 0x22010
#define E_ADF2060_BAD_NUMARGS 0x22060
#define E_ADF2061_BAD_OP_COUNT 0x22061
#define E_ADF2062_NO_FUNC_FOUND 0x22062
#define E_ADF2063_FUNC_AMBIGUOUS 0x22063
#define E_ADF2064_BAD_SESSION_OPID 0x22064
#define E_ADF2065_META_OPERATOR 0x22065 /* returned, never recorded */
#define E_ADF2066_META_ARGUMENT 0x22066 /* returned, never recorded */
#define E_ADF100D_ANY_LONGTEXT 0x2100D
#define E_ADF7000_PERIPH_INFO 0x27000
#define E_ADF9998_INTERNAL_ERROR 0x29998

/* Type classes (adi_type_class). */
#define ADI_CLASS_ANY 1
#define ADI_CLASS_NUMERIC 2
#define ADI_CLASS_BOOLEAN 3
#define ADI_CLASS_BIT 4
#define ADI_CLASS_BYTE 5
#define ADI_CLASS_CHAR 6
#define ADI_CLASS_UTF16 7
#define ADI_CLASS_DATETIME 8
#define ADI_CLASS_INTERVAL 9
#define ADI_CLASS_NETWORK 10
#define ADI_CLASS_GEOMETRY 11
#define ADI_CLASS_LIST 12
#define ADI_CLASS_META 13

/* Storage classes (adi_type_storage_class). */
#define ADI_STORE_FIXED 1
#define ADI_STORE_VARYING 2
#define ADI_STORE_LONG 3
#define ADI_STORE_LOCATOR 4
#define ADI_STORE_BITVARYING 5

/* fi_flags bits read by resolution and family resolution. */
#define FI_FLAG_FAMILY_ARG1 0x200 /* first parameter stands for a family */
#define FI_FLAG_FAMILY_ARG2 0x400 /* second parameter stands for a family */
#define FI_FLAG_VARARGS 0x80      /* accepts more arguments */
#define FI_FLAG_COMPATIBLE 0x800  /* parameters accept compatible types */
#define FI_FLAG_HIDDEN_SQL 0x1000
#define FI_FLAG_HIDDEN_QUEL 0x2000
#define FI_FLAG_EXACT_FIRST 0x10000  /* first parameter must be exact */
#define FI_FLAG_EXACT_SECOND 0x20000 /* parameter at K must be exact */
#define FI_FLAG_ANY_ABSORBS 0x40000
#define FI_FLAG_ANY_RESTRICTED 0x80000
#define FI_FLAG_FAMILY_MATCH 0x200000 /* chosen only through families */

/* Session flag: the byte-varying-to-number conversions are not chosen. */
#define ADF_SESSION_NO_VARBYTE_NUMBER 0x400000

/* ---- Records --------------------------------------------------------- */

#define ADI_OPNAME_MAX 65 /* characters of an operator name returned */

typedef struct OperatorInfo {
    int16_t opi_id; /* -1 when the lookup failed */
    char opi_name[ADI_OPNAME_MAX + 1];
    int32_t opi_use;
    int32_t opi_type;
    int32_t opi_qlangs;
    int32_t opi_systems;
    int32_t opi_flags;
} OperatorInfo;

typedef struct FiTabResult {
    int32_t fit_cntfi;                             /* built-in instances; -1 before a lookup */
    const FunctionInstanceDescriptor *fit_builtin; /* first built-in one */
    const FunctionInstanceDescriptor *fit_first;   /* first one to visit */
} FiTabResult;

/* ---- Type classes and families --------------------------------------- */

int32_t adi_type_class(int32_t datatype);
int32_t adi_type_storage_class(int32_t datatype);
int32_t adi_geom_dims(int32_t datatype);
int32_t adi_dtfamily_retrieve(int32_t datatype);
/* Non-zero when the actual type may stand for the parameter type. */
int32_t adi_dt_iscompat(int16_t parameter, int16_t actual);

int32_t adi_need_dtfamily_resolve(AdfControlBlock *cb, const FunctionInstanceDescriptor *fi,
                                  const ResolveBlock *rb, int16_t *need);
int32_t adi_dtfamily_resolve(AdfControlBlock *cb, const FunctionInstanceDescriptor *in,
                             FunctionInstanceDescriptor *out, const ResolveBlock *rb);
int32_t adi_dtfamily_resolve_union(AdfControlBlock *cb, const FunctionInstanceDescriptor *in,
                                   FunctionInstanceDescriptor *out, const ResolveBlock *rb);
int32_t adi_coerce_dtfamily_resolve(AdfControlBlock *cb, const FunctionInstanceDescriptor *in,
                                    int16_t source, int16_t target,
                                    FunctionInstanceDescriptor *out);

/* ---- Operator and function-instance lookups -------------------------- */

/* name: room for ADI_OPNAME_MAX + 1 bytes. */
int32_t adi_opname(AdfControlBlock *cb, int32_t opid, char *name);
int32_t adi_opname_ext(AdfControlBlock *cb, int32_t opid, const char **name);
const char *adi_opname_str(AdfControlBlock *cb, int32_t opid);
int32_t adi_op_info(AdfControlBlock *cb, int32_t opid, OperatorInfo *info);
int32_t adi_op_info_ext(AdfControlBlock *cb, int32_t opid, OperationEntry *out);
int32_t adi_op_info_extRO(AdfControlBlock *cb, int32_t opid, const OperationEntry **entry);
/* 0 found; 2 a built-in name the session's language may not use; 5 no
 * such name.  Nothing is recorded.  entry may be null. */
int32_t adi_opid_lu(AdfControlBlock *cb, const char *name, int16_t *opid,
                    const OperationEntry **entry);
int32_t adi_opid(AdfControlBlock *cb, const char *name, int16_t *opid);
int32_t adi_fitab(AdfControlBlock *cb, int32_t opid, FiTabResult *fit);
int32_t adi_fitab_ext(AdfControlBlock *cb, int32_t opid, FiTabResult *fit);
int32_t adi_function(AdfControlBlock *cb, const FunctionInstanceDescriptor *fi,
                     ADF_ROUTINE *routine);
int32_t adi_fidesc(AdfControlBlock *cb, int32_t fiid, const FunctionInstanceDescriptor **fi);
int32_t adi_ficoerce(AdfControlBlock *cb, int32_t from, int32_t to, int16_t *fiid);
int32_t adi_cpficoerce(AdfControlBlock *cb, int32_t from, int32_t to, int16_t *fiid);
/* fiid may be null. */
int32_t adi_ficoerce_full(AdfControlBlock *cb, int32_t from, int32_t to, int16_t *fiid,
                          FunctionInstanceDescriptor *out);

/* The next instance of the same operation after a session-registered
 * descriptor: the link stored after its argument area (pointer slot
 * 5 + fi_numargs + result columns of a row-returning function). */
const FunctionInstanceDescriptor *adi_session_fi_next(const FunctionInstanceDescriptor *fi);
/* Byte offset of that link from the descriptor's start. */
size_t adi_session_fi_link_offset(const FunctionInstanceDescriptor *fi);

/* ---- Resolution ------------------------------------------------------ */

int32_t adi_resolve(AdfControlBlock *cb, ResolveBlock *rb, int32_t alt_precedence);
/* map: ADI_COERCE_MAP_BYTES bytes. */
int32_t adi_tycoerce(AdfControlBlock *cb, int32_t datatype, uint8_t *map);
/* Precedence rank of a descriptor for the actual types (lower preferred);
 * column 0 QUEL, 1 QUEL alternative, 2 SQL, 3 SQL alternative. */
int32_t ad0_type_rank(const FunctionInstanceDescriptor *fi, int32_t column, const int16_t *actual);

/* ---- Datatype information and casts ---------------------------------- */

int32_t adi_dtinfo(AdfControlBlock *cb, int32_t datatype, uint32_t *stat);
int32_t adi_per_under(AdfControlBlock *cb, int16_t datatype, DataValue *segment);
/* flag: a low byte of 1 keeps the legacy date cast operator. */
int32_t adi_castid(AdfControlBlock *cb, const DataValue *source, const DataValue *target,
                   int16_t *opid, int32_t *length, int32_t flag);

/* ---- Services of common/adf/adc used here ----------------------------- */

int32_t adc_lenchk(AdfControlBlock *cb, int32_t is_user_length, DataValue *in, DataValue *out);
int32_t adc_seglen(AdfControlBlock *cb, int16_t datatype, DataValue *segment);

#ifdef __cplusplus
}
#endif

#endif /* ADIRES_H_INCLUDED */
