/*
 * aduucol.h - Unicode collation tables, their process-wide cache and
 * collation elements of UTF-16 (UCS-2) text.
 *
 * A table holds one UnicodeCharEntry per UCS-2 code unit; the records its
 * entries point to (contractions, expansions, decompositions, case
 * mappings) and the recomposition directories live in one variable-data
 * block loaded with it.  A loaded table never changes, so readers take no
 * lock.  Routines: common/adf/adu/aduucmp*.cc.
 */
#ifndef ADUUCOL_H_INCLUDED
#define ADUUCOL_H_INCLUDED

#include <pthread.h>

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ADU_UCOL_UNITS 65536
#define ADU_UCOL_NAME_MAX 64
#define ADU_UCOL_MAX_EXPANSION 17 /* elements of an expansion record */

/* uc_flags bits. */
#define ADU_UC_VARIABLE 0x1       /* variable element */
#define ADU_UC_CONTRACTION 0x2    /* has contraction records (loader) */
#define ADU_UC_EXPANSION 0x4      /* has an expansion record (loader) */
#define ADU_UC_WEIGHTS 0x10       /* has weights of its own */
#define ADU_UC_DECOMPOSITION 0x20 /* has a canonical decomposition (loader) */
#define ADU_UC_CASEMAP 0x40       /* has case-mapping data (loader) */
#define ADU_UC_CASE_IGNORABLE 0x80
#define ADU_UC_BACKWARDS 0x100 /* collate level 2 backwards */
/* Word classes of the initcap rule. */
#define ADU_UC_WB_LETTER 0x200
#define ADU_UC_WB_EXTEND 0x400
#define ADU_UC_WB_NUMERIC 0x800
#define ADU_UC_WB_FORMAT 0x1000
#define ADU_UC_WB_KATAKANA 0x2000
#define ADU_UC_WB_MIDLETTER 0x4000
#define ADU_UC_WB_MIDNUMLET 0x20000
#define ADU_UC_WB_NEWLINE 0x40000
#define ADU_UC_WB_EXTENDNUMLET 0x80000

/* Kinds of the variable-data records. */
#define ADU_UCREC_CONTRACTION 2
#define ADU_UCREC_EXPANSION 3
#define ADU_UCREC_DECOMPOSITION 4
#define ADU_UCREC_CASEMAP 5

/* The records, seen from the entry's pointer (8 bytes into the record,
 * past its i32 kind and 4 reserved bytes). */
typedef struct CollationContraction {
    int32_t cc_count; /* code units */
    int32_t cc_flags; /* 0x1 variable */
    struct CollationContraction *cc_next;
    int16_t cc_weight[4];
    uint16_t cc_units[]; /* the first is the unit whose list it joins */
} CollationContraction;

typedef struct CollationExpansion {
    int32_t ce_count; /* elements */
    uint16_t ce_unit;
    uint16_t ce_elements[]; /* ce_count x (w1, w2, w3, w4, flag word) */
} CollationExpansion;

typedef struct CollationDecomposition {
    int32_t cd_count;
    uint16_t cd_composite;
    uint16_t cd_units[];
} CollationDecomposition;

typedef struct CaseMappingData {
    int16_t cm_lower_count;
    int16_t cm_title_count;
    int16_t cm_upper_count;
    uint16_t cm_unit;
    uint16_t cm_units[]; /* lower, title, upper mapping */
} CaseMappingData;

/* Recomposition directory: 256 pages by the high byte of the following
 * unit, each 256 composites by its low byte; 0 = no composite. */
typedef uint16_t *UnicodeRecompDirectory[256];

typedef struct UnicodeCharEntry {
    int16_t uc_weight[4]; /* levels 1 to 4 */
    int32_t uc_class;     /* canonical combining class */
    uint32_t uc_flags;    /* ADU_UC_... */
    CollationContraction *uc_contraction;
    CollationExpansion *uc_expansion;
    CollationDecomposition *uc_decomposition;
    CaseMappingData *uc_casemap;
    uint16_t **uc_recomp; /* never null in a loaded table */
} UnicodeCharEntry;

typedef struct UnicodeCollationTable {
    UnicodeCharEntry entries[ADU_UCOL_UNITS];
} UnicodeCollationTable;

typedef struct CollationCacheNode {
    struct CollationCacheNode *next;
    int32_t refcount;
    char name[ADU_UCOL_NAME_MAX + 1];
    char *vardata; /* the records, then the recomposition area */
    UnicodeCollationTable table;
} CollationCacheNode;

ADF_STATIC_ASSERT(sizeof(UnicodeCharEntry) == 56, "UnicodeCharEntry is 56 bytes");
ADF_STATIC_ASSERT(sizeof(UnicodeCollationTable) == 3670016, "65536 entries");

/* The cache: its list, its mutex and whether both are set up. */
extern CollationCacheNode *Adf_ucol_db;
extern pthread_mutex_t Adf_ucoldb_mtx;
extern int32_t Adf_ucoldb_initd;

/* Sets up the cache (once): 0. */
int32_t adu_col_init(void);
/* Finds or loads the table of name: 0 (table set, or null for an empty
 * name), 1 (cannot be loaded; null), other: the mutex's error.  handle is
 * the caller's collation-file block (CM_COL_FILE); null uses one of ours. */
int32_t aduucolinit(const char *name, UnicodeCollationTable **table, void *handle);
/* Releases one reference of *table: 0, or the mutex's error. */
int32_t aduucolterm(UnicodeCollationTable **table);

/* Composites from the recomposition directories. */
uint16_t adu_get_recomb(const UnicodeCollationTable *table, uint16_t starter, uint16_t next);
uint16_t adu_get_1_nfc(const UnicodeCollationTable *table, const uint16_t **cursor,
                       const uint16_t *end);
int32_t adu_map_conv_normc(const UnicodeCollationTable *table, uint16_t starter,
                           const uint16_t *units, int32_t count, uint16_t *out, int32_t *out_count);

/* ---- Collation elements -------------------------------------------- */

/* MakeCE mode bits. */
#define ADU_CE_THREE 0x1      /* three slots; else four, shifted */
#define ADU_CE_KEY 0x2        /* sort key instead of an element list */
#define ADU_CE_CASEFOLD 0x8   /* fold case in the third slot */
#define ADU_CE_LIKE 0x10      /* LIKE pattern */
#define ADU_CE_BACKWARDS 0x20 /* level 2 backwards in the key */
#define ADU_CE_QUEL 0x40      /* QUEL pattern codes */
#define ADU_CE_UNITS 0x80     /* no collation: the code units */

/* Markers of element lists. */
#define ADU_CE_MARK 0xFFFF     /* a character's elements follow */
#define ADU_CE_ESCAPED 0xFFFE  /* an escaped item follows */
#define ADU_CE_OPERATOR 0xFFFD /* a pattern operator follows */

/* Room of a caller's result buffer, in u16. */
#define ADU_CE_BUFFER 2002

/* Collation ids. */
#define ADU_COLL_NONE 0
#define ADU_COLL_UNICODE 1
#define ADU_COLL_UNICODE_CI 2
#define ADU_COLL_SQL_CHARACTER 3
#define ADU_COLL_MULTI 4
#define ADU_COLL_SPANISH 5
#define ADU_COLL_FRENCH 6
#define ADU_COLL_UCS_BASIC 7
#define ADU_COLL_ASCII 8

/* Error codes of the collation routines. */
#define E_ADF1014_CONTRACTION 0x21014
#define E_ADF1017_ESC_AT_END 0x21017
#define E_ADF1018_BAD_ESCAPE 0x21018
#define E_ADF2042_MEMORY 0x22042
#define E_ADF5001_BAD_TYPE 0x25001
#define E_ADF5012_NO_TABLE_COLL 0x25012
#define E_ADF5082_NO_UNICODE_TABLE 0x25082
#define E_ADF5516_EXPANSION 0x25516
#define E_ADF900A_BAD_COLLATION 0x2900A

/* The flag word of a LIKE: 0x1 escape in force, 0x4 case-insensitive,
 * 0x10 diacritics off, 0x20 blanks ignored. */
typedef uint16_t PatternFlags;
#define ADU_PAT_WO_CASE 0x4
#define ADU_PAT_DIACRIT_OFF 0x10
#define ADU_PAT_BIGNORE 0x20

uint16_t MakeCEcaseFold(uint16_t tertiary);

/* *result: the caller's buffer of ADU_CE_BUFFER u16 or null; replaced by
 * an allocated one (QXMEreqmem; free with MEfree) when the result needs
 * it.  The result is a u16 count followed by that many u16. */
int32_t MakeCE(AdfControlBlock *cb, const uint16_t *first, const uint16_t *end,
               const uint16_t *escape, uint16_t **result, int32_t mode);
int32_t adu_umakeskey(AdfControlBlock *cb, const uint16_t *first, const uint16_t *end,
                      uint16_t **key, int32_t collation);
int32_t adu_umakelces(AdfControlBlock *cb, const uint16_t *first, const uint16_t *end,
                      uint16_t **list, int32_t collation);
int32_t adu_umakelpat(AdfControlBlock *cb, const uint16_t *first, const uint16_t *end,
                      const uint16_t *escape, uint16_t **list, int32_t collation);
int32_t adu_umakeqpat(AdfControlBlock *cb, const uint16_t *first, const uint16_t *end,
                      const uint16_t *escape, uint16_t **list, int32_t collation);
/* The element list that adu_umakelces (kind ADU_ULIST_TEXT),
 * adu_umakelpat (ADU_ULIST_LIKE) or adu_umakeqpat (ADU_ULIST_QUEL) makes,
 * of any length: the elements run from *list + 1 to *list_end, and the
 * count word holds their number only when it fits (else 0).  *list is
 * the caller's buffer of ADU_CE_BUFFER u16 or null, replaced as for
 * MakeCE. */
#define ADU_ULIST_TEXT 0
#define ADU_ULIST_LIKE 1
#define ADU_ULIST_QUEL 2
int32_t adu_umakelist(AdfControlBlock *cb, const uint16_t *first, const uint16_t *end,
                      const uint16_t *escape, int32_t kind, int32_t collation, uint16_t **list,
                      uint16_t **list_end);

/* mode 0x1: trailing U+0020/U+0000 ignored; 0x2: every U+0020 ignored. */
int32_t aduucmp(AdfControlBlock *cb, int32_t mode, const uint16_t *first, const uint16_t *first_end,
                const uint16_t *second, const uint16_t *second_end, int32_t *result,
                int16_t collation);

/* collation_weight of nchar and nvarchar (result byte varying). */
int32_t adu_ucollweight(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_ucollweightn(AdfControlBlock *cb, DataValue *value, DataValue *collation,
                         DataValue *result);

/* Three-slot elements of a pattern literal, and their size in bytes. */
int32_t adu_pat_MakeCEchar(AdfControlBlock *cb, const uint16_t **cursor, const uint16_t *end,
                           uint16_t **elements, PatternFlags flags);
int32_t adu_pat_MakeCElen(AdfControlBlock *cb, const uint16_t *first, const uint16_t *end,
                          uint32_t *bytes, PatternFlags flags);

#ifdef __cplusplus
}
#endif

#endif /* ADUUCOL_H_INCLUDED */
