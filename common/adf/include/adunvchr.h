/*
 * adunvchr.h - conversions to and from the national-character types by the
 * pair of types, the compare service of nchar and nvarchar, the byte varying
 * conversion with a length, and the installation's character-set map.
 * Routines: common/adf/adu/adunvchr.cc, aduvarbyte.cc, adumap.cc.
 */
#ifndef ADUNVCHR_H_INCLUDED
#define ADUNVCHR_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_ADF5081_NO_NATIONAL_PAIR 0x25081 /* pair of types not handled */
#define E_ADF1085_ODD_BYTES 0x21085        /* odd byte count into national */
#define ADF_SFLAG_NCHAR_ALL_UNITS 0x20000  /* session_flags: keep nchar blanks */

int32_t adu_nvchr_coerce(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_nvchr_convert(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_nvchr_2args(AdfControlBlock *cb, DataValue *source, DataValue *length,
                        DataValue *result);
int32_t adu_nvchr_3args(AdfControlBlock *cb, DataValue *source, DataValue *length, DataValue *flag,
                        DataValue *result);
int32_t adu_nvchr_frombyte(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_nvchr_dbtoev(AdfControlBlock *cb, DataValue *value, DataValue *export_value);
int32_t adu_nvchrcomp(AdfControlBlock *cb, DataValue *first, DataValue *second, int32_t *result);

int32_t adu_varbyte_2arg(AdfControlBlock *cb, DataValue *value, DataValue *length,
                         DataValue *result);
int32_t adu_varbyte_3arg(AdfControlBlock *cb, DataValue *value, DataValue *length, DataValue *flag,
                         DataValue *result);

/* The installation's character-set map in the current ServerControlBlock:
 * 0, or 5 when the compatibility layer refuses. */
int32_t adu_readmap(const char *name);
int32_t adu_deletemap(void);

/* Routines of other families the coercion reaches. */
int32_t adu_uuid_from_char(AdfControlBlock *cb, DataValue *text, DataValue *result);
int32_t adu_pton(AdfControlBlock *cb, DataValue *text, DataValue *result);

#ifdef __cplusplus
}

/* Sets the session's string_truncation for the life of the object and puts
 * the saved option back when it ends, whichever way the call returns. */
class AduTruncationScope {
public:
    AduTruncationScope(AdfControlBlock *cb, uint16_t option)
        : cb_(cb), saved_(cb->string_truncation)
    {
        cb_->string_truncation = option;
    }
    ~AduTruncationScope() { cb_->string_truncation = saved_; }
    AduTruncationScope(const AduTruncationScope &) = delete;
    AduTruncationScope &operator=(const AduTruncationScope &) = delete;

private:
    AdfControlBlock *cb_;
    uint16_t saved_;
};
#endif

#endif
