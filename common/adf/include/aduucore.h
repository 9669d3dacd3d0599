/*
 * aduucore.h - Unicode normalisation of national and UTF-8 text, the
 * conversions between the installation character set, UTF-8 and UTF-16
 * (UCS-2) values, and the case mapping of national values.
 * Routines: common/adf/adu/aduucore.cc.
 */
#ifndef ADUUCORE_H_INCLUDED
#define ADUUCORE_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_ADF5010_UNI_TRUNC 0x25010     /* character value cut, option 3 */
#define E_ADF5015_INVALID_BYTES 0x25015 /* invalid input bytes */
#define E_ADF5016_UNMAPPED 0x25016      /* character without a mapping */
#define E_ADF5017_NO_MAP 0x25017        /* no character-set map */
#define E_ADF5019_NO_DECOMP 0x25019     /* decomposable unit without record */

/* Normal form of nchar and nvarchar by the session's normal_form (1 NFC,
 * else NFD); long nvarchar and its locator go to adu_long_unorm. */
int32_t adu_unorm(AdfControlBlock *cb, DataValue *source, DataValue *target);
/* Composed form of UTF-8 text held in the character types. */
int32_t adu_utf8_unorm(AdfControlBlock *cb, DataValue *source, DataValue *target);
/* Long values, segment by segment through the large-object service. */
int32_t adu_long_unorm(AdfControlBlock *cb, DataValue *source, DataValue *target);

/* Conversions between UTF-8, the installation character set and UCS-2. */
int32_t adu_nvchr_fromutf8(AdfControlBlock *cb, DataValue *source, DataValue *target);
int32_t adu_nvchr_toutf8(AdfControlBlock *cb, DataValue *source, DataValue *target);
int32_t adu_nvchr_chartouni(AdfControlBlock *cb, DataValue *source, DataValue *target);
int32_t adu_nvchr_unitochar(AdfControlBlock *cb, DataValue *source, DataValue *target);
int32_t adu_nvchr_embchartouni(AdfControlBlock *cb, DataValue *source, DataValue *target);
int32_t adu_nvchr_embunitochar(AdfControlBlock *cb, DataValue *source, DataValue *target);
int32_t adu_nvchr_strutf8conv(AdfControlBlock *cb, DataValue *source, DataValue *target);

/* upper, lower and initcap of nchar and nvarchar. */
int32_t adu_nvchr_toupper(AdfControlBlock *cb, DataValue *source, DataValue *target);
int32_t adu_nvchr_tolower(AdfControlBlock *cb, DataValue *source, DataValue *target);
int32_t adu_nvchr_totitle(AdfControlBlock *cb, DataValue *source, DataValue *target);
/* mode 1 upper, 2 lower, 3 title. */
int32_t ad0_nvchr_casemap(AdfControlBlock *cb, DataValue *source, DataValue *target, int32_t mode);

/* Which collations hold UTF-8 text (bit 0x2), indexed by collation + 1
 * for collations -1 to 8. */
extern const int32_t valid_coll[10];
/* Byte length of a value once converted to UTF-8 or to the installation
 * set; -1 for NULL or a national value that does not convert. */
int32_t adu_translit_utf8_len(AdfControlBlock *cb, DataValue *value, int32_t *length);
int32_t adu_translit_ncs_len(AdfControlBlock *cb, DataValue *value, int32_t *length);
/* translit()/transliterate() and octet_length()/lengthb() by character-set
 * name: string from the set named by source_name (null: the installation's)
 * into the set named by target_name, as byte varying or as its byte count
 * (4-byte integer).  The one-name forms pass no source name. */
int32_t adu_translit(AdfControlBlock *cb, DataValue *string, DataValue *target_name,
                     DataValue *source_name, DataValue *result);
int32_t adu_translit1(AdfControlBlock *cb, DataValue *string, DataValue *target_name,
                      DataValue *result);
int32_t adu_translit_len(AdfControlBlock *cb, DataValue *string, DataValue *target_name,
                         DataValue *source_name, DataValue *result);
int32_t adu_translit_len1(AdfControlBlock *cb, DataValue *string, DataValue *target_name,
                          DataValue *result);
/* Non-printing characters of a c value become blanks; removed (may be
 * null) gets the bytes taken out. */
int32_t adu_strfix_chr(AdfControlBlock *cb, DataValue *value, int32_t *removed);

#ifdef __cplusplus
}
#endif

#endif /* ADUUCORE_H_INCLUDED */
