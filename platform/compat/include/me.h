/* me.h - memory. */
#ifndef KPLOAD_COMPAT_ME_H
#define KPLOAD_COMPAT_ME_H

#include "compat_types.h"

#define E_ME_NO_MEMORY 0x10101 /* the request could not be met */
#define E_ME_BAD_FREE 0x10102  /* MEfree of a null pointer */

COMPAT_BEGIN_DECLS

/* Memory of size bytes (a request of 0 bytes still gets a valid block),
 * zero-filled when zero is non-zero. The tag is kept for the caller's
 * bookkeeping and otherwise ignored. On failure returns null and, when
 * status is given, stores E_ME_NO_MEMORY there; on success stores OK. */
PTR QXMEreqmem(uint32_t tag, size_t size, int32_t zero, STATUS *status);

/* Releases memory from QXMEreqmem. A null pointer is refused (E_ME_BAD_FREE). */
STATUS MEfree(PTR block);

/* Copies source_length bytes of source into target and fills the rest of
 * its capacity with pad; a longer source is cut at the capacity.  Negative
 * lengths count as 0; the areas must not overlap. */
void QXMEmove(int32_t source_length, const void *source, char pad, int32_t capacity, void *target);

/* Tests: make the n-th next request fail (1 = the very next one); 0 cancels.
 * Only that one request fails; later ones succeed again. */
void MEtest_fail_nth(int32_t n);

/* Tests: number of blocks handed out and not yet released (all threads). */
int64_t MEtest_live_blocks(void);

COMPAT_END_DECLS

#endif
