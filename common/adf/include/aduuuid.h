/*
 * aduuuid.h - the uuid type (16 bytes): creation, the byte, byte varying,
 * character and national forms, and comparison. A byte value stands for a
 * uuid wherever a uuid operand is taken.
 */
#ifndef ADUUUID_H_INCLUDED
#define ADUUUID_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_ADF50A0_BAD_UUID 0x250A0 /* not a valid uuid value or text */

int32_t adu_uuid_create(AdfControlBlock *cb, DataValue *result);
/* Non-zero when the installation asks for MAC-based identifiers
 * (QX_UUID_MAC set to exactly "TRUE"). */
int32_t check_uuid_mac(void);
int32_t adu_uuid_tofrom_byte(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_uuid_from_vbyte(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_uuid_to_vbyte(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_uuid_to_char(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_uuid_from_char(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_uuid_compare(AdfControlBlock *cb, DataValue *first, DataValue *second,
                         DataValue *result);

#ifdef __cplusplus
}
#endif

#endif
