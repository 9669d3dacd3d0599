/*
 * adubits.h - the bit and byte functions on binary values: bit_and,
 * bit_or, bit_xor, bit_not and bit_add (aligned at the last byte), byte_and,
 * byte_or and byte_xor (aligned at the first byte), intextract and
 * qx_ipaddr.
 */
#ifndef ADUBITS_H_INCLUDED
#define ADUBITS_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t adu_bit_and(AdfControlBlock *cb, DataValue *first, DataValue *second, DataValue *result);
int32_t adu_bit_or(AdfControlBlock *cb, DataValue *first, DataValue *second, DataValue *result);
int32_t adu_bit_xor(AdfControlBlock *cb, DataValue *first, DataValue *second, DataValue *result);
int32_t adu_bit_add(AdfControlBlock *cb, DataValue *first, DataValue *second, DataValue *result);
int32_t adu_bit_not(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_byte_and(AdfControlBlock *cb, DataValue *first, DataValue *second, DataValue *result);
int32_t adu_byte_or(AdfControlBlock *cb, DataValue *first, DataValue *second, DataValue *result);
int32_t adu_byte_xor(AdfControlBlock *cb, DataValue *first, DataValue *second, DataValue *result);
/* Byte n (1-based) of a byte or byte varying value as 0..255; 0 outside. */
int32_t adu_intextract(AdfControlBlock *cb, DataValue *bytes, DataValue *n, DataValue *result);
/* The text of an IPv4 or IPv6 address into byte(4) or byte varying(16). */
int32_t adu_ipaddr(AdfControlBlock *cb, DataValue *text, DataValue *result);

#ifdef __cplusplus
}
#endif

#endif
