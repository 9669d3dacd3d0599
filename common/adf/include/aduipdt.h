/*
 * aduipdt.h - the internet address types ipv4 (4 bytes) and ipv6 (16
 * bytes), both in network order: text forms in both directions, byte forms
 * and the conversion between the two kinds.
 */
#ifndef ADUIPDT_H_INCLUDED
#define ADUIPDT_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_ADF5008_BAD_ADDRESS 0x25008 /* address text or bytes not valid */

/* Text (char, varchar, c, text, longtext) into ipv4 or ipv6. The result is
 * written only when the whole text is a valid address. */
int32_t adu_pton(AdfControlBlock *cb, DataValue *text, DataValue *address);
/* Address into char, varchar, c or text; mode '4' writes ipv4 and mapped
 * ipv6 values as dotted decimal, mode '6' everything as IPv6 text. */
int32_t adu_ntop(AdfControlBlock *cb, DataValue *address, DataValue *text, char mode);
int32_t adu_inet_ntop(AdfControlBlock *cb, DataValue *address, DataValue *text);
int32_t adu_inet6_ntop(AdfControlBlock *cb, DataValue *address, DataValue *text);
/* Converts between the kinds '4' and '6' (ipv6 to ipv4 only from the
 * mapped form). */
int32_t adu_iptoip(AdfControlBlock *cb, const unsigned char *source, char source_kind,
                   unsigned char *target, char target_kind);
int32_t adu_inettoinet(AdfControlBlock *cb, DataValue *source, DataValue *target);
/* The first c within length bytes of text, stepping by whole characters of
 * the installation; null when there is none (also for length 0). */
const char *adu_ip_find(const char *text, int32_t length, char c);
/* Address to byte or byte varying, and byte or byte varying to address. */
int32_t adu_inetbytetobyte(AdfControlBlock *cb, DataValue *source, DataValue *target);

#ifdef __cplusplus
}
#endif

#endif
