/*
 * adgaugment.h - adding the host's own datatypes, operators and function
 * instances to the facility after start-up.
 *
 * The host describes its additions in an AugmentDefinitions block, asks
 * adg_sz_augment for the size of a server block that holds the extended
 * tables, allocates that much and calls adg_augment, which validates every
 * definition, builds the new block and makes it current (Adf_globs).  On
 * any failure the previous block stays current.  Nothing frees a block.
 * Augmentation runs while no session uses the facility.
 */
#ifndef ADGAUGMENT_H_INCLUDED
#define ADGAUGMENT_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Object types of the definitions. */
#define ADD_DATATYPE_TYPE 0x210
#define ADD_DATATYPE_NOCHECK 0x9999 /* skips the name and routine checks */
#define ADD_OPERATOR_TYPE 0x211
#define ADD_INSTANCE_TYPE 0x212

/* AugmentDefinitions header type selecting the low id ranges. */
#define ADD_LOW_RANGE_TYPE 0x301
#define ADD_LOW_DT_FIRST 8192
#define ADD_LOW_DT_LAST 8319
#define ADD_HIGH_DT_FIRST 16384
#define ADD_HIGH_DT_LAST 16511
#define ADD_LOW_ID_FIRST 8192   /* operators and instances */
#define ADD_HIGH_ID_FIRST 16384 /* operators and instances */

/* add_trace bit: trace validation failures and progress. */
#define ADD_TRACE 0x1

/* fid_flags bits read by augmentation. */
#define FID_FLAG_WORKAREA 0x4
#define FID_FLAG_KEEP_NULLABLE 0x100

typedef struct DatatypeDefinition {
    uint32_t dtd_object_type; /* ADD_DATATYPE_TYPE or ADD_DATATYPE_NOCHECK */
    char dtd_name[ADI_DT_NAME_SIZE];
    int16_t dtd_id;
    int16_t dtd_underlying_id; /* segment type, with attribute 0x100 */
    uint32_t dtd_attributes;   /* DT_STAT_ bits 0x20 .. 0x800 */
    /* The routines, in this order (not the order of the service slots). */
    ADC_LENCHK_FUNC dtd_lenchk;
    ADC_COMPARE_FUNC dtd_compare;
    ADC_KEYBLD_FUNC dtd_keybld;
    ADC_GETEMPTY_FUNC dtd_getempty;
    ADF_ROUTINE dtd_unused4;
    ADF_ROUTINE dtd_unused5;
    ADC_VALCHK_FUNC dtd_valchk;
    ADC_HASHPREP_FUNC dtd_hashprep;
    ADC_HIST_FUNC dtd_helem;
    ADC_HIST_FUNC dtd_hmin;
    ADC_HIST_FUNC dtd_hmax;
    ADC_HIST_FUNC dtd_dhmin;
    ADC_HIST_FUNC dtd_dhmax;
    ADC_HIST_FUNC dtd_hg_dtln;
    ADC_MINMAXDV_FUNC dtd_minmaxdv;
    ADF_ROUTINE dtd_unused15;
    ADF_ROUTINE dtd_unused16;
    ADC_TMLEN_FUNC dtd_tmlen;
    ADC_TMCVT_FUNC dtd_tmcvt;
    ADC_DBTOEV_FUNC dtd_dbtoev;
    ADF_ROUTINE dtd_unused20;
    ADC_XFORM_FUNC dtd_xform;
    ADC_SEGLEN_FUNC dtd_seglen;
    ADF_ROUTINE dtd_user_last; /* service slot 24 */
} DatatypeDefinition;

typedef struct OperatorDefinition {
    uint32_t fod_object_type; /* ADD_OPERATOR_TYPE */
    char fod_name[ADI_DT_NAME_SIZE];
    int16_t fod_id;
    uint32_t fod_type; /* FiKind: 3, 4 or 5 */
} OperatorDefinition;

typedef struct FunctionInstanceDefinition {
    uint32_t fid_object_type; /* ADD_INSTANCE_TYPE */
    int16_t fid_id;
    int16_t fid_cmplmnt; /* -1 none */
    int16_t fid_opid;
    uint32_t fid_optype; /* FiKind */
    uint32_t fid_flags;
    int32_t fid_wslength;
    int32_t fid_numargs;
    const int16_t *fid_args;
    int16_t fid_result;
    int32_t fid_rltype;
    int32_t fid_rlength;
    int16_t fid_rlprec;
    ADF_ROUTINE fid_routine;
    ADF_ROUTINE fid_lenroutine; /* length routine of the codes 999, 1000 */
} FunctionInstanceDefinition;

typedef struct AugmentDefinitions {
    /* Header of the ServerControlBlock's form; only add_type is read. */
    void *add_next;
    void *add_prev;
    int64_t add_length;
    int16_t add_type; /* ADD_LOW_RANGE_TYPE: the low id ranges */
    int16_t add_host_i16;
    void *add_host_ptr;
    int32_t add_tag;
    int32_t add_trace; /* ADD_TRACE */
    int32_t add_count; /* add_dt_cnt + add_fo_cnt + add_fi_cnt */
    int32_t add_dt_cnt;
    DatatypeDefinition *add_dt_dfs;
    int32_t add_fo_cnt;
    OperatorDefinition *add_fo_dfs;
    int32_t add_fi_cnt;
    FunctionInstanceDefinition *add_fi_dfs;
} AugmentDefinitions;

/* Error codes of augmentation (the fourth argument of adg_augment). */
#define E_ADF8000_OP_NO_DEFS 0x28000
#define E_ADF8001_OBJECT_TYPE 0x28001
#define E_ADF8002_OP_ID 0x28002
#define E_ADF8003_OP_TYPE 0x28003
#define E_ADF8004_OP_COUNT 0x28004
#define E_ADF8005_DT_NO_DEFS 0x28005
#define E_ADF8006_DT_ID_OR_ATTR 0x28006
#define E_ADF8007_DT_ROUTINE 0x28007
#define E_ADF8008_DT_COUNT 0x28008
#define E_ADF8009_FI_ORDER 0x28009
#define E_ADF800A_FI_NO_DEFS 0x2800A
#define E_ADF800B_FI_RLTYPE 0x2800B
#define E_ADF800C_FI_ID 0x2800C
#define E_ADF800D_FI_KIND 0x2800D
#define E_ADF800E_FI_NUMARGS 0x2800E
#define E_ADF800F_FI_COMPLEMENT 0x2800F
#define E_ADF8010_FI_NO_ARGS 0x28010
#define E_ADF8011_FI_DUPLICATE 0x28011
#define E_ADF8012_EXCEPTION 0x28012
#define E_ADF8013_FI_ROUTINE 0x28013
#define E_ADF8014_DT_NAME 0x28014
#define E_ADF8015_OP_NAME 0x28015
#define E_ADF8016_OP_DUPLICATE 0x28016
#define E_ADF8017_FI_RESULT_TYPE 0x28017
#define E_ADF8018_FI_ARG_TYPE 0x28018
#define E_ADF8019_OP_KIND 0x28019
#define E_ADF9000_BAD_ARGS 0x29000
#define E_ADF9001_NOT_SIZED 0x29001
#define E_ADF9002_BLOCK_SMALL 0x29002
#define E_ADF9003_BUILD 0x29003

/* Bytes the augmented block needs, or -1 with the reason in *error. */
int32_t adg_sz_augment(const AugmentDefinitions *definitions, int32_t *error);

/* Builds the augmented block in block (size bytes) and makes it current:
 * 0, or 5 (definition errors) or 9 (inconsistent tables) with the reason
 * in *error; the previous block then stays current. */
int32_t adg_augment(const AugmentDefinitions *definitions, int32_t size, void *block,
                    int32_t *error);

#ifdef __cplusplus
}
#endif

#endif /* ADGAUGMENT_H_INCLUDED */
