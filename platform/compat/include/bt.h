/* bt.h - bit maps: bit n is bit (n % 8) of byte n / 8. */
#ifndef KPLOAD_COMPAT_BT_H
#define KPLOAD_COMPAT_BT_H

#include "compat_types.h"

COMPAT_BEGIN_DECLS

void qxBTset(int32_t bit, char *map);
void qxBTclear(int32_t bit, char *map);
int32_t qxBTtest(int32_t bit, const char *map);

/* result = a AND / OR / XOR b, and result = NOT source, over nbits bits
 * ((nbits + 7) / 8 bytes); bits past nbits in the last result byte are left
 * as they were. result may be a or b. */
void qxBTand3(int32_t nbits, const char *a, const char *b, char *result);
void qxBTor3(int32_t nbits, const char *a, const char *b, char *result);
void qxBTxor3(int32_t nbits, const char *a, const char *b, char *result);
void qxBTnot2(int32_t nbits, const char *source, char *result);

/* target := target AND / OR / XOR source over nbits bits, as above. */
void qxBTand(int32_t nbits, const char *source, char *target);
void qxBTor(int32_t nbits, const char *source, char *target);
void qxBTxor(int32_t nbits, const char *source, char *target);
/* The first set bit after bit n (n = -1: from bit 0) among the first size
 * bits of map, or -1 when there is none. */
int32_t qxBTnext(int32_t n, const char *map, int32_t size);

COMPAT_END_DECLS

#endif
