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

/* A keyed table of fixed-layout entries, chained in a fixed number of
 * buckets.  Each entry is entry_size bytes or more (HSH_Insert names its
 * size): the caller's data first, the key at key_offset.  Entries are
 * zero-filled when made; they stay where they are until HSH_Release. */
typedef struct HSH_TABLE HSH_TABLE;

/* A table of `buckets` chains (at least 1) holding at most max_entries
 * entries; initial_entries and flags are hints, name a label (may be null
 * or empty).  Null when memory is short or an argument is out of range. */
HSH_TABLE *HSH_New(int32_t buckets, int32_t key_offset, int32_t entry_size, int32_t initial_entries,
                   int32_t max_entries, const char *name, int32_t flags);
/* A new entry of entry_size bytes (at least key_offset + key_length) for
 * the key, copied into it; null when memory is short, the table is full or
 * the sizes do not fit.  Does not look for an entry of the same key first. */
void *HSH_Insert(HSH_TABLE *table, const void *key, int32_t key_length, int32_t entry_size);
/* The entry most recently inserted with the key, or null. */
void *HSH_Find(const HSH_TABLE *table, const void *key, int32_t key_length);
/* Frees the table and every entry (null is ignored). */
void HSH_Release(HSH_TABLE *table);

COMPAT_END_DECLS

#endif
