/* hsh.h - hashing: the CRC-32 register and the engine's 32-bit hash. */
#ifndef KPLOAD_COMPAT_HSH_H
#define KPLOAD_COMPAT_HSH_H

#include "compat_types.h"

COMPAT_BEGIN_DECLS

/* Runs the CRC-32 register (polynomial 0xEDB88320, reflected) over the
 * bytes, updating *value in place; callers start at 0xFFFFFFFF and apply no
 * final inversion ("123456789" from 0xFFFFFFFF leaves 0x340BC6D9). */
void HSH_CRC32(const void *bytes, size_t length, uint32_t *value);

/* The engine's hash (xxHash32, seed 0) of the bytes less their trailing pad
 * bytes, so "abc" and "abc  " with pad ' ' hash alike. */
uint32_t HSH_ZELK(const void *bytes, size_t length, int32_t pad);
/* The hash of one value's little-endian bytes. */
uint32_t HSH_ZELK_i1(int8_t value);
uint32_t HSH_ZELK_i2(int16_t value);
uint32_t HSH_ZELK_i4(int32_t value);
uint32_t HSH_ZELK_i8(int64_t value);
uint32_t HSH_ZELK_f4(float value);
uint32_t HSH_ZELK_f8(double value);

COMPAT_END_DECLS

#endif
