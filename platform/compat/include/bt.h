/* bt.h - bit maps: bit n is bit (n % 8) of byte n / 8. */
#ifndef KPLOAD_COMPAT_BT_H
#define KPLOAD_COMPAT_BT_H

#include "compat_types.h"

COMPAT_BEGIN_DECLS

void qxBTset(int32_t bit, char *map);
void qxBTclear(int32_t bit, char *map);
int32_t qxBTtest(int32_t bit, const char *map);

COMPAT_END_DECLS

#endif
